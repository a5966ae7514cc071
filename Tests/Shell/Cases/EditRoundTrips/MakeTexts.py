#!/usr/bin/env python3
"""Writes the texts of the edit round-trip cases into a folder: every kind of
line end, no final line end, an empty file, NUL and 0x80-0xFF bytes, UCS-2
with its tag, and a line over 2 MiB."""
import os
import sys

folder = sys.argv[1]
texts = {
    "CRLF.TXT": b"one\r\ntwo\r\n",
    "LF.TXT": b"one\ntwo\n",
    "CR.TXT": b"one\rtwo\r",
    "MIXED.TXT": b"a\r\nb\nc\rd\n\re",
    "NOEND.TXT": b"first\nlast",
    "EMPTY.TXT": b"",
    "BYTES.BIN": b"a\x00b\x80\x9f\xff\n" + bytes(range(256)),
    "UCS2.TXT": b"\xff\xfe" + "h\u00e9llo\r\nw\u00f6rld\r\n".encode("utf-16-le"),
    "BIG.TXT": b"q" * (2 * 1024 * 1024 + 100) + b"\r\nend",
}
for name, data in texts.items():
    with open(os.path.join(folder, name), "wb") as handle:
        handle.write(data)
