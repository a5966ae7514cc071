#!/usr/bin/env python3
"""Generates an image's entry lists, module name and build-time settings.

Writes AutoGen.h (force-included into every source of the image: the module
name and every declared setting as a constant) and AutoGen.cpp (the library
constructor and destructor lists, the module entry and unload lists, and the
two build values the driver entry reads).

Settings are declared in <Package>/<Package>.settings files, one per line:
    Name TYPE Default        # comment
TYPE is BOOLEAN, UINT8, UINT16, UINT32, UINT64 or VOID*; a VOID* default is
u"text" (UCS-2), "text" (8-bit) or {0x01, 0x02, ...} (bytes). An image
overrides a default with --set Name=Value.
"""

import argparse
import os
import re
import sys

from GeneratedFiles import write_if_changed

INTEGER_TYPES = {"BOOLEAN", "UINT8", "UINT16", "UINT32", "UINT64"}
DECLARATION = re.compile(
    r'^(\w+)\s+(BOOLEAN|UINT8|UINT16|UINT32|UINT64|VOID\*)\s+'
    r'(u?"(?:[^"\\]|\\.)*"|\{[^}]*\}|[^\s#]+)\s*(?:#.*)?$')


class SettingsError(Exception):
    pass


def parse_declarations(paths):
    settings = {}
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            for number, line in enumerate(handle, 1):
                text = line.strip()
                if not text or text.startswith("#"):
                    continue
                match = DECLARATION.match(text)
                if not match:
                    raise SettingsError(f"{path}:{number}: expected 'Name TYPE Default'")
                name, kind, default = match.groups()
                if name in settings:
                    raise SettingsError(f"{path}:{number}: {name} is declared twice")
                settings[name] = [kind, default]
    return settings


def integer_value(name, kind, text):
    text = text.strip()
    if kind == "BOOLEAN":
        lowered = text.lower()
        if lowered in ("true", "1"):
            return "TRUE"
        if lowered in ("false", "0"):
            return "FALSE"
        raise SettingsError(f"{name}: '{text}' is not a boolean")
    try:
        value = int(text, 0)
    except ValueError as error:
        raise SettingsError(f"{name}: '{text}' is not a number") from error
    bits = {"UINT8": 8, "UINT16": 16, "UINT32": 32, "UINT64": 64}[kind]
    if value < 0 or value >= 1 << bits:
        raise SettingsError(f"{name}: {text} does not fit in {kind}")
    suffix = "ULL" if bits == 64 else "u"
    return f"0x{value:X}{suffix}"


def pointer_value(name, text):
    text = text.strip()
    if text.startswith('u"') and text.endswith('"'):
        return "CHAR16", text
    if text.startswith('"') and text.endswith('"'):
        return "CHAR8", text
    if text.startswith("{") and text.endswith("}"):
        return "UINT8", text
    raise SettingsError(f"{name}: a VOID* value is u\"...\", \"...\" or {{bytes}}")




def header_text(name, settings):
    lines = [
        f"// Generated for {name}: module name and build-time settings. Do not edit.",
        "#pragma once",
        "",
        "#include <Base.h>",
        "",
        f'inline constexpr CHAR8 gEfiCallerBaseName[] = "{name}";',
        "",
        "namespace ZelSetting {",
    ]
    for setting, (kind, value) in sorted(settings.items()):
        if kind in INTEGER_TYPES:
            lines.append(f"inline constexpr {kind} {setting} = {integer_value(setting, kind, value)};")
        else:
            element, literal = pointer_value(setting, value)
            lines.append(f"inline constexpr {element} {setting}[] = {literal};")
    lines += ["}  // namespace ZelSetting", ""]
    return "\n".join(lines)


def source_text(args):
    out = [
        f"// Generated for {args.name}: entry lists of the image. Do not edit.",
        "#include <Uefi.h>",
        "#include <Library/DebugLib.h>",
        "#include <Library/ImageEntryLists.h>",
        "",
    ]
    constructors = [item.split(":", 1) for item in args.constructor]
    for kind, function in constructors:
        if kind == "base":
            out.append(f"RETURN_STATUS EFIAPI {function}(VOID);")
        else:
            out.append(f"EFI_STATUS EFIAPI {function}(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);")
    for function in args.destructor:
        out.append(f"EFI_STATUS EFIAPI {function}(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);")
    if args.entry:
        out.append(f"EFI_STATUS EFIAPI {args.entry}(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);")
    if args.unload:
        out.append(f"EFI_STATUS EFIAPI {args.unload}(IN EFI_HANDLE ImageHandle);")
    out.append("")

    out += ["VOID EFIAPI RunLibraryConstructors(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {"]
    if constructors:
        out.append("  EFI_STATUS Status;")
    for kind, function in constructors:
        call = f"{function}()" if kind == "base" else f"{function}(ImageHandle, SystemTable)"
        out += [f"  Status = {call};", "  ASSERT_EFI_ERROR(Status);"]
    out += ["  (VOID) ImageHandle;", "  (VOID) SystemTable;", "}", ""]

    out += ["VOID EFIAPI RunLibraryDestructors(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {"]
    if args.destructor:
        out.append("  EFI_STATUS Status;")
    for function in args.destructor:
        out += [f"  Status = {function}(ImageHandle, SystemTable);", "  ASSERT_EFI_ERROR(Status);"]
    out += ["  (VOID) ImageHandle;", "  (VOID) SystemTable;", "}", ""]

    if args.type != "test":
        if not args.entry:
            raise SettingsError(f"{args.name}: an image needs a module entry")
        out += [
            "EFI_STATUS EFIAPI RunModuleEntryPoints(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {",
            f"  return {args.entry}(ImageHandle, SystemTable);",
            "}",
            "",
            "EFI_STATUS EFIAPI RunModuleUnloadHandlers(IN EFI_HANDLE ImageHandle) {",
        ]
        out.append(f"  return {args.unload}(ImageHandle);" if args.unload else "  (VOID) ImageHandle;\n  return EFI_SUCCESS;")
        out += [
            "}",
            "",
            f"extern CONST UINT32 RequiredUefiRevision = 0x{args.required_revision:X}u;",
            f"extern CONST UINT8 ModuleUnloadCount = {1 if args.unload else 0};",
            "",
        ]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--name", required=True)
    parser.add_argument("--type", choices=("application", "driver", "test"), required=True)
    parser.add_argument("--entry")
    parser.add_argument("--unload")
    parser.add_argument("--constructor", action="append", default=[], help="efi:Function or base:Function")
    parser.add_argument("--destructor", action="append", default=[])
    parser.add_argument("--declarations", action="append", default=[])
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--required-revision", type=lambda text: int(text, 0), default=0)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    try:
        settings = parse_declarations(args.declarations)
        for item in args.set:
            name, separator, value = item.partition("=")
            if not separator:
                raise SettingsError(f"--set {item}: expected NAME=VALUE")
            if name not in settings:
                raise SettingsError(f"{args.name}: setting {name} is not declared in any .settings file")
            settings[name][1] = value
        os.makedirs(args.out, exist_ok=True)
        write_if_changed(os.path.join(args.out, "AutoGen.h"), header_text(args.name, settings))
        write_if_changed(os.path.join(args.out, "AutoGen.cpp"), source_text(args))
    except SettingsError as error:
        print(f"GenAutoGen: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
