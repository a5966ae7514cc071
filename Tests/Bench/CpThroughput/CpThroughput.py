#!/usr/bin/env python3
"""File copy throughput of the shell's cp on zelhost, beside the host's own
cp of the same file in the same run.

Each shell run boots headless with a startup script; the cp run copies the
file once (quiet) and exits, the baseline run only exits, so the difference
is the copy alone. The copy is checked byte for byte after every run. Two
copies are measured: within one volume, and from the boot volume to a
second volume (another host folder, given as a second --volume). The host's
cp copies the same file between the same folders.

    CpThroughput.py --build build/host-release [--size-mib 256] [--runs 5]
"""

import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from BenchTiming import run_samples, shell_file_bench  # noqa: E402


def main():
    setup = shell_file_bench(__doc__, "CpThroughput", 256)
    if setup is None:
        return 0
    args, zelhost, shell = setup
    size = args.size_mib << 20
    with tempfile.TemporaryDirectory(prefix="zel-bench-cp-") as work:
        volume = os.path.join(work, "volume")
        second = os.path.join(work, "volume2")
        os.mkdir(volume)
        os.mkdir(second)
        shutil.copy(shell, volume)
        source = os.path.join(volume, "big.bin")
        with open(source, "wb") as handle:
            handle.write(os.urandom(size))
        keys = os.path.join(work, "keys")
        open(keys, "w").close()
        startup = os.path.join(volume, "startup.nsh")

        def boot(script):
            with open(startup, "w", encoding="utf-8") as handle:
                handle.write(script)
            return [zelhost, "--headless", "--virtual-clock", "--volume", volume, "--volume", second,
                    "--boot", os.path.join(volume, "Shell.efi"), "--keys", keys,
                    "--", "-nomap", "-noversion", "-delay", "0"]

        def copy_steps(copy):
            def remove_copy():
                if os.path.exists(copy):
                    os.remove(copy)

            def check_copy():
                if not os.path.exists(copy):
                    sys.exit(f"CpThroughput: the copy {copy} was not made")
                if not filecmp.cmp(source, copy, shallow=False):
                    sys.exit(f"CpThroughput: the copy {copy} differs from its source")
                remove_copy()
            return remove_copy, check_copy

        baseline = statistics.median(run_samples("CpThroughput", boot("exit\r\n"), args.runs))
        results = []
        for name, copy, target in (("within one volume", os.path.join(volume, "copy.bin"), "fs0:\\copy.bin"),
                                   ("between two volumes", os.path.join(second, "copy.bin"), "fs1:\\copy.bin")):
            before, after = copy_steps(copy)
            shell_total = statistics.median(run_samples("CpThroughput", boot(f"cp -q fs0:\\big.bin {target}\r\nexit\r\n"), args.runs, before=before, after=after))
            host = statistics.median(run_samples("CpThroughput", ["cp", source, copy], args.runs, before=before, after=after))
            results.append((name, max(shell_total - baseline, 1e-6), host))

    mib = size / (1 << 20)
    print(f"{'shell start and exit':42} median {baseline * 1e3:9.1f} ms")
    for name, shell_copy, host in results:
        print(f"{'shell cp ' + name + ' (copy alone)':42} median {shell_copy * 1e3:9.1f} ms   "
              f"{mib / shell_copy:8.1f} MiB/s")
        print(f"{'host cp ' + name:42} median {host * 1e3:9.1f} ms   {mib / host:8.1f} MiB/s")
        print(f"{name}: the shell's cp takes {shell_copy / host:.2f} times the host's cp for {mib:.0f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
