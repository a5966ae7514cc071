#!/usr/bin/env python3
"""Rejects firmware sources that include anything but the compiler's
freestanding C headers and the tree's own headers.

The AArch64 PE target has no C or C++ library at all, so an include of
<string.h> or <vector> in firmware code would only break there; this check
finds it on the host too. Tests (Test/ folders), HostPkg, Tools and Tests
are hosted code and are not checked."""

import os
import re
import sys

FIRMWARE_PACKAGES = ("ZelPkg", "ZelModulePkg", "ShellPkg", "ArmPkg", "EmbeddedPkg", "SupportPkg")
ALLOWED_SYSTEM = {"stddef.h", "stdint.h", "stdarg.h", "new"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    include_dirs = [os.path.join(root, package, "Include") for package in FIRMWARE_PACKAGES]
    problems = []
    for package in FIRMWARE_PACKAGES:
        for folder, subfolders, files in os.walk(os.path.join(root, package)):
            subfolders[:] = [name for name in subfolders if name != "Test"]
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as handle:
                    for number, line in enumerate(handle, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        kind, header = match.groups()
                        if kind == "<" and header in ALLOWED_SYSTEM:
                            continue
                        candidates = [os.path.join(folder, header)] if kind == '"' else []
                        candidates += [os.path.join(directory, header) for directory in include_dirs]
                        if not any(os.path.exists(candidate) for candidate in candidates):
                            if header.endswith(("StrDefs.h", "Forms.h")):
                                continue  # generated from the module's string or forms source
                            problems.append(f"{os.path.relpath(path, root)}:{number}: includes {header}, "
                                            "which is neither a freestanding C header nor one of ours")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
