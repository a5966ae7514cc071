#!/usr/bin/env python3
"""Writes the SMBIOS fixture tables in the dump form of `dmidecode --dump-bin`:
the entry point at offset 0 and the structures at 0x20. Smbios28.bin has a
32-bit entry point (version 2.8) and a system event log whose area follows
the structures; Smbios32.bin a 64-bit entry point (version 3.2). Both have
the structures a front page reads (types 0, 1, 4 and 19), with memory ranges
in the 32-bit and in the extended 64-bit form."""
import struct
import sys


def structure(kind, handle, formatted, strings=()):
    body = struct.pack("<BBH", kind, 4 + len(formatted), handle) + formatted
    text = b"".join(s.encode() + b"\0" for s in strings)
    return body + (text + b"\0" if text else b"\0\0")


def bios(handle):
    characteristics = (1 << 7) | (1 << 11) | (1 << 16) | (1 << 28)
    return structure(0, handle, struct.pack("<BBHBBQBBBBBB", 1, 2, 0xE800, 3, 0x0F, characteristics, 0x03, 0x0D,
                                            1, 7, 0xFF, 0xFF), ["Zel Firmware", "0.7.1", "12/24/2026"])


def system(handle):
    uuid = bytes(range(0x10, 0x20))
    return structure(1, handle, struct.pack("<BBBB", 1, 2, 3, 4) + uuid + struct.pack("<BBB", 6, 5, 6),
                     ["Zel Project", "Host Machine", "1.0", "ZEL-0001", "SKU-7", "Emulated"])


def baseboard(handle):
    return structure(2, handle, struct.pack("<BBBBBBBHBB", 1, 2, 3, 4, 5, 0x09, 6, 0x0300, 0x0A, 0),
                     ["Zel Project", "Board", "A1", "B-0001", "Tag", "Slot 0"])


def chassis(handle):
    return structure(3, handle, struct.pack("<BBBBBBBBBI", 1, 0x83, 2, 3, 4, 3, 3, 3, 3, 0), ["Zel Project", "C1", "C-9", "Asset"])


def processor(handle, family2=False, cores=4):
    family = 0xFE if family2 else 0x50
    fields = struct.pack("<BBBB", 1, 3, family, 2) + struct.pack("<Q", 0x000000000000D0F1) + struct.pack(
        "<BBHHHBBHHH", 3, 0x8A, 100, 2000, 1800, 0x41, 0x06, 0xFFFF, 0xFFFF, 0xFFFF)
    fields += struct.pack("<BBB", 4, 5, 6) + struct.pack("<BBBH", cores, cores, cores, 0x00EC)
    fields += struct.pack("<H", 0x0118 if family2 else 0x50) + struct.pack("<HHH", cores, cores, cores)
    return structure(4, handle, fields, ["Socket 0", "Zel CPU Works", "Zel Core v1", "S0001", "T0001", "P0001"])


def cache(handle):
    return structure(7, handle, struct.pack("<BHHHHHBBBB", 1, 0x0180, 0x0040, 0x0040, 0x0002, 0x0002, 0, 5, 3, 7),
                     ["L1 Cache"])


def slot(handle):
    return structure(9, handle, struct.pack("<BBBBBHBBHBB", 1, 0xA6, 0x0D, 3, 4, 1, 0x0C, 0x01, 0, 1, 0x10),
                     ["PCIe Slot 1"])


def memory_array(handle):
    return structure(16, handle, struct.pack("<BBBIHHQ", 3, 3, 3, 0x80000000, 0xFFFE, 1, 0), [])


def memory_device(handle, array):
    fields = struct.pack("<HHHHHBBBBBHHBBBBB", array, 0xFFFE, 72, 64, 0x2000, 0x09, 0, 1, 2, 0x1A, 0x0080, 2400,
                         3, 4, 5, 6, 0x02)
    fields += struct.pack("<IHHHH", 0, 2400, 1200, 1200, 1200)
    return structure(17, handle, fields, ["DIMM 0", "BANK 0", "Zel Memory", "M-0001", "Asset", "ZM-8G"])


def mapped_range32(handle, array):
    return structure(19, handle, struct.pack("<IIHB", 0x00000000, 0x001FFFFF, array, 1) + struct.pack("<QQ", 0, 0), [])


def mapped_range64(handle, array):
    return structure(19, handle, struct.pack("<IIHB", 0xFFFFFFFF, 0xFFFFFFFF, array, 1) +
                     struct.pack("<QQ", 0x100000000, 0x17FFFFFFF), [])


def event_log(handle, area_offset, area):
    descriptors = [(0x01, 0x00), (0x08, 0x00), (0x10, 0x01), (0x17, 0x04)]
    fields = struct.pack("<HHHBBIIBBB", len(area), 0, 16, 3, 0x01, 0x11223344, area_offset, 1, len(descriptors), 2)
    for kind, data in descriptors:
        fields += struct.pack("<BB", kind, data)
    return structure(15, handle, fields, [])


def event_log_area():
    header = bytes([1, 2, 3, 4, 5, 0x10, 0x01, 0x70, 0x05, 0x10, 0x20, 0x30, 0, 0, 0, 1])
    records = b""
    records += struct.pack("<BB6B", 0x01, 8, 0x26, 0x12, 0x24, 0x09, 0x30, 0x15)
    records += struct.pack("<BB6BBH", 0x10, 0x80 | 11, 0x99, 0x01, 0x02, 0x03, 0x04, 0x05, 1, 0x0004)
    records += struct.pack("<BB6BBII", 0x17, 17, 0x26, 0x12, 0x25, 0x00, 0x01, 0x02, 4, 0x00000005, 0x80000000)
    records += b"\xff" + b"\xff" * 15
    return header + records


def port_connector(handle):
    return structure(8, handle, struct.pack("<BBBBB", 1, 0x0B, 2, 0x0B, 0x1F), ["J1", "LAN"])


def oem_strings(handle):
    return structure(11, handle, struct.pack("<B", 2), ["Zel OEM one", "Zel OEM two"])


def power_supply(handle):
    return structure(39, handle, struct.pack("<BBBBBBBBHHHHH", 1, 1, 2, 3, 4, 5, 6, 7, 500, 0x11A3, 0xFFFF, 0xFFFF,
                                             0xFFFF), ["PSU Bay", "PSU0", "Zel Power", "PS-1", "Tag", "ZP-500", "A"])


def onboard_device(handle):
    return structure(41, handle, struct.pack("<BBBHBB", 1, 0x85, 1, 0, 3, 0x00), ["Onboard LAN"])


def end(handle):
    return structure(127, handle, b"", [])


def entry32(table, count, largest, version=(2, 8)):
    intermediate = bytearray(b"_DMI_" + struct.pack("<BHIHB", 0, len(table), 0x20, count, version[0] << 4 | version[1]))
    intermediate[5] = (-sum(intermediate)) & 0xFF
    entry = bytearray(b"_SM_" + struct.pack("<BBBBHB5s", 0, 0x1F, version[0], version[1], largest, 0, b"\0" * 5))
    entry += intermediate
    entry[4] = (-sum(entry)) & 0xFF
    return bytes(entry) + b"\0" * (0x20 - len(entry))


def entry64(table, version=(3, 2)):
    entry = bytearray(b"_SM3_" + struct.pack("<BBBBBBBIQ", 0, 0x18, version[0], version[1], 0, 1, 0, len(table), 0x20))
    entry[5] = (-sum(entry)) & 0xFF
    return bytes(entry) + b"\0" * (0x20 - len(entry))


def smbios28():
    area = event_log_area()
    parts = [bios(0x0000), system(0x0001), chassis(0x0003), processor(0x0004), cache(0x0007), slot(0x0009),
             memory_array(0x0010), memory_device(0x0011, 0x0010), mapped_range32(0x0013, 0x0010),
             mapped_range64(0x0014, 0x0010)]
    table_without_log = b"".join(parts)
    # The log area follows the structures; its address is its file offset.
    log = event_log(0x000F, 0, area)
    size = len(table_without_log) + len(log) + len(end(0xFEFF))
    log = event_log(0x000F, 0x20 + size, area)
    table = table_without_log + log + end(0xFEFF)
    largest = max(len(p) for p in parts + [log])
    return entry32(table, len(parts) + 2, largest) + table + area


def smbios32():
    parts = [bios(0x0100), system(0x0101), baseboard(0x0102), processor(0x0104, family2=True, cores=64),
             port_connector(0x0108), oem_strings(0x010B), memory_device(0x0111, 0x0110),
             mapped_range32(0x0112, 0x0110), mapped_range64(0x0113, 0x0110), power_supply(0x0127), onboard_device(0x0129), end(0x0120)]
    table = b"".join(parts)
    return entry64(table) + table


def main(folder):
    for name, data in (("Smbios28.bin", smbios28()), ("Smbios32.bin", smbios32())):
        with open(f"{folder}/{name}", "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
