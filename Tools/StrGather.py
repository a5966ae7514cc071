#!/usr/bin/env python3
"""Builds an HII string package from a string source file.

The source file (UTF-8) holds one section per language:

    # Comment lines start with '#'.
    [en-US]
    STR_SHELL_BAD_ARGUMENT  3  "The argument '%B%s%N' is incorrect.\\r\\n"
    STR_LONG_TEXT           4  "Pieces in quotes on one line "
                               "or on following lines are joined."

Each string has a symbolic name, its number (1 to 65535) and its text.
Escapes: \\r \\n \\t \\\\ \\" and \\uXXXX. A name keeps its number in every
language. Numbers the sources leave out hold empty strings, so every id
keeps its place without a skip block.

Outputs:
  --header  <NAME>StrDefs.h: `#define STR_... <id>` and the package array's
            declaration;
  --source  the array `<NAME>Strings`: a UINT32 total length (of the whole
            array), then one string package per language (UCS-2 string
            blocks, empty ones for gaps, an end block), as the HII add
            routine takes it.
"""

import argparse
import os
import re
import struct
import sys

from GeneratedFiles import byte_array_source, write_if_changed

EFI_HII_PACKAGE_STRINGS = 0x04
SIBT_END = 0x00
SIBT_STRING_UCS2 = 0x14
STRING_PACKAGE_FIXED_HEADER = 46  # header, HdrSize, StringInfoOffset, LanguageWindow[16], LanguageName

SECTION = re.compile(r"^\[([A-Za-z]{2,8}(?:-[A-Za-z0-9]{1,8})*)\]$")
ENTRY = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)\s+(\d+)\s+(\".*)$")
QUOTED = re.compile(r'\s*"((?:[^"\\]|\\.)*)"')
ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\", '"': '"'}


class SourceError(Exception):
    pass


def unescape(text, where):
    out = []
    index = 0
    while index < len(text):
        char = text[index]
        if char != "\\":
            out.append(char)
            index += 1
            continue
        if index + 1 >= len(text):
            raise SourceError(f"{where}: a lone backslash ends the text")
        code = text[index + 1]
        if code in ESCAPES:
            out.append(ESCAPES[code])
            index += 2
        elif code == "u" and re.fullmatch(r"[0-9A-Fa-f]{4}", text[index + 2:index + 6]):
            out.append(chr(int(text[index + 2:index + 6], 16)))
            index += 6
        else:
            raise SourceError(f"{where}: unknown escape \\{code}")
    result = "".join(out)
    for char in result:
        if ord(char) > 0xFFFF or 0xD800 <= ord(char) <= 0xDFFF:
            raise SourceError(f"{where}: U+{ord(char):X} is not a UCS-2 character")
        if char == "\0":
            raise SourceError(f"{where}: NUL inside a string")
    return result


def quoted_pieces(rest, where):
    pieces = []
    position = 0
    while position < len(rest):
        if rest[position:].strip() == "" or rest[position:].lstrip().startswith("#"):
            break
        match = QUOTED.match(rest, position)
        if not match:
            raise SourceError(f"{where}: expected a quoted string")
        pieces.append(unescape(match.group(1), where))
        position = match.end()
    return pieces


def parse(path):
    languages = {}
    ids = {}
    current = None
    last = None
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            where = f"{path}:{number}"
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            section = SECTION.match(line)
            if section:
                language = section.group(1)
                if language in languages:
                    raise SourceError(f"{where}: language {language} appears twice")
                current = languages[language] = {}
                last = None
                continue
            if current is None:
                raise SourceError(f"{where}: a string before the first [language] section")
            if line.startswith('"'):
                if last is None:
                    raise SourceError(f"{where}: a continued text without a string before it")
                current[last] += "".join(quoted_pieces(line, where))
                continue
            entry = ENTRY.match(line)
            if not entry:
                raise SourceError(f"{where}: expected NAME NUMBER \"text\"")
            name, text_id, rest = entry.group(1), int(entry.group(2)), entry.group(3)
            if not 1 <= text_id <= 0xFFFF:
                raise SourceError(f"{where}: string number {text_id} is outside 1..65535")
            if ids.setdefault(name, text_id) != text_id:
                raise SourceError(f"{where}: {name} has number {ids[name]} in another language")
            if text_id in current:
                raise SourceError(f"{where}: number {text_id} is used twice")
            owners = [other for other, value in ids.items() if value == text_id and other != name]
            if owners:
                raise SourceError(f"{where}: number {text_id} already names {owners[0]}")
            current[text_id] = "".join(quoted_pieces(rest, where))
            last = text_id
    if not languages:
        raise SourceError(f"{path}: no [language] section")
    return languages, ids


def parse_all(paths):
    """Merges several sources (a library's messages and its commands' own
    files): a number or a name may appear in only one of them."""
    languages, ids = {}, {}
    for path in paths:
        more_languages, more_ids = parse(path)
        for name, text_id in more_ids.items():
            owner = next((other for other, value in ids.items() if value == text_id or other == name), None)
            if owner is not None:
                raise SourceError(f"{path}: {name} ({text_id}) clashes with {owner} ({ids[owner]}) of another file")
            ids[name] = text_id
        for language, strings in more_languages.items():
            languages.setdefault(language, {}).update(strings)
    return languages, ids


def string_blocks(strings):
    # Every number up to the last string holds a string block, an empty one
    # where the source names none: the HII database of some firmware refuses
    # a package with skip blocks anywhere in it (the shell could not add such
    # a package there and stopped at start), and an empty string costs three
    # bytes.
    blocks = bytearray()
    expected = 1
    for text_id in sorted(strings):
        blocks += bytes([SIBT_STRING_UCS2, 0, 0]) * (text_id - expected)
        blocks.append(SIBT_STRING_UCS2)
        blocks += strings[text_id].encode("utf-16-le") + b"\0\0"
        expected = text_id + 1
    blocks.append(SIBT_END)
    return bytes(blocks)


def string_package(language, strings):
    tag = language.encode("ascii") + b"\0"
    header_size = STRING_PACKAGE_FIXED_HEADER + len(tag)
    blocks = string_blocks(strings)
    length = header_size + len(blocks)
    if length >= 1 << 24:
        raise SourceError(f"the {language} package is larger than a package can be")
    header = struct.pack("<I", length | (EFI_HII_PACKAGE_STRINGS << 24))
    header += struct.pack("<II", header_size, header_size)
    header += b"\0" * 32  # LanguageWindow
    header += struct.pack("<H", 0)  # LanguageName: no string names the language
    return header + tag + blocks


def package_array(languages):
    packages = b"".join(string_package(language, strings) for language, strings in languages.items())
    return struct.pack("<I", 4 + len(packages)) + packages




def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--name", required=True, help="library or module name; the array is <NAME>Strings")
    parser.add_argument("--header", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--binary", help="also write the raw package array (for tests)")
    parser.add_argument("inputs", nargs="+", help="string sources, merged into one package per language")
    args = parser.parse_args()
    try:
        languages, ids = parse_all(args.inputs)
        data = package_array(languages)
    except SourceError as error:
        print(f"StrGather: {error}", file=sys.stderr)
        return 1
    array = f"{args.name}Strings"
    sources = ", ".join(os.path.basename(path) for path in args.inputs)
    header = [
        f"// Generated from {sources}: string ids of {args.name}. Do not edit.",
        "#pragma once",
        "",
        "#include <Base.h>",
        "",
    ]
    header += [f"#define {name} {value}" for name, value in sorted(ids.items(), key=lambda item: item[1])]
    header += ["", f"extern CONST UINT8 {array}[{len(data)}];", ""]
    write_if_changed(args.header, "\n".join(header))
    write_if_changed(args.source, byte_array_source(
        f"Generated from {sources}: string package of {args.name}.", args.header, array, data))
    if args.binary:
        with open(args.binary, "wb") as handle:
            handle.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
