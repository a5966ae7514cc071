#!/usr/bin/env python3
"""Device-tree source as dtc and dumpfdt print it, reduced to what both
must agree on, one line each:

    memreserve ADDRESS SIZE     (hexadecimal, lower case, no leading zeros)
    node NAME                   (the root node as "/")
    prop NAME HEXBYTES          (the value's bytes; empty for no value)
    end

The normalisation drops what differs only in form: "/dts-v1/;", blank
lines, indentation (dtc's tabs, dumpfdt's blanks), dumpfdt's "// [NOP]"
lines (dtc skips NOP tokens), and the way a value is written: a string or
string list ("a", "b" or dtc's "a\\0b", with dtc's escapes), cells (<...>,
32-bit big-endian, any digit case) and bytes ([...]) all become the bytes
they stand for. dumpfdt prints strings as they are, without escapes, so a
value holding a double quote or a line break cannot be compared this way;
no fixture has one.
"""
import re
import sys

ESCAPES = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11, "\\": 92, '"': 34, "'": 39}


def parse_string(text, at, escaped):
    """The bytes of the string opening at text[at] (a quote), and the
    position after its closing quote."""
    out = bytearray()
    at += 1
    while True:
        c = text[at]
        if c == '"':
            return bytes(out) + b"\0", at + 1
        if escaped and c == "\\":
            n = text[at + 1]
            if n == "x":
                digits = re.match(r"[0-9a-fA-F]{1,2}", text[at + 2:]).group(0)
                out.append(int(digits, 16))
                at += 2 + len(digits)
            elif n in "01234567":
                digits = re.match(r"[0-7]{1,3}", text[at + 1:]).group(0)
                out.append(int(digits, 8))
                at += 1 + len(digits)
            else:
                out.append(ESCAPES[n])
                at += 2
            continue
        out += c.encode("latin-1")
        at += 1


def parse_value(text, escaped):
    """The bytes a property value (the text after " = ", before ";") stands for."""
    out = bytearray()
    at = 0
    while at < len(text):
        c = text[at]
        if c in " ,\t":
            at += 1
        elif c == '"':
            value, at = parse_string(text, at, escaped)
            out += value
        elif c == "<":
            end = text.index(">", at)
            for cell in text[at + 1:end].split():
                out += int(cell, 0).to_bytes(4, "big")
            at = end + 1
        elif c == "[":
            end = text.index("]", at)
            out += bytes.fromhex(text[at + 1:end].replace(" ", ""))
            at = end + 1
        else:
            raise ValueError(f"cannot read the value {text!r}")
    return bytes(out)


def normalize(text, escaped):
    lines = []
    for raw in text.replace("\r\n", "\n").split("\n"):
        line = raw.strip()
        if not line or line == "/dts-v1/;" or line == "// [NOP]":
            continue
        if line.startswith("/memreserve/"):
            address, size = line[len("/memreserve/"):].rstrip(";").split()
            lines.append(f"memreserve {int(address, 0):x} {int(size, 0):x}")
        elif line == "};":
            lines.append("end")
        elif line.endswith("{"):
            lines.append(f"node {line[:-1].strip()}")
        elif line.endswith(";"):
            body = line[:-1]
            if " = " in body:
                name, value = body.split(" = ", 1)
                lines.append(f"prop {name} {parse_value(value, escaped).hex()}".rstrip())
            else:
                lines.append(f"prop {body}")
        else:
            raise ValueError(f"cannot read the line {raw!r}")
    return lines


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="latin-1") as handle:
        print("\n".join(normalize(handle.read(), escaped=(kind == "dtc"))))
