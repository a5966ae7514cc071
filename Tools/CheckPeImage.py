#!/usr/bin/env python3
"""Checks a UEFI image: PE32+, the expected machine and subsystem, an entry
point and no imports. A delivered AArch64 image (machine 0xAA64) must carry
base relocations; a host image (machine 0x8664) must have a section ".elf"
holding a 64-bit ELF shared object within the file."""

import argparse
import struct
import sys

SUBSYSTEMS = {"efi_application": 10, "efi_boot_service_driver": 11, "efi_runtime_driver": 12}
MACHINES = {"aarch64": 0xAA64, "host": 0x8664}
IMAGE_DIRECTORY_IMPORT = 1
IMAGE_DIRECTORY_BASERELOC = 5


def check_host_section(data, optional, optional_size, section_count):
    table = optional + optional_size
    if table + 40 * section_count > len(data):
        return ["section table truncated"]
    for index in range(section_count):
        name, virtual_size, _address, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * index)
        if name.rstrip(b"\0") != b".elf":
            continue
        if virtual_size > raw_size or raw_offset + raw_size > len(data):
            return ["the .elf section passes the end of the file"]
        if data[raw_offset:raw_offset + 4] != b"\x7fELF" or data[raw_offset + 4] != 2:
            return ["the .elf section holds no 64-bit ELF object"]
        return []
    return ["no .elf section"]


def check(path, subsystem, kind):
    with open(path, "rb") as handle:
        data = handle.read()
    if len(data) < 0x40 or data[:2] != b"MZ":
        return ["no DOS header"]
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if pe_offset + 24 > len(data) or data[pe_offset:pe_offset + 4] != b"PE\0\0":
        return ["no PE signature"]
    problems = []
    machine, sections, _stamp, _symbols, _count, optional_size, _flags = struct.unpack_from("<HHIIIHH", data,
                                                                                            pe_offset + 4)
    if machine != MACHINES[kind]:
        problems.append(f"machine 0x{machine:04X}, expected 0x{MACHINES[kind]:04X}")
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

    if kind == "aarch64" and directory(IMAGE_DIRECTORY_BASERELOC)[1] == 0:
        problems.append("no base relocations")
    if kind == "host":
        problems += check_host_section(data, optional, optional_size, sections)
    if directory(IMAGE_DIRECTORY_IMPORT)[1] != 0:
        problems.append("imports from another image")
    (entry,) = struct.unpack_from("<I", data, optional + 16)
    if entry == 0:
        problems.append("no entry point")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--subsystem", choices=sorted(SUBSYSTEMS), required=True)
    parser.add_argument("--kind", choices=sorted(MACHINES), default="aarch64")
    parser.add_argument("image")
    args = parser.parse_args()
    problems = check(args.image, args.subsystem, args.kind)
    for problem in problems:
        print(f"{args.image}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
