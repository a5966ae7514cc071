#!/bin/bash
# Captures the configuration spaces of QEMU's device models: boots Debian's
# U-Boot under qemu-system-aarch64 -M virt with a set of PCI devices (a
# PCIe root port with an NVMe controller behind it, a multi-function
# device, an xHCI controller, a PCI-PCI bridge with a virtio device behind
# it, an NVMe controller with SR-IOV), lets U-Boot enumerate them, and dumps
# every function's 4 KiB space and BAR sizes with U-Boot's pci command.
# Writes QemuVirt.lspci (lspci -F format; BAR sizes as "# bar" lines).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 1M "$work/disk.img"
functions="0.0.0 0.2.0 0.3.0 0.3.1 0.4.0 0.5.0 0.6.0 1.0.0 2.1.0"
{
  sleep 6; printf '\n'; sleep 1; printf 'pci enum\n'; sleep 1
  for f in $functions; do printf 'pci bar %s\n' "$f"; sleep 1; printf 'pci display.b %s 0 1000\n' "$f"; sleep 2; done
  printf 'poweroff\n'; sleep 1
} | timeout 120 qemu-system-aarch64 -M virt -cpu cortex-a57 -m 512 -nographic -net none \
  -bios /usr/lib/u-boot/qemu_arm64/u-boot.bin \
  -device pcie-root-port,id=rp1,bus=pcie.0,chassis=1,slot=1,addr=2.0 \
  -drive if=none,id=nv,file="$work/disk.img",format=raw -device nvme,serial=ZEL0001,bus=rp1,drive=nv \
  -netdev user,id=n0,restrict=on -device e1000e,bus=pcie.0,addr=3.0,multifunction=on,netdev=n0,romfile= \
  -device ich9-ahci,bus=pcie.0,addr=3.1 \
  -device qemu-xhci,bus=pcie.0,addr=4.0 \
  -device pci-bridge,id=pb,bus=pcie.0,addr=5.0,chassis_nr=2 -device virtio-rng-pci,bus=pb,addr=1.0,romfile= \
  -device nvme-subsys,id=ss,nqn=zel \
  -device nvme,serial=ZEL0002,subsys=ss,bus=pcie.0,addr=6.0,sriov_max_vfs=2,sriov_vq_flexible=4,sriov_vi_flexible=2,max_ioqpairs=6,msix_qsize=8 \
  > "$work/console.txt" 2>&1 || true
python3 - "$work/console.txt" "$here/QemuVirt.lspci" <<'PY'
import re, sys
spaces, bars, current = {}, {}, None
for line in open(sys.argv[1], errors="replace").read().splitlines():
    m = re.match(r"=> pci (display\.b|bar) (\w+)\.(\w+)\.(\w+)", line)
    if m:
        current = (m.group(1), tuple(int(x, 16) for x in m.groups()[1:]))
        (spaces if current[0] != "bar" else bars).setdefault(current[1], bytearray() if current[0] != "bar" else [])
        continue
    if current is None:
        continue
    if current[0] == "bar":
        m = re.match(r"\s*(\d+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\d+)\s+(\w+)", line)
        if m:
            bars[current[1]].append((int(m.group(1)), int(m.group(3), 16)))
        continue
    m = re.match(r"([0-9a-f]{8}): ((?:[0-9a-f]{2} ){15}[0-9a-f]{2})", line)
    if m:
        spaces[current[1]] += bytes(int(x, 16) for x in m.group(2).split())
with open(sys.argv[2], "w") as out:
    out.write("# QEMU 'virt' device models as U-Boot enumerated them (CaptureQemuVirt.sh).\n")
    for (bus, dev, fn), data in sorted(spaces.items()):
        if len(data) != 4096:
            sys.exit("short dump of %02x:%02x.%x" % (bus, dev, fn))
        for index, size in bars.get((bus, dev, fn), []):
            out.write("# bar %d 0x%x\n" % (index, size))
        out.write("%02x:%02x.%x captured\n" % (bus, dev, fn))
        for o in range(0, 4096, 16):
            out.write("%03x: %s\n" % (o, " ".join("%02x" % b for b in data[o:o + 16])))
        out.write("\n")
PY
