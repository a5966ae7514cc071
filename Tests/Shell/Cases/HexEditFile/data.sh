# DATA.BIN as it is before the case's edits.
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7) & 0xFF for i in range(600)))"
