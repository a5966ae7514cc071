# A GPT disk with one FAT16 volume holding the text the case edits.
set -e
python3 "$ZEL_SOURCE_DIR/HostPkg/Test/Fixtures/FatDisk.py" "$1" --table gpt --fat 16 --mib 16 --label PETS >/dev/null
export MTOOLS_SKIP_CHECK=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sh "$(dirname "$0")/pets.sh" before > "$scratch/PETS.TXT"
mcopy -m -i "$1@@1048576" "$scratch/PETS.TXT" ::/
