#!/usr/bin/env python3
"""Tests of the string package generator (Tools/StrGather.py)."""

import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools"))

from StrGather import package_array, parse_all  # noqa: E402

SIBT_END = 0x00
SIBT_STRING_UCS2 = 0x14


def blocks_of(source):
    """The string blocks of the one package that source makes, as
    (block type, text) pairs in id order."""
    with tempfile.NamedTemporaryFile("w", suffix=".strings", delete=False, encoding="utf-8") as handle:
        handle.write(source)
    try:
        languages, _ = parse_all([handle.name])
    finally:
        os.unlink(handle.name)
    data = package_array(languages)
    (total,) = struct.unpack_from("<I", data)
    if total != len(data):
        raise AssertionError(f"the array says {total} bytes but holds {len(data)}")
    (header,) = struct.unpack_from("<I", data, 4)
    length = header & 0xFFFFFF
    (string_info,) = struct.unpack_from("<I", data, 12)
    package = data[4:4 + length]
    position = string_info
    blocks = []
    while True:
        kind = package[position]
        if kind == SIBT_END:
            break
        if kind != SIBT_STRING_UCS2:
            blocks.append((kind, None))
            break
        end = position + 1
        while package[end:end + 2] != b"\0\0":
            end += 2
        blocks.append((kind, package[position + 1:end].decode("utf-16-le")))
        position = end + 2
    if position + 1 != len(package):
        raise AssertionError("bytes follow the end block")
    return blocks


class StringBlocks(unittest.TestCase):
    def test_gaps_hold_empty_strings_so_no_skip_block_is_written(self):
        cases = [
            ("no gap", {1: "a", 2: "b"}),
            ("leading gap", {4: "first"}),
            ("gap of one", {1: "a", 3: "c"}),
            ("gap wider than a byte", {2: "b", 300: "far"}),
            ("several gaps", {1: "a", 20: "t", 45: "x", 46: "y", 61: "z"}),
        ]
        for name, strings in cases:
            with self.subTest(name):
                source = "[en-US]\n" + "".join(f'STR_{i} {i} "{text}"\n' for i, text in strings.items())
                blocks = blocks_of(source)
                self.assertEqual({kind for kind, _ in blocks}, {SIBT_STRING_UCS2})
                self.assertEqual(len(blocks), max(strings))
                for number, (_, text) in enumerate(blocks, 1):
                    self.assertEqual(text, strings.get(number, ""), f"string {number}")


if __name__ == "__main__":
    unittest.main()
