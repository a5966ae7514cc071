#!/usr/bin/env python3
"""Makes the FAT disk of the file explorer's failing directory: \\GOOD and
\\BAD, whose directory entry names a bad cluster (0xFFF7), so that opening
it fails while its parent lists it.

    MakeBadDirectoryDisk.py OUT.img"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    out = sys.argv[1]
    note = os.path.join(HERE, "TestKey.settings")
    subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "Tools", "MakeBootDisk.py"), "--out", out,
                    "--file", f"{note}=\\BAD\\x.txt", "--file", f"{note}=\\GOOD\\y.txt"],
                   check=True, capture_output=True)
    disk = bytearray(open(out, "rb").read())
    # The 8.3 name and the directory attribute of the root's entry.
    entry = disk.find(b"BAD        \x10")
    if entry < 0:
        sys.exit("MakeBadDirectoryDisk.py: no directory entry for BAD")
    struct.pack_into("<H", disk, entry + 26, 0xFFF7)
    open(out, "wb").write(disk)


if __name__ == "__main__":
    main()
