#!/usr/bin/env python3
"""hexedit on a large binary file on zelhost, beside the host's cp of the
same file in the same run.

Each run boots headless and starts hexedit on the file from the startup
script; the keys then leave at once (the open alone), type one digit and
save (open and save), or press Delete once (open and one delete, which
moves every byte after the cursor). A run that only exits is the baseline.
The saved file is checked byte for byte: only its first byte changed.

    HexEditThroughput.py --build build/host-release [--size-mib 16] [--runs 5]
"""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from BenchTiming import run_samples, shell_file_bench  # noqa: E402


def main():
    setup = shell_file_bench(__doc__, "HexEditThroughput", 16)
    if setup is None:
        return 0
    args, zelhost, shell = setup
    size = args.size_mib << 20
    with tempfile.TemporaryDirectory(prefix="zel-bench-hexedit-") as work:
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        shutil.copy(shell, volume)
        original = os.urandom(size)
        source = os.path.join(volume, "big.bin")
        keys = os.path.join(work, "keys")
        startup = os.path.join(volume, "startup.nsh")

        def restore():
            with open(source, "wb") as handle:
                handle.write(original)

        def check_saved():
            with open(source, "rb") as handle:
                saved = handle.read()
            # "5" typed on the high digit of the first byte shifts in from
            # the right: the byte becomes its low digit followed by 5.
            wanted = bytes([((original[0] & 0x0F) << 4) | 5]) + original[1:]
            if saved != wanted:
                sys.exit("HexEditThroughput: the saved file is not the original with its first byte changed")

        def boot(script, typed):
            with open(startup, "w", encoding="utf-8") as handle:
                handle.write(script)
            with open(keys, "w", encoding="utf-8") as handle:
                handle.write(typed)
            return [zelhost, "--headless", "--virtual-clock", "--volume", volume,
                    "--boot", os.path.join(volume, "Shell.efi"), "--keys", keys,
                    "--", "-nomap", "-noversion", "-delay", "0"]

        def median(command, **steps):
            return statistics.median(run_samples("HexEditThroughput", command, args.runs, **steps))

        edit = "fs0:\r\nhexedit big.bin\r\nexit\r\n"
        opened = '{WaitScreen "Lines Read"}'
        restore()
        baseline = median(boot("exit\r\n", ""))
        open_only = median(boot(edit, opened + "{Ctrl-Q}"))
        deleted = median(boot(edit, opened + "{delete}{Ctrl-Q}n"))
        saved = median(boot(edit, opened + '5{f2}{Enter}{WaitScreen "Lines Wrote"}{Ctrl-Q}'), before=restore,
                       after=check_saved)
        copy = os.path.join(work, "copy.bin")
        host = median(["cp", source, copy])

    mib = size / (1 << 20)
    rows = [("open (read and show)", open_only - baseline), ("one delete", deleted - open_only),
            ("save", saved - open_only), ("open and save", saved - baseline)]
    print(f"{'shell start and exit':28} median {baseline * 1e3:9.1f} ms")
    for name, seconds in rows:
        seconds = max(seconds, 1e-6)
        print(f"{'hexedit ' + name:28} median {seconds * 1e3:9.1f} ms   {seconds / host:7.2f} x host cp")
    print(f"{'host cp':28} median {host * 1e3:9.1f} ms   {mib / host:8.1f} MiB/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
