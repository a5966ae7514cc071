#!/usr/bin/env python3
"""Makes a raw disk image with one MBR partition (type 0xEF, the EFI system
partition) holding a FAT file system, and copies files into it.

    MakeBootDisk.py --out disk.img [--size-mib 40] [--file HOST=\\EFI\\BOOT\\BOOTAA64.EFI ...]

Formatting and copying use mkfs.fat (dosfstools) and mtools, so the file
system is made by tools we did not write."""

import argparse
import os
import struct
import subprocess
import sys

SECTOR = 512
PARTITION_START = 2048


def write_mbr(path, total_sectors):
    count = total_sectors - PARTITION_START
    entry = struct.pack("<B3sB3sII", 0x00, b"\xff\xff\xfe", 0xEF, b"\xff\xff\xfe", PARTITION_START, count)
    mbr = bytearray(SECTOR)
    mbr[446:446 + 16] = entry
    mbr[510:512] = b"\x55\xaa"
    with open(path, "r+b") as handle:
        handle.write(mbr)
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--size-mib", type=int, default=40)
    parser.add_argument("--file", action="append", default=[], metavar="HOST=PATH")
    args = parser.parse_args()
    total = args.size_mib * 1024 * 1024 // SECTOR
    with open(args.out, "wb") as handle:
        handle.truncate(total * SECTOR)
    count = write_mbr(args.out, total)
    subprocess.run(["mkfs.fat", "-F", "16", "--offset", str(PARTITION_START), args.out, str(count * SECTOR // 1024)],
                   check=True, stdout=subprocess.DEVNULL)
    image = f"{args.out}@@{PARTITION_START * SECTOR}"
    made = set()
    for item in args.file:
        host, separator, target = item.partition("=")
        if not separator:
            print(f"MakeBootDisk: --file {item}: expected HOST=PATH", file=sys.stderr)
            return 1
        parts = [part for part in target.replace("\\", "/").split("/") if part]
        for depth in range(1, len(parts)):
            folder = "::/" + "/".join(parts[:depth])
            if folder not in made:
                subprocess.run(["mmd", "-D", "s", "-i", image, folder], check=False, stderr=subprocess.DEVNULL)
                made.add(folder)
        subprocess.run(["mcopy", "-o", "-i", image, host, "::/" + "/".join(parts)], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
