#!/usr/bin/env python3
"""Wraps a host image (an ELF shared object) into a PE32+ file for machine
0x8664, so that tools and the boot manager see a UEFI image: the headers
carry the subsystem, a ".rdata" section the debug directory with a CodeView
entry naming the image, and the ".elf" section the ELF bytes. The file and
section alignments are equal, so the file is laid out as the image is in
memory: a loader may use the file bytes as the loaded image."""

import argparse
import hashlib
import struct
import sys

MACHINE_X64 = 0x8664
SUBSYSTEMS = {"efi_application": 10, "efi_boot_service_driver": 11, "efi_runtime_driver": 12}
ALIGNMENT = 0x1000
DOS_HEADER_SIZE = 0x40
COFF_HEADER_SIZE = 20
OPTIONAL_HEADER_SIZE = 240  # PE32+ with all 16 data directories
SECTION_HEADER_SIZE = 40
DEBUG_ENTRY_SIZE = 28
DIRECTORY_DEBUG = 6
DEBUG_TYPE_CODEVIEW = 2
# COFF characteristics: executable image, large address aware.
CHARACTERISTICS = 0x0002 | 0x0020
# Section characteristics: initialised data, readable.
SECTION_FLAGS = 0x00000040 | 0x40000000


def align(value, alignment=ALIGNMENT):
    return (value + alignment - 1) // alignment * alignment


def codeview_record(name, elf):
    # RSDS: signature, GUID, age, then the file name. The GUID is a digest of
    # the image, so a rebuild of the same bytes gives the same record.
    digest = hashlib.sha256(elf).digest()[:16]
    return b"RSDS" + digest + struct.pack("<I", 1) + name.encode("ascii") + b"\0"


def wrap(elf, subsystem, name):
    if elf[:4] != b"\x7fELF" or len(elf) < 64 or elf[4] != 2 or struct.unpack_from("<H", elf, 16)[0] != 3:
        raise ValueError("not a 64-bit ELF shared object")
    pe_offset = DOS_HEADER_SIZE
    optional = pe_offset + 4 + COFF_HEADER_SIZE
    section_table = optional + OPTIONAL_HEADER_SIZE
    headers_size = align(section_table + 2 * SECTION_HEADER_SIZE)
    record = codeview_record(name, elf)
    debug_entry = headers_size
    record_offset = debug_entry + DEBUG_ENTRY_SIZE
    debug_size = DEBUG_ENTRY_SIZE + len(record)
    section_rva = debug_entry + align(debug_size)
    section_size = align(len(elf))
    image_size = section_rva + section_size

    out = bytearray(image_size)
    out[0:2] = b"MZ"
    struct.pack_into("<I", out, 0x3C, pe_offset)
    out[pe_offset:pe_offset + 4] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", out, pe_offset + 4, MACHINE_X64, 2, 0, 0, 0, OPTIONAL_HEADER_SIZE,
                     CHARACTERISTICS)
    # PE32+ optional header; the entry is the start of the ELF object, whose
    # own header leads on to the code.
    struct.pack_into("<HBBIIIII", out, optional, 0x20B, 0, 0, 0, align(debug_size) + section_size, 0, section_rva,
                     section_rva)
    struct.pack_into("<QIIHHHHHHIIIIHHQQQQII", out, optional + 24,
                     0,  # ImageBase: the loader chooses
                     ALIGNMENT, ALIGNMENT,
                     0, 0, 0, 0, 0, 0, 0,
                     image_size, headers_size, 0,
                     SUBSYSTEMS[subsystem], 0,
                     0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = optional + 112
    struct.pack_into("<II", out, directories + 8 * DIRECTORY_DEBUG, debug_entry, DEBUG_ENTRY_SIZE)
    struct.pack_into("<8sIIIIIIHHI", out, section_table, b".rdata", debug_size, debug_entry, align(debug_size),
                     debug_entry, 0, 0, 0, 0, SECTION_FLAGS)
    struct.pack_into("<8sIIIIIIHHI", out, section_table + SECTION_HEADER_SIZE, b".elf", len(elf), section_rva,
                     section_size, section_rva, 0, 0, 0, 0, SECTION_FLAGS)
    struct.pack_into("<IIHHIIII", out, debug_entry, 0, 0, 0, 0, DEBUG_TYPE_CODEVIEW, len(record), record_offset,
                     record_offset)
    out[record_offset:record_offset + len(record)] = record
    out[section_rva:section_rva + len(elf)] = elf
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--subsystem", choices=sorted(SUBSYSTEMS), required=True)
    parser.add_argument("--name", required=True, help="the image's name, recorded as its debug file name")
    parser.add_argument("image", help="the ELF shared object, replaced by the PE32+ file")
    args = parser.parse_args()
    with open(args.image, "rb") as handle:
        elf = handle.read()
    try:
        wrapped = wrap(elf, args.subsystem, args.name + ".pdb")
    except ValueError as problem:
        print(f"{args.image}: {problem}", file=sys.stderr)
        return 1
    with open(args.image, "wb") as handle:
        handle.write(wrapped)
    return 0


if __name__ == "__main__":
    sys.exit(main())
