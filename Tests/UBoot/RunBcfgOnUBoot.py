#!/usr/bin/env python3
"""bcfg on U-Boot, with what it stored read back by a reader of our own.

    RunBcfgOnUBoot.py --shell Shell.efi --driver HiiCompletionDxe.efi
                      --app FILE [--log FILE]

The shell (RunShellOnUBoot.py) runs Bcfg/startup.nsh: it adds two boot
options for FILE (as \\app.efi), gives the first optional data and the second
a hot key, moves the second to the front, dumps them, and prints the bytes
of Boot0000, Boot0001, BootOrder and Key0000 with dmpstore; then it removes
one and dumps again. Debian's U-Boot has no efidebug to decode load options,
so the bytes dmpstore printed are decoded here from the UEFI load-option and
key-option layouts alone, checked against what was asked and against
bcfg's own dump, and the key's option CRC is checked with zlib.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
DUMP = re.compile(r"Variable (\S+) '([0-9A-F-]+):(\w+)' DataSize = 0x([0-9A-F]+)\n((?:  [0-9A-F]{8}: .*\n)*)")
LOAD_OPTION_ACTIVE = 1


def variables(text):
    """name: (attributes text, GUID, bytes) of every dmpstore dump."""
    found = {}
    for attributes, guid, name, size, lines in DUMP.findall(text):
        data = bytes(int(pair, 16) for line in lines.splitlines()
                     for pair in re.findall(r"[0-9A-F]{2}", line[12:].split("*")[0]))
        if len(data) != int(size, 16):
            raise ValueError(f"{name}: {len(data)} bytes shown for a size of {int(size, 16)}")
        found[name] = (attributes, guid, data)
    return found


def load_option(data):
    """The fields of a load option, or an error: header, a terminated UCS-2
    description, a device-path list of the stated length ending with
    End-Entire, then optional data."""
    if len(data) < 6:
        raise ValueError("shorter than a load option's header")
    attributes, path_length = struct.unpack_from("<IH", data)
    at = 6
    while True:
        if at + 2 > len(data):
            raise ValueError("description without its end")
        if data[at:at + 2] == b"\0\0":
            break
        at += 2
    description = data[6:at].decode("utf-16-le")
    at += 2
    path = data[at:at + path_length]
    if len(path) != path_length:
        raise ValueError("device path past the option's end")
    node = 0
    files = []
    while True:
        if node + 4 > len(path):
            raise ValueError("device path without End-Entire")
        kind, subtype, length = struct.unpack_from("<BBH", path, node)
        if length < 4:
            raise ValueError(f"device-path node of {length} bytes")
        if (kind, subtype) == (4, 4):
            files.append(path[node + 4:node + length].decode("utf-16-le").rstrip("\0"))
        node += length
        if (kind, subtype) == (0x7F, 0xFF):
            break
    if node != len(path):
        raise ValueError("bytes after End-Entire within the path list")
    return {"attributes": attributes, "description": description, "path": path, "files": files,
            "optional": data[at + path_length:]}


def key_option(data):
    """KeyData, the boot option's CRC, its number and the keys."""
    key_data, crc, number = struct.unpack_from("<IIH", data)
    count = (key_data >> 30) & 3
    if len(data) != 10 + 4 * count:
        raise ValueError(f"{len(data)} bytes for {count} keys")
    keys = [struct.unpack_from("<HH", data, 10 + 4 * index) for index in range(count)]
    return {"key_data": key_data, "crc": crc, "number": number, "keys": keys}


def listed(dump):
    """(variable, description, optional flag, optional bytes) of each option
    bcfg's dump printed, in its order."""
    options = []
    for block in re.split(r"(?=Option: )", dump)[1:]:
        variable = re.search(r"Variable: (\w+)", block).group(1)
        description = re.search(r"Desc    - (.*)", block).group(1)
        flag = re.search(r"Optional- (\w)", block).group(1)
        shown = bytes(int(pair, 16) for line in re.findall(r"  [0-9A-F]{8}: (.*)", block)
                      for pair in re.findall(r"[0-9A-F]{2}", line.split("*")[0]))
        options.append((variable, description, flag, shown))
    return options


def between(text, start, end):
    return text[text.index(start) + len(start):text.index(end, text.index(start))]


def check(text):
    failures = []
    found = variables(between(text, "zel-dumps-follow\n", "bcfg boot rm 1"))
    for name in ["Boot0000", "Boot0001", "BootOrder", "Key0000"]:
        if name not in found:
            return [f"dmpstore printed no {name}"]
        attributes, guid, _ = found[name]
        if (attributes, guid) != ("NV+RT+BS", GLOBAL):
            failures.append(f"{name} is {attributes} under {guid}")
    first = load_option(found["Boot0000"][2])
    second = load_option(found["Boot0001"][2])
    for name, option in (("Boot0000", first), ("Boot0001", second)):
        print(f"{name}: {option['description']!r}, attributes {option['attributes']:#x}, files {option['files']}, "
              f"{len(option['path'])} path bytes, optional data {option['optional'].hex()}")
    expected = {"Boot0000": (first, "Zel first", "abc\0".encode("utf-16-le")), "Boot0001": (second, "Zel second", b"")}
    for name, (option, description, optional) in expected.items():
        if option["description"] != description or option["optional"] != optional:
            failures.append(f"{name} holds {option['description']!r} with optional data {option['optional']!r}")
        if not option["attributes"] & LOAD_OPTION_ACTIVE:
            failures.append(f"{name} is not active")
        if option["files"][-1:] != ["\\app.efi"]:
            failures.append(f"{name}'s path ends with the file nodes {option['files']}")
    if first["path"] != second["path"]:
        failures.append("the two options name the same file by different paths")
    order = list(struct.unpack(f"<{len(found['BootOrder'][2]) // 2}H", found["BootOrder"][2]))
    if order != [1, 0]:
        failures.append(f"BootOrder is {order}")
    key = key_option(found["Key0000"][2])
    print(f"Key0000: {key}")
    if (key["key_data"], key["number"], key["keys"]) != (0x40000200, 1, [(0, 0x42)]):
        failures.append(f"Key0000 is {key}")
    if key["crc"] != zlib.crc32(found["Boot0001"][2]):
        failures.append(f"Key0000's CRC {key['crc']:08X} is not Boot0001's {zlib.crc32(found['Boot0001'][2]):08X}")
    # bcfg's own dump agrees with the reader, option by option.
    options = listed(between(text, "bcfg boot dump -v\n", "echo zel-dumps-follow"))
    decoded = {"Boot0000": first, "Boot0001": second}
    if [variable for variable, _, _, _ in options] != ["Boot0001", "Boot0000"]:
        failures.append(f"bcfg's dump lists {options}")
    for variable, description, flag, shown in options:
        option = decoded.get(variable)
        if option is None or description != option["description"] or flag != ("Y" if option["optional"] else "N") \
                or shown != option["optional"]:
            failures.append(f"bcfg's dump of {variable} ({description!r}, {flag}, {shown!r}) is not what it stored")
    after = listed(between(text, "bcfg boot rm 1\n", "echo zel-bcfg-done"))
    if [(variable, description) for variable, description, _, _ in after] != [("Boot0001", "Zel second")]:
        failures.append(f"after removing position 1 bcfg lists {after}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--log")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zel-uboot-bcfg-") as work:
        log = args.log or os.path.join(work, "serial.log")
        run = subprocess.run([sys.executable, os.path.join(HERE, "RunShellOnUBoot.py"), "--image", args.shell,
                              "--driver", args.driver, "--startup", os.path.join(HERE, "Shell", "Bcfg", "startup.nsh"),
                              "--file", f"{args.app}=\\app.efi", "--step", "zel-bcfg-done", "--step", "zel-bcfg-done",
                              "--log", log])
        if run.returncode != 0:
            print("RunBcfgOnUBoot: the shell did not finish its script")
            return 1
        with open(log, "rb") as handle:
            text = ESCAPES.sub("", handle.read().decode("utf-8", "replace")).replace("\r", "")
    # The log holds this boot only from the shell's start.
    text = text[text.rindex("Booting /\\EFI\\BOOT\\BOOTAA64.EFI"):]
    try:
        failures = check(text)
    except (ValueError, AttributeError) as error:
        failures = [f"the stored bytes did not decode: {error}"]
    for failure in failures:
        print(f"FAILED: {failure}")
    if failures:
        print(text[-4000:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
