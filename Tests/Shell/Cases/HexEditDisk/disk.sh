# Eight blocks of 512 bytes, each byte a function of its offset, so that
# check.sh can make the same bytes again.
set -e
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 512) & 0xFF for i in range(8 * 512)))" > "$1"
