# A GPT disk with one FAT16 volume holding the round-trip texts.
set -e
python3 "$ZEL_SOURCE_DIR/HostPkg/Test/Fixtures/FatDisk.py" "$1" --table gpt --fat 16 --mib 16 --label TEXTS >/dev/null
export MTOOLS_SKIP_CHECK=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 MakeTexts.py "$scratch"
touch -d '2024-03-05 10:20:30' "$scratch"/*
mcopy -m -i "$1@@1048576" "$scratch"/* ::/
