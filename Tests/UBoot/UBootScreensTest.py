#!/usr/bin/env python3
"""Tests of UBootScreens.py: attribute rows read through a map, as the
U-Boot runs compare zelhost's screens with what U-Boot's console shows."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from UBootScreens import as_uboot_shows, map_attributes  # noqa: E402

SCREEN = """\
screen 6x2 cursor 0,0 hidden
text
|00*3 7|
|abcdef|
attributes
0: 07*2 00*3 1F*1
1: 70*6
"""


class MapAttributes(unittest.TestCase):
    def test_rows_are_read_through_the_map(self):
        cases = [
            ({}, ["0: 07*2 00*3 1F*1", "1: 70*6"]),
            ({"00": "07"}, ["0: 07*5 1F*1", "1: 70*6"]),
            ({"70": "07"}, ["0: 07*2 00*3 1F*1", "1: 07*6"]),
            ({"00": "07", "1F": "07"}, ["0: 07*6", "1: 70*6"]),
        ]
        for attributes, rows in cases:
            with self.subTest(attributes=attributes):
                mapped = map_attributes(SCREEN, attributes)
                self.assertEqual(mapped.splitlines()[-2:], rows)
                self.assertEqual(mapped.splitlines()[:5], SCREEN.splitlines()[:5], "text and header kept")
                self.assertTrue(mapped.endswith("\n"))

    def test_uboot_shows_black_on_black_as_its_default_colours(self):
        self.assertEqual(as_uboot_shows(SCREEN), map_attributes(SCREEN, {"00": "07"}))

    def test_a_screen_without_attributes_is_left_alone(self):
        text = "screen 6x1 cursor 0,0\ntext\n|00*3  |\n"
        self.assertEqual(map_attributes(text, {"00": "07"}), text)


if __name__ == "__main__":
    unittest.main()
