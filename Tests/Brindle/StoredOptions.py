#!/usr/bin/env python3
"""Reads zelhost's variable store file on its own, without the firmware's
code, and prints the boot and driver options it holds, one line each:

    BootOrder 0000 0002
    Boot0002 attributes=00000001 "Demo Tool" nodes=02.01/01.01/03.12/04.01/04.04 file=\\EFI\\TOOLS\\DEMO.EFI data=0

    StoredOptions.py VARS
The file is a 32-byte header ("ZELVARS\\0", version, header size, body
size, record count, CRC-32) and records of kind, attributes, vendor GUID,
name size and data size, each followed by its UCS-2 name and data.
"""
import re
import struct
import sys
import uuid
import zlib

GLOBAL_VARIABLE = uuid.UUID("8BE4DF61-93CA-11D2-AA0D-00E098032B8C")
VARIABLE_RECORD = 1


def variables(path):
    data = open(path, "rb").read()
    if len(data) < 32 or data[:8] != b"ZELVARS\0":
        raise ValueError(f"{path} is not a variable store")
    _, header_size, body_size, count, crc = struct.unpack_from("<IIQII", data, 8)
    if header_size != 32 or len(data) != 32 + body_size:
        raise ValueError(f"{path} has a bad size")
    if zlib.crc32(data[:28] + b"\0\0\0\0" + data[32:]) != crc:
        raise ValueError(f"{path} fails its checksum")
    offset, found = 32, {}
    for _ in range(count):
        if len(data) - offset < 32:
            raise ValueError("a record runs past the end")
        kind, _, guid, name_size, data_size = struct.unpack_from("<II16sII", data, offset)
        offset += 32
        if len(data) - offset < name_size + data_size:
            raise ValueError("a record runs past the end")
        name = data[offset:offset + name_size]
        value = data[offset + name_size:offset + name_size + data_size]
        offset += name_size + data_size
        if kind == VARIABLE_RECORD and uuid.UUID(bytes_le=guid) == GLOBAL_VARIABLE:
            found[name.decode("utf-16-le").rstrip("\0")] = value
    return found


def load_option(value):
    """The option's line after its name: attributes, description, the
    device path's node types, the file path node's text and the size of the
    optional data."""
    if len(value) < 6:
        return "too short"
    attributes, path_length = struct.unpack_from("<IH", value)
    end = 6
    while end + 1 < len(value) and value[end:end + 2] != b"\0\0":
        end += 2
    if end + 1 >= len(value):
        return "description without terminator"
    description = value[6:end].decode("utf-16-le")
    path = value[end + 2:end + 2 + path_length]
    if len(path) != path_length:
        return "path runs past the option"
    nodes, files, at = [], [], 0
    while at + 4 <= len(path):
        kind, sub, length = struct.unpack_from("<BBH", path, at)
        if length < 4 or at + length > len(path):
            return "bad device path node"
        if kind == 0x7F:
            break
        nodes.append(f"{kind:02x}.{sub:02x}")
        if (kind, sub) == (4, 4):
            files.append(path[at + 4:at + length].decode("utf-16-le").rstrip("\0"))
        at += length
    data_size = len(value) - (end + 2 + path_length)
    return (f'attributes={attributes:08x} "{description}" nodes={"/".join(nodes)} file={"".join(files) or "-"} '
            f"data={data_size}")


def describe(path):
    lines = []
    found = variables(path)
    for name in sorted(found):
        value = found[name]
        if name in ("BootOrder", "DriverOrder"):
            numbers = struct.unpack(f"<{len(value) // 2}H", value[:len(value) // 2 * 2])
            lines.append(" ".join([name, *(f"{number:04X}" for number in numbers)]))
        elif re.fullmatch(r"(Boot|Driver)[0-9A-F]{4}", name):
            lines.append(f"{name} {load_option(value)}")
    return lines


if __name__ == "__main__":
    print("\n".join(describe(sys.argv[1])))
