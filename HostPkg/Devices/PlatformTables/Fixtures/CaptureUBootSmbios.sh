#!/bin/bash
# Captures the SMBIOS table Debian's U-Boot publishes under QEMU's 'virt'
# machine: boots it, lets its EFI layer start (bootefi hello), dumps the
# memory where it places its EFI tables, and writes the entry point and
# structure table it finds there in the dump form of `dmidecode --dump-bin`
# (UBootQemuVirt.bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  sleep 6; printf '\n'; sleep 1; printf 'bootefi hello\n'; sleep 2
  printf 'md.b 0x5dda4000 0x200000\n'; sleep 45; printf 'poweroff\n'; sleep 1
} | timeout 90 qemu-system-aarch64 -M virt -cpu cortex-a57 -m 512 -nographic -net none \
  -bios /usr/lib/u-boot/qemu_arm64/u-boot.bin > "$work/console.txt" 2>&1 || true
python3 - "$work/console.txt" "$here/UBootQemuVirt.bin" <<'PY'
import re, struct, sys
data, base = bytearray(), None
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"([0-9a-f]{8}): ((?:[0-9a-f]{2} ){15}[0-9a-f]{2})", line)
    if m:
        base = int(m.group(1), 16) if base is None else base
        data += bytes(int(x, 16) for x in m.group(2).split())
at = data.find(b"_SM_")
if at < 0:
    sys.exit("no SMBIOS entry point in the dumped memory")
entry = bytearray(data[at:at + 0x1F])
length, address = struct.unpack_from("<HI", entry, 0x16)
table = data[address - base:address - base + length]
if len(table) != length:
    sys.exit("the structure table lies outside the dumped memory")
struct.pack_into("<I", entry, 0x18, 0x20)
entry[0x15] = 0
entry[0x15] = -sum(entry[0x10:0x1F]) & 0xFF
entry[4] = 0
entry[4] = -sum(entry) & 0xFF
open(sys.argv[2], "wb").write(bytes(entry) + b"\0" + bytes(table))
PY
