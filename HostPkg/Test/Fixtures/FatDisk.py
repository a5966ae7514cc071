#!/usr/bin/env python3
"""Makes a disk image holding one FAT volume for the FAT driver's tests.

    FatDisk.py IMAGE --table {gpt,mbr,none} --fat {12,16,32} --mib N [--label L]

The partition starts at 1 MiB (block 2048) and, for GPT, ends before the
backup table; mkfs.fat formats it in place. Prints the volume's byte offset,
which mtools takes as IMAGE@@OFFSET.
"""
import argparse
import os
import struct
import subprocess
import sys
import uuid
import zlib

BLOCK = 512
START = 2048
ESP_TYPE = uuid.UUID("C12A7328-F81F-11D2-BA4B-00A0C93EC93B")


def gpt(disk, blocks, first, last):
    # Fixed GUIDs, so that two images made the same way are the same bytes.
    part_guid = uuid.UUID("5A2E1F00-0000-4000-8000-00000000F001")
    disk_guid = uuid.UUID("5A2E1F00-0000-4000-8000-00000000D15C")
    entry = struct.pack("<16s16sQQQ72s", ESP_TYPE.bytes_le, part_guid.bytes_le, first, last, 0,
                        "ZEL".encode("utf-16-le").ljust(72, b"\0"))
    array = entry + bytes(128 * 127)
    array_crc = zlib.crc32(array)
    for mine, other, array_at in ((1, blocks - 1, 2), (blocks - 1, 1, blocks - 33)):
        header = struct.pack("<8sIIIIQQQQ16sQIII", b"EFI PART", 0x00010000, 92, 0, 0, mine, other, 34,
                             blocks - 34, disk_guid.bytes_le, array_at, 128, 128, array_crc)
        header = header[:16] + struct.pack("<I", zlib.crc32(header)) + header[20:]
        disk.seek(mine * BLOCK)
        disk.write(header.ljust(BLOCK, b"\0"))
        disk.seek(array_at * BLOCK)
        disk.write(array)
    mbr(disk, 0xEE, 1, min(blocks - 1, 0xFFFFFFFF))


def mbr(disk, kind, first, count):
    record = struct.pack("<B3sB3sII", 0, b"\0\0\0", kind, b"\0\0\0", first, count)
    disk.seek(440)
    disk.write(struct.pack("<I", 0x5A2E1F00) + b"\0\0" + record + bytes(48) + b"\x55\xAA")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("--table", choices=["gpt", "mbr", "none"], required=True)
    parser.add_argument("--fat", choices=["12", "16", "32"], required=True)
    parser.add_argument("--mib", type=int, required=True)
    parser.add_argument("--label", default="ZELTEST")
    args = parser.parse_args()
    blocks = args.mib * 1024 * 1024 // BLOCK
    with open(args.image, "wb") as disk:
        disk.truncate(blocks * BLOCK)
    if args.table == "none":
        first, count = 0, blocks
    else:
        first = START
        # An even block count: mkfs.fat takes the size in KiB.
        last = blocks - 35 if args.table == "gpt" else blocks - 1
        count = last - first + 1
        with open(args.image, "r+b") as disk:
            if args.table == "gpt":
                gpt(disk, blocks, first, last)
            else:
                mbr(disk, {"12": 0x01, "16": 0x06, "32": 0x0C}[args.fat], first, count)
    command = ["mkfs.fat", "-F", args.fat, "-n", args.label, "-i", "5A2E1F00", "-S", str(BLOCK)]
    if args.fat == "32":
        command += ["-s", "1"]  # enough clusters for FAT32 on a small disk
    if first:
        command += ["--offset", str(first)]
    command += [args.image, str(count * BLOCK // 1024)]
    made = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if made.returncode != 0:
        sys.stderr.write(made.stdout)
        return 1
    print(first * BLOCK)
    return 0


if __name__ == "__main__":
    sys.exit(main())
