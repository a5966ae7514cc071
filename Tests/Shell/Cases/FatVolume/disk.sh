# A GPT disk with one FAT16 volume, filled by mtools with stamps fixed so
# that the transcript does not depend on the day it runs.
set -e
python3 "$ZEL_SOURCE_DIR/HostPkg/Test/Fixtures/FatDisk.py" "$1" --table gpt --fat 16 --mib 16 --label BEFORE >/dev/null
export MTOOLS_SKIP_CHECK=1
at="$1@@1048576"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/Docs"
printf 'Meeting at noon\r\nBring the slides\r\n' > "$scratch/Docs/Meeting notes.txt"
printf 'old\r\n' > "$scratch/OLD.TXT"
touch -d '2024-03-05 10:20:30' "$scratch/Docs/Meeting notes.txt" "$scratch/OLD.TXT" "$scratch/Docs"
mcopy -s -m -i "$at" "$scratch/Docs" "$scratch/OLD.TXT" ::/
