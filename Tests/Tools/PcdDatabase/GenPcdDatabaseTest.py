#!/usr/bin/env python3
"""Tests of the PCD database generator (Tools/GenPcdDatabase.py)."""

import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools"))

from GenPcdDatabase import check  # noqa: E402
from PcdDatabaseDecoder import DecodeError, decode  # noqa: E402
from PcdDatabaseWriter import HEADER, build  # noqa: E402
from PcdSettings import SettingsError, parse  # noqa: E402

SPACE = "space gS 11111111-2222-3333-4444-555555555555\n"


def settings_of(text):
    with tempfile.NamedTemporaryFile("w", suffix=".settings", delete=False) as handle:
        handle.write(text)
    try:
        return parse(handle.name)
    finally:
        os.unlink(handle.name)


class SettingsErrors(unittest.TestCase):
    def test_each_mistake_is_named(self):
        cases = [
            ("no database line", SPACE + "token gS.A uint8 value=1\n", "no 'database"),
            ("unknown type", "database dxe\ntoken gS.A uint12 value=1\n", "unknown type"),
            ("value too wide", "database dxe\ntoken gS.A uint8 value=256\n", "does not fit uint8"),
            ("ex without a GUID", "database dxe\ntoken gS.A uint8 ex=1\n", "has no GUID"),
            ("ex given twice", "database dxe\n" + SPACE + "token gS.A uint8 ex=1\ntoken gS.B uint8 ex=1\n",
             "given twice"),
            ("maximum below the value", "database dxe\ntoken gS.A ptr max=1 value=ascii:ab\n", "does not hold"),
            ("string storage of a number", "database dxe\ntoken gS.A uint16 string\n", "only a ptr"),
            ("variable without vendor", "database dxe\ntoken gS.A uint8 variable=V\n", "vendor=SPACE"),
            ("two storages", "database dxe\n" + SPACE + "token gS.A ptr max=4 string vpd=4\n", "exclude each other"),
            ("ex number 0", "database dxe\n" + SPACE + "token gS.A uint8 ex=0\n", "0 starts an enumeration"),
            ("one GUID for two spaces", "database dxe\n" + SPACE + SPACE.replace("gS", "gT"), "given twice"),
            ("unknown key", "database dxe\ntoken gS.A uint8 colour=1\n", "unknown key"),
            ("unreadable line", "database dxe\nspace gS not-a-guid\n", "cannot read"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                with self.assertRaises(SettingsError) as raised:
                    settings_of(text)
                self.assertIn(message, str(raised.exception))


class Layout(unittest.TestCase):
    def test_plain_tokens_are_numbered_before_ex_tokens(self):
        settings = settings_of("database dxe\n" + SPACE + "token gS.Ex uint8 ex=7 value=1\n"
                               "token gS.Plain uint16 value=2\n")
        decoded = decode(build(settings))
        self.assertEqual([token["name"] for token in decoded["tokens"]], ["Plain", "Ex"])
        self.assertEqual(decoded["ex_rows"][0][:2], (7, 2))

    def test_ex_rows_count_the_earlier_tokens_in(self):
        settings = settings_of("database dxe\n" + SPACE + "token gS.Ex uint8 ex=7 value=1\n")
        self.assertEqual(decode(build(settings, token_base=5))["ex_rows"][0][1], 6)

    def test_zero_values_lie_in_the_zero_filled_tail(self):
        settings = settings_of("database dxe\ntoken gS.Zero uint64 value=0\ntoken gS.One uint32 value=1\n")
        image = build(settings)
        fields = HEADER.unpack_from(image)
        length, zero_fill, token_table = fields[2], fields[4], fields[5]
        self.assertEqual(len(image), length)
        self.assertGreaterEqual(zero_fill, 8)
        (descriptor,) = struct.unpack_from("<I", image, token_table)
        self.assertGreaterEqual(descriptor & 0x00EFFFFF, length)
        self.assertEqual(decode(image)["tokens"][0]["values"], {0: bytes(8)})


class DecodingBack(unittest.TestCase):
    TEXT = ("database dxe\nsku-ids 0 3\n" + SPACE +
            "token gS.Number uint32 value=0x01020304 sku.3=9\n"
            "token gS.Text ptr string max=8 value=ucs2:ab\n"
            "token gS.Var uint16 variable=V vendor=gS offset=2 lock value=5\n")

    def test_a_generated_image_decodes_to_its_settings(self):
        settings = settings_of(self.TEXT)
        self.assertEqual(check(settings, build(settings), 0), [])

    def test_a_changed_value_is_noticed(self):
        settings = settings_of(self.TEXT)
        image = bytearray(build(settings))
        at = image.find(bytes([4, 3, 2, 1]))
        self.assertGreater(at, 0)
        image[at] ^= 0xFF
        self.assertTrue(any("gS.Number" in problem for problem in check(settings, bytes(image), 0)))

    def test_a_cut_image_is_refused(self):
        image = build(settings_of(self.TEXT))
        for size in (10, 71):
            with self.subTest(size=size):
                with self.assertRaises(DecodeError):
                    decode(image[:size])
        fields = list(HEADER.unpack_from(image))
        fields[2] = len(image) + 1
        with self.assertRaises(DecodeError):
            decode(HEADER.pack(*fields) + image[HEADER.size:])


if __name__ == "__main__":
    unittest.main()
