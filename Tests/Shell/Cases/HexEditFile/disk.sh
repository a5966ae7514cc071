# A GPT disk with one FAT16 volume holding DATA.BIN, 600 bytes each a
# function of its offset, so that check.sh can make them again.
set -e
python3 "$ZEL_SOURCE_DIR/HostPkg/Test/Fixtures/FatDisk.py" "$1" --table gpt --fat 16 --mib 16 --label BYTES >/dev/null
export MTOOLS_SKIP_CHECK=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sh "$(dirname "$0")/data.sh" > "$scratch/DATA.BIN"
mcopy -m -i "$1@@1048576" "$scratch/DATA.BIN" ::/
