#!/bin/bash
# Captures this machine's own PCI functions from sysfs (readable as root):
# each function's configuration space (4 KiB where the kernel gives it)
# and the sizes of its BARs and expansion ROM from its resource file.
# Writes HostMachine.lspci in the form CaptureQemuVirt.sh writes.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/HostMachine.lspci"
{
  echo "# This machine's PCI functions as sysfs showed them (CaptureSysfs.sh)."
  for dev in /sys/bus/pci/devices/*; do
    name=$(basename "$dev")
    index=0
    while read -r start end flags; do
      if [ "$index" -le 6 ] && [ "$((start))" -ne 0 ]; then
        printf '# bar %d 0x%x\n' "$index" "$((end - start + 1))"
      fi
      index=$((index + 1))
    done < "$dev/resource"
    echo "${name#0000:} captured"
    od -An -tx1 -v -w16 "$dev/config" | awk '{ printf "%03x:", (NR - 1) * 16; for (i = 1; i <= NF; i++) printf " %s", $i; print "" }'
    echo
  done
} > "$out"
