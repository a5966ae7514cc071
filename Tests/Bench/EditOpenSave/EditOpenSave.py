#!/usr/bin/env python3
"""Opening and saving a large text file in the shell's edit on zelhost,
beside the host's cp of the same file in the same run.

The edit run opens the file, types and erases a character, saves it under
its own name and leaves; the baseline run only starts the shell and exits,
so the difference is the editor's open and save. The saved file is checked
byte for byte after every run.

    EditOpenSave.py --build build/host-release [--size-mib 32] [--runs 5]
"""

import filecmp
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from BenchTiming import run_samples, shell_file_bench  # noqa: E402


def main():
    setup = shell_file_bench(__doc__, "EditOpenSave", 32)
    if setup is None:
        return 0
    args, zelhost, shell = setup
    size = args.size_mib << 20
    with tempfile.TemporaryDirectory(prefix="zel-bench-edit-") as work:
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        shutil.copy(shell, volume)
        text = os.path.join(volume, "big.txt")
        line = b"a line of the text that the editor opens and saves again\r\n"
        with open(text, "wb") as handle:
            handle.write(line * (size // len(line)))
        original = os.path.join(work, "original.txt")
        shutil.copy(text, original)
        startup = os.path.join(volume, "startup.nsh")
        keys = os.path.join(work, "keys")

        def boot(script, key_script):
            with open(startup, "w", encoding="utf-8") as handle:
                handle.write(script)
            with open(keys, "w", encoding="utf-8") as handle:
                handle.write(key_script)
            return [zelhost, "--headless", "--virtual-clock", "--volume", volume,
                    "--boot", os.path.join(volume, "Shell.efi"), "--keys", keys,
                    "--", "-nomap", "-noversion", "-delay", "0"]

        def check_saved():
            if not filecmp.cmp(text, original, shallow=False):
                sys.exit("EditOpenSave: the saved file differs from the one opened")

        baseline = statistics.median(run_samples("EditOpenSave", boot("exit\r\n", ""), args.runs))
        edit = boot("edit big.txt\r\nexit\r\n",
                    '{WaitScreen "Lines Read"}x{Backspace}{Ctrl-S}{Enter}{WaitScreen "Lines Wrote"}{Ctrl-Q}')
        edit_total = statistics.median(run_samples("EditOpenSave", edit, args.runs, after=check_saved))
        copy = os.path.join(work, "copy.txt")
        host = statistics.median(run_samples("EditOpenSave", ["cp", text, copy], args.runs,
                                             before=lambda: os.path.exists(copy) and os.remove(copy)))

    edit_alone = max(edit_total - baseline, 1e-6)
    mib = size / (1 << 20)
    print(f"{'shell start and exit':36} median {baseline * 1e3:9.1f} ms")
    print(f"{'edit open and save (alone)':36} median {edit_alone * 1e3:9.1f} ms   {mib / edit_alone:8.1f} MiB/s")
    print(f"{'host cp of the same file':36} median {host * 1e3:9.1f} ms   {mib / host:8.1f} MiB/s")
    print(f"edit's open and save take {edit_alone / host:.2f} times the host's cp for {mib:.0f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
