# A GPT disk with one FAT16 volume: OLD.TXT, the file a copy overwrites, and
# NEW.TXT, the new contents, long enough that the copy writes many blocks.
set -e
python3 "$ZEL_SOURCE_DIR/HostPkg/Test/Fixtures/FatDisk.py" "$1" --table gpt --fat 16 --mib 16 --label FAULTY >/dev/null
export MTOOLS_SKIP_CHECK=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'old contents\r\n' > "$scratch/OLD.TXT"
i=0
while [ $i -lt 520 ]; do
  printf 'line %04d of the new contents, long enough to span clusters\r\n' $i
  i=$((i + 1))
done > "$scratch/NEW.TXT"
touch -d '2024-03-05 10:20:30' "$scratch/OLD.TXT" "$scratch/NEW.TXT"
mcopy -m -i "$1@@1048576" "$scratch/OLD.TXT" "$scratch/NEW.TXT" ::/
