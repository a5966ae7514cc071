# After the run: NEW.TXT is byte for byte what it was, no side file is
# left behind, and fsck.fat finds the volume clean.
set -e
export MTOOLS_SKIP_CHECK=1
at="$1@@1048576"
mdir -a -b -i "$at" ::/ | sort
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
i=0
while [ $i -lt 520 ]; do
  printf 'line %04d of the new contents, long enough to span clusters\r\n' $i
  i=$((i + 1))
done > "$scratch/made"
mtype -i "$at" ::/NEW.TXT > "$scratch/saved"
cmp "$scratch/made" "$scratch/saved" && echo "NEW.TXT unchanged"
dd if="$1" of="$scratch/volume" bs=1M skip=1 status=none
# fsck.fat's status counts: set -e stops here when it finds damage.
fsck.fat -n "$scratch/volume" > "$scratch/report"
sed -e 1d -e "s|$scratch/volume|VOLUME|" "$scratch/report"
