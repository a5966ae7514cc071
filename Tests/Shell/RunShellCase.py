#!/usr/bin/env python3
"""Runs one end-to-end case of the shell on zelhost and compares what the
console showed with the case's expected transcript.

    RunShellCase.py --zelhost ZELHOST --boot IMAGE --case DIR [--image FILE[=NAME] ...]

A case is a folder; every file in it is optional but "expected":
  startup.nsh  copied to the root of the boot volume, beside the boot image
  keys         the key script typed at the console (zelhost --keys)
  files/       copied onto the boot volume as it is
  folders      empty folders to make on the boot volume, one path per line
               ("/" between elements; git keeps no empty folder in files/)
  expected     the transcript the run must show
  status       the exit status zelhost must end with (default: not checked)
  options      the boot image's arguments, one line (zelhost's "--" part)

The boot image and each --image (the fixture applications, under NAME when
given) are copied to the root of a fresh boot volume, and the boot image
runs from there. Lines
are compared without their trailing blanks; on a difference the script
prints a unified diff and fails.
"""

import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile


def normalized(text):
    lines = [line.rstrip() for line in text.replace("\r\n", "\n").split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zelhost", required=True)
    parser.add_argument("--boot", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--image", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    expected_file = os.path.join(args.case, "expected")
    with open(expected_file, encoding="utf-8") as handle:
        expected = normalized(handle.read())

    with tempfile.TemporaryDirectory(prefix="zel-shell-case-") as work:
        volume = os.path.join(work, "volume")
        files = os.path.join(args.case, "files")
        if os.path.isdir(files):
            shutil.copytree(files, volume)
        else:
            os.mkdir(volume)
        folders = os.path.join(args.case, "folders")
        if os.path.exists(folders):
            with open(folders, encoding="utf-8") as handle:
                for line in handle:
                    if line.strip():
                        os.makedirs(os.path.join(volume, *line.strip().split("/")), exist_ok=True)
        shutil.copy(args.boot, volume)
        for image in args.image:
            path, _, name = image.partition("=")
            shutil.copy(path, os.path.join(volume, name or os.path.basename(path)))
        startup = os.path.join(args.case, "startup.nsh")
        if os.path.exists(startup):
            shutil.copy(startup, os.path.join(volume, "startup.nsh"))
        keys = os.path.join(args.case, "keys")
        if not os.path.exists(keys):
            keys = os.path.join(work, "keys")
            open(keys, "w").close()
        transcript = os.path.join(work, "transcript")
        command = [args.zelhost, "--headless", "--virtual-clock", "--volume", volume,
                   "--boot", os.path.join(volume, os.path.basename(args.boot)),
                   "--keys", keys, "--transcript", transcript]
        options = os.path.join(args.case, "options")
        if os.path.exists(options):
            with open(options, encoding="utf-8") as handle:
                command += ["--"] + handle.read().split()
        try:
            run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=args.timeout)
        except subprocess.TimeoutExpired:
            print(f"RunShellCase: {args.case} did not end in {args.timeout} s", file=sys.stderr)
            return 1
        shown = ""
        if os.path.exists(transcript):
            with open(transcript, encoding="utf-8", errors="replace") as handle:
                shown = handle.read()

    result = 0
    actual = normalized(shown)
    if actual != expected:
        sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
            expected, actual, "expected", "shown", lineterm=""))
        result = 1
    status_file = os.path.join(args.case, "status")
    if os.path.exists(status_file):
        with open(status_file, encoding="utf-8") as handle:
            wanted = int(handle.read().strip())
        if run.returncode != wanted:
            print(f"RunShellCase: zelhost ended with {run.returncode}, expected {wanted}")
            result = 1
    if result:
        sys.stdout.write(run.stdout.decode("utf-8", "replace")[-2000:])
    return result


if __name__ == "__main__":
    sys.exit(main())
