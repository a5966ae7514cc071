#!/usr/bin/env python3
"""How long the shell's ls takes to list a folder of 10,000 files on zelhost,
beside the host's `ls -l` of the same folder in the same run.

Each shell run boots headless with a startup script; the ls run lists the
folder once into a file and exits, the baseline run only exits, so the
difference is the listing alone. The host's ls -l writes its listing to a
file too. After every shell run the listing must name every file of the
folder.

    LsListing.py --build build/host-release [--files 10000] [--runs 3]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from BenchTiming import machine, read_shell_text, run_samples  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    zelhost = os.path.join(args.build, "zelhost")
    shell = os.path.join(args.build, "images", "Shell.efi")
    for needed in (zelhost, shell):
        if not os.path.exists(needed):
            print(f"LsListing: skipped, {needed} is not built")
            return 0

    print(f"machine: {machine()}")
    with tempfile.TemporaryDirectory(prefix="zel-bench-ls-") as work:
        volume = os.path.join(work, "volume")
        folder = os.path.join(volume, "many")
        os.makedirs(folder)
        shutil.copy(shell, volume)
        names = [f"f{index:05}.txt" for index in range(args.files)]
        for name in names:
            with open(os.path.join(folder, name), "w", encoding="ascii") as handle:
                handle.write(name)
        keys = os.path.join(work, "keys")
        open(keys, "w").close()
        startup = os.path.join(volume, "startup.nsh")

        def boot(script):
            with open(startup, "w", encoding="utf-8") as handle:
                handle.write(script)
            return [zelhost, "--headless", "--virtual-clock", "--volume", volume,
                    "--boot", os.path.join(volume, "Shell.efi"), "--keys", keys,
                    "--", "-nomap", "-noversion", "-delay", "0"]

        listing = os.path.join(volume, "listing.txt")

        def check_listing():
            listed = set(re.findall(r"f\d{5}\.txt", read_shell_text(listing)))
            if listed != set(names):
                sys.exit(f"LsListing: the shell's ls named {len(listed)} of the {len(names)} files")
            os.remove(listing)

        baseline = statistics.median(run_samples("LsListing", boot("exit\r\n"), args.runs))
        shell_total = statistics.median(run_samples("LsListing", boot("fs0:\r\nls many > listing.txt\r\nexit\r\n"), args.runs, after=check_listing))
        with open(os.path.join(work, "host-listing.txt"), "w", encoding="utf-8") as output:
            host = statistics.median(run_samples("LsListing", ["ls", "-l", folder], args.runs, output=output))

    shell_ls = max(shell_total - baseline, 1e-6)
    print(f"{'shell start and exit':34} median {baseline * 1e3:9.1f} ms")
    print(f"{'shell ls > file (listing alone)':34} median {shell_ls * 1e3:9.1f} ms")
    print(f"{'host ls -l > file':34} median {host * 1e3:9.1f} ms")
    print(f"the shell's ls takes {shell_ls / host:.2f} times the host's ls -l for {args.files} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
