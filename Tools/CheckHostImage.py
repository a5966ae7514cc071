#!/usr/bin/env python3
"""Checks a host image: an ELF shared object that exports nothing, has its
entry point set, and binds to nothing outside itself but the machine's
hooks and the sanitizer runtimes (the fuzz build's coverage counters among
them)."""

import argparse
import re
import subprocess
import sys

ALLOWED_UNDEFINED = re.compile(
    r"^(HostMmio(Read|Write)(8|16|32|64)|HostSystemRegisterRead|__(asan|ubsan|sanitizer|lsan|sancov)_\w+|"
    r"__gmon_start__|_ITM_\w+|__cxa_finalize|_GLOBAL_OFFSET_TABLE_)$")


def symbols(path, *flags):
    output = subprocess.run(["nm", "-D", *flags, path], check=True, capture_output=True, text=True).stdout
    return [line.split()[-1] for line in output.splitlines() if line.strip()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--entry", required=True)
    parser.add_argument("image")
    args = parser.parse_args()
    problems = []
    with open(args.image, "rb") as handle:
        header = handle.read(64)
    if header[:4] != b"\x7fELF" or header[4] != 2 or int.from_bytes(header[16:18], "little") != 3:
        problems.append("not a 64-bit ELF shared object")
    elif int.from_bytes(header[24:32], "little") == 0:
        problems.append("no entry point")
    for name in symbols(args.image, "--undefined-only"):
        if not ALLOWED_UNDEFINED.match(name.split("@")[0]):
            problems.append(f"binds to an outside symbol: {name}")
    exported = [name for name in symbols(args.image, "--defined-only") if not name.startswith("_init")
                and not name.startswith("_fini")]
    if exported:
        problems.append("exports symbols: " + ", ".join(exported[:10]))
    for problem in problems:
        print(f"{args.image}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
