#!/usr/bin/env python3
"""Compiles a forms source into an HII forms package.

The source (UTF-8) is one statement a line; '#' starts a comment. Blocks
close with `end`. Words are `key=value` pairs, plus the plain words some
statements take. Strings are the STR_ names of the module's `.strings`
files, numbered as StrGather.py numbers them. Numbers are decimal or 0x hex.

    formset guid=GUID title=STR help=STR [class=GUID,GUID]
      class 4                                  # the class and subclass codes
      subclass 3                               # (extension opcodes), once each
      defaultstore standard prompt=STR        # and/or manufacturing
      varstore Config guid=GUID id=1 [size=N]  # a buffer varstore
        UINT8 Enable;                          # C-like fields, packed
        UINT16 Order[4];                       # UINT8..UINT64 BOOLEAN CHAR16
        CHAR16 Name[16];                       # EFI_HII_DATE EFI_HII_TIME
      end
      efivarstore Store guid=GUID id=2 attributes=N [size=N]
        ...                                    # fields as above
      end
      namevaluestore Tuning guid=GUID id=3     # values named by strings
        UINT16 Speed STR_SPEED_NAME;           # integers only
      end
      form 1 title=STR
        subtitle prompt=STR [help=STR] [flags=horizontal]
        text prompt=STR help=STR [text2=STR]
        label 0x1000                           # where the form is updated at run time
        banner title=STR line=N align=left|center|right  # a line of the front page's banner
        checkbox id=Q var=Config.Enable prompt=STR help=STR [default=0|1] [mfgdefault=0|1]
        numeric id=Q var=Config.Count prompt=STR help=STR min=N max=N step=N
                [display=dec|int|hex] [size=1|2|4|8] [default=N] [mfgdefault=N]
        oneof id=Q var=Config.Mode prompt=STR help=STR
          option text=STR value=N [flags=default,mfgdefault]
        end
        orderedlist id=Q var=Config.Order prompt=STR help=STR
          option text=STR value=N
        end
        string id=Q var=Config.Name prompt=STR help=STR minsize=N maxsize=N
        password id=Q var=Config.Secret prompt=STR help=STR minsize=N maxsize=N
        date id=Q var=Config.Day prompt=STR help=STR
        time id=Q var=Config.Clock prompt=STR help=STR
        action id=Q prompt=STR help=STR config=STR
        goto id=Q form=F prompt=STR help=STR [question=Q]
        suppressif ideqval Config.Enable == 0 and not ideqvallist Config.Mode == 1 2
          ...                                  # also grayoutif, disableif
        end
      end
    end

Every question takes `flags=` from interactive, reset, reconnect and
readonly. Check boxes, numerics and one-ofs take `warnif=N warning=STR
[timeout=S]`: a warning shown when the value becomes N, for S seconds. `var=` may index an array field (Config.Order[2]). A field's
type fixes a question's width; strings and passwords need CHAR16[maxsize],
ordered lists an integer array (its length is MaxContainers). Conditions
take true, false, not, and, or, parentheses, `ideqval Store.Field == N`
and `ideqvallist Store.Field == N N ...`, naming the question that keeps
its value in that field.

Outputs: --source, the array `<NAME>Forms` (a UINT32 total length, then
the forms package, as the string package arrays are laid out); --header,
`<NAME>Forms.h` with the array's declaration and each varstore as a packed
struct. Before writing, the package is decoded back and compared with the
source's model; any difference fails the build.
"""

import argparse
import os
import sys

from FormDecoder import DecodeError, decode_array
from FormModel import SourceError
from FormSource import parse
from FormWriter import package_array
from GeneratedFiles import byte_array_source, write_if_changed
from StrGather import SourceError as StringSourceError
from StrGather import parse_all


def difference(expected, found, path="formset"):
    """Where two models first differ, or None."""
    if isinstance(expected, dict) and isinstance(found, dict):
        for key in sorted(set(expected) | set(found)):
            if key not in expected or key not in found:
                return f"{path}.{key} is only in the {'source' if key in expected else 'package'}"
            where = difference(expected[key], found[key], f"{path}.{key}")
            if where:
                return where
        return None
    if isinstance(expected, list) and isinstance(found, list):
        if len(expected) != len(found):
            return f"{path} has {len(expected)} entries in the source, {len(found)} in the package"
        for index, (left, right) in enumerate(zip(expected, found)):
            label = left.get("op", index) if isinstance(left, dict) else index
            where = difference(left, right, f"{path}[{index}:{label}]")
            if where:
                return where
        return None
    return None if expected == found else f"{path} is {expected!r} in the source, {found!r} in the package"


def check(formset, data):
    """Fails unless the package decodes to the source's model."""
    try:
        decoded = decode_array(data)
    except DecodeError as error:
        raise SourceError(f"the written package does not decode: {error}") from None
    where = difference(formset, decoded)
    if where:
        raise SourceError(f"the written package differs from the source: {where}")


def compile_forms(source, string_files):
    _, ids = parse_all(string_files)
    formset, varstores = parse(source, ids)
    data = package_array(formset)
    check(formset, data)
    return formset, varstores, data


def header_text(name, source, varstores, size):
    lines = [
        f"// Generated from {os.path.basename(source)}: forms package of {name}. Do not edit.",
        "#pragma once",
        "",
        "#include <Uefi/UefiInternalFormRepresentation.h>",
        "",
        "#pragma pack(push, 1)",
    ]
    # A name/value varstore has no layout of bytes: its values travel by name.
    varstores = [store for store in varstores if not store.name_value]
    for store in varstores:
        lines.append(f"struct {store.name} {{")
        for field, (type_name, _, count) in store.fields.items():
            lines.append(f"  {type_name} {field}{f'[{count}]' if count else ''};")
        lines.append("};")
    lines += ["#pragma pack(pop)", ""]
    for store in varstores:
        lines.append(f'static_assert(sizeof({store.name}) == {store.size}, "layout of the {store.name} varstore");')
    lines += ["", f"extern CONST UINT8 {name}Forms[{size}];", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--name", required=True, help="module name; the array is <NAME>Forms")
    parser.add_argument("--strings", nargs="+", required=True, help="the module's string sources")
    parser.add_argument("--header", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--binary", help="also write the raw package array (for tests)")
    parser.add_argument("forms", help="the forms source")
    args = parser.parse_args()
    try:
        _, varstores, data = compile_forms(args.forms, args.strings)
    except (SourceError, StringSourceError, OSError) as error:
        print(f"GenForms: {error}", file=sys.stderr)
        return 1
    array = f"{args.name}Forms"
    write_if_changed(args.header, header_text(args.name, args.forms, varstores, len(data)))
    write_if_changed(args.source, byte_array_source(
        f"Generated from {os.path.basename(args.forms)}: forms package of {args.name}.", args.header, array, data))
    if args.binary:
        with open(args.binary, "wb") as handle:
            handle.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
