#!/usr/bin/env python3
"""Checks a delivered UEFI image: PE32+, machine 0xAA64 (AArch64), the
expected subsystem, base relocations present and no imports."""

import argparse
import struct
import sys

SUBSYSTEMS = {"efi_application": 10, "efi_boot_service_driver": 11, "efi_runtime_driver": 12}
IMAGE_DIRECTORY_IMPORT = 1
IMAGE_DIRECTORY_BASERELOC = 5


def check(path, subsystem):
    with open(path, "rb") as handle:
        data = handle.read()
    if len(data) < 0x40 or data[:2] != b"MZ":
        return ["no DOS header"]
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if pe_offset + 24 > len(data) or data[pe_offset:pe_offset + 4] != b"PE\0\0":
        return ["no PE signature"]
    problems = []
    machine, _sections, _stamp, _symbols, _count, optional_size, _flags = struct.unpack_from("<HHIIIHH", data,
                                                                                             pe_offset + 4)
    if machine != 0xAA64:
        problems.append(f"machine 0x{machine:04X}, expected 0xAA64")
    optional = pe_offset + 24
    if optional + optional_size > len(data) or optional_size < 112:
        return problems + ["optional header truncated"]
    (magic,) = struct.unpack_from("<H", data, optional)
    if magic != 0x20B:
        return problems + [f"optional header magic 0x{magic:X}, expected PE32+ (0x20B)"]
    (image_subsystem,) = struct.unpack_from("<H", data, optional + 68)
    if image_subsystem != SUBSYSTEMS[subsystem]:
        problems.append(f"subsystem {image_subsystem}, expected {SUBSYSTEMS[subsystem]} ({subsystem})")
    (directory_count,) = struct.unpack_from("<I", data, optional + 108)
    directories = optional + 112

    def directory(index):
        if index >= directory_count or directories + 8 * (index + 1) > optional + optional_size:
            return (0, 0)
        return struct.unpack_from("<II", data, directories + 8 * index)

    if directory(IMAGE_DIRECTORY_BASERELOC)[1] == 0:
        problems.append("no base relocations")
    if directory(IMAGE_DIRECTORY_IMPORT)[1] != 0:
        problems.append("imports from another image")
    (entry,) = struct.unpack_from("<I", data, optional + 16)
    if entry == 0:
        problems.append("no entry point")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--subsystem", choices=sorted(SUBSYSTEMS), required=True)
    parser.add_argument("image")
    args = parser.parse_args()
    problems = check(args.image, args.subsystem)
    for problem in problems:
        print(f"{args.image}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
