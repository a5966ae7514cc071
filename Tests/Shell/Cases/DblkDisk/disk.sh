# Two blocks of 4096 bytes: a line of text at the start of each, the rest
# zeros.
set -e
head -c 8192 /dev/zero > "$1"
printf 'first block of the 4096-byte disk' | dd of="$1" conv=notrunc status=none
printf 'second block' | dd of="$1" bs=4096 seek=1 conv=notrunc status=none
