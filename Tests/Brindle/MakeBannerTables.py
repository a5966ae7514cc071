#!/usr/bin/env python3
"""Writes BannerEdges.bin, an SMBIOS table in the dump form of `dmidecode
--dump-bin` (64-bit entry point, version 3.2) whose records test the front
page's banner: a firmware record without a version string, an empty
processor socket before the populated one, a processor record too short to
hold its status, a 4 GiB range in the extended 64-bit fields, and a range
record too short to hold the extended fields it points to.

    MakeBannerTables.py OUT"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "HostPkg", "Devices",
                                "PlatformTables", "Fixtures"))
from MakeSmbiosDumps import end, entry64, structure  # noqa: E402


def processor(handle, status, version, speed, length=0x2A):
    fields = struct.pack("<BBBBQBBHHHBB", 1, 3, 0x50, 2, 0, 3, 0x8A, 100, 3000, speed, status, 0x06)
    fields = (fields + bytes(max(0, length - 4 - len(fields))))[:length - 4]
    return structure(4, handle, fields, ["Socket", "Zel CPU Works", version])


def firmware_without_version(handle):
    return structure(0, handle, struct.pack("<BBHBBQ", 1, 0, 0xE800, 2, 0x0F, 0), ["Zel Firmware", "12/24/2026"])


def range32(handle, end_kib):
    return structure(19, handle, struct.pack("<IIHB", 0, end_kib, 0x10, 1) + struct.pack("<QQ", 0, 0))


def range64(handle, start, last):
    return structure(19, handle, struct.pack("<IIHB", 0xFFFFFFFF, 0xFFFFFFFF, 0x10, 1) + struct.pack("<QQ", start, last))


def short_range(handle):
    # Start 0xFFFFFFFF names the extended fields, which this record lacks.
    return structure(19, handle, struct.pack("<IIHB", 0xFFFFFFFF, 0xFFFFFFFF, 0x10, 1))


def main():
    system = structure(1, 0x0001, struct.pack("<BBBB", 1, 2, 0, 0) + bytes(16) + struct.pack("<BBB", 6, 0, 0),
                       ["Zel Project", "Edge Machine"])
    parts = [firmware_without_version(0x0000), system,
             processor(0x0004, 0x01, "Empty Socket CPU", 3000),
             processor(0x0005, 0x41, "Short Record CPU", 3300, length=0x18),
             processor(0x0006, 0x41, "Second Socket CPU", 2400),
             range32(0x0013, 0x3FFFFF), range64(0x0014, 0x100000000, 0x1FFFFFFFF), short_range(0x0015),
             end(0xFEFF)]
    table = b"".join(parts)
    with open(sys.argv[1], "wb") as handle:
        handle.write(entry64(table) + table)


if __name__ == "__main__":
    main()
