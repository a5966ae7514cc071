# After the run: the last block's first two bytes are the typed C0 DE, its
# last byte is 5A, and no other byte of the disk changed.
set -e
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sh "$(dirname "$0")/disk.sh" "$scratch/original"
xxd -p -s 3584 -l 2 "$1"
xxd -p -s 4095 -l 1 "$1"
cmp -l "$scratch/original" "$1" | wc -l
