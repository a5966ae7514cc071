#!/usr/bin/env python3
"""An option bcfg adds boots after a reset: a first zelhost run of the shell
adds the test application as Boot0000 with its arguments as optional data
and resets; a second run on the same variable file boots as firmware does,
and the application returns the status its arguments name, which the boot
manager reports for that option.

    BcfgBootAfterReset.py --zelhost ZELHOST --shell SHELL.EFI --app APP.EFI
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SCRIPT = ("fs0:\r\n"
          "bcfg boot add 0 app.efi \"Test app\"\r\n"
          "bcfg boot -opt 0 ^\"app.efi return 8000000000000007^\"\r\n"
          "reset\r\n")


def run(command, transcript, boot_arguments=()):
    subprocess.run(command + ["--transcript", transcript, "--", *boot_arguments], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=100, check=False)
    with open(transcript, encoding="utf-8", errors="replace") as handle:
        return handle.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zelhost", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--app", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zel-bcfg-") as work:
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        shutil.copy(args.shell, os.path.join(volume, "Shell.efi"))
        shutil.copy(args.app, os.path.join(volume, "app.efi"))
        with open(os.path.join(volume, "startup.nsh"), "w", encoding="utf-8") as handle:
            handle.write(SCRIPT)
        keys = os.path.join(work, "keys")
        open(keys, "w", encoding="utf-8").close()
        common = [args.zelhost, "--headless", "--virtual-clock", "--volume", volume, "--vars",
                  os.path.join(work, "vars"), "--keys", keys]
        first = run(common + ["--boot", os.path.join(volume, "Shell.efi")], os.path.join(work, "first"),
                    ["-nomap", "-noversion", "-delay", "0"])
        if "bcfg: Add Boot0000 as 0" not in first:
            print(f"the shell did not add the option:\n{first}")
            return 1
        second = run(common + ["--boot-manager"], os.path.join(work, "second"))
        if 'Boot0000 "Test app" failed: Device Error' not in second:
            print(f"the added option did not boot with its optional data:\n{second}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
