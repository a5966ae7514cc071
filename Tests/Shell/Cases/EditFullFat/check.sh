# After the run: NEW.TXT is byte for byte what it was, no side file is
# left behind, and fsck.fat finds the volume clean.
. "$ZEL_SOURCE_DIR/Tests/Shell/CaseVolume.sh"
list_root
i=0
while [ $i -lt 520 ]; do
  printf 'line %04d of the new contents, long enough to span clusters\r\n' $i
  i=$((i + 1))
done > "$scratch/made"
mtype -i "$at" ::/NEW.TXT > "$scratch/saved"
cmp "$scratch/made" "$scratch/saved" && echo "NEW.TXT unchanged"
check_volume
