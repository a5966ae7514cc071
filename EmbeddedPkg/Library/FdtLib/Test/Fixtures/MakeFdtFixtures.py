#!/usr/bin/env python3
"""Builds the device-tree blobs the tests read: each .dts in versions 16 and
17 with dtc, a version-17 copy of those holding a property "nop-me" or a
node "nop-node" with them overwritten by NOP tokens (dtc never writes NOPs),
and
QEMU's own virt tree."""
import argparse
import pathlib
import struct
import subprocess

FDT_BEGIN_NODE, FDT_END_NODE, FDT_PROP, FDT_NOP, FDT_END = 1, 2, 3, 4, 9


def align4(offset):
    return (offset + 3) & ~3


def nop_out(blob, prop_name, node_name):
    """Overwrites the named property and the named node (with all it holds)
    by NOP tokens, as an editor deleting them in place would."""
    data = bytearray(blob)
    off_struct, off_strings = struct.unpack_from(">II", data, 8)
    offset, node_start, depth, node_depth = off_struct, None, 0, None
    while True:
        (token,) = struct.unpack_from(">I", data, offset)
        start = offset
        offset += 4
        if token == FDT_BEGIN_NODE:
            end = data.index(0, offset)
            if data[offset:end].decode() == node_name:
                node_start, node_depth = start, depth
            depth += 1
            offset = align4(end + 1)
        elif token == FDT_PROP:
            length, nameoff = struct.unpack_from(">II", data, offset)
            name_end = data.index(0, off_strings + nameoff)
            offset = align4(offset + 8 + length)
            if data[off_strings + nameoff:name_end].decode() == prop_name:
                for at in range(start, offset, 4):
                    struct.pack_into(">I", data, at, FDT_NOP)
        elif token == FDT_END_NODE:
            depth -= 1
            if node_start is not None and depth == node_depth:
                for at in range(node_start, offset, 4):
                    struct.pack_into(">I", data, at, FDT_NOP)
                node_start = None
        elif token == FDT_NOP:
            pass
        else:
            return bytes(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    for source in map(pathlib.Path, args.sources):
        for version in (16, 17):
            target = out / f"{source.stem}-v{version}.dtb"
            subprocess.run(["dtc", "-q", "-I", "dts", "-O", "dtb", "-V", str(version), "-o", target, source],
                           check=True)
        blob = (out / f"{source.stem}-v17.dtb").read_bytes()
        with_nops = nop_out(blob, "nop-me", "nop-node")
        if with_nops != blob:
            (out / f"{source.stem}-nops.dtb").write_bytes(with_nops)
    subprocess.run(["qemu-system-aarch64", "-M", f"virt,dumpdtb={out / 'virt.dtb'}", "-cpu", "cortex-a57", "-m", "2G",
                    "-nographic", "-nic", "none"], check=True, capture_output=True)


if __name__ == "__main__":
    main()
