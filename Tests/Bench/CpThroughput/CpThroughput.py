#!/usr/bin/env python3
"""File copy throughput of the shell's cp on zelhost, beside the host's own
cp of the same file in the same run.

Each shell run boots headless with a startup script; the cp run copies the
file once (quiet) and exits, the baseline run only exits, so the difference
is the copy alone. The copy is checked byte for byte after every run. The
host's cp copies the same file within the same folder.

    CpThroughput.py --build build/host-release [--size-mib 64] [--runs 5]
"""

import argparse
import filecmp
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as handle:
            for line in handle:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def timed(command, runs, before=None, after=None):
    samples = []
    for _ in range(runs):
        if before is not None:
            before()
        start = time.perf_counter()
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        samples.append(time.perf_counter() - start)
        if result.returncode != 0:
            sys.exit(f"CpThroughput: {' '.join(command)} exited with {result.returncode}")
        if after is not None:
            after()
    return statistics.median(samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--size-mib", type=int, default=64)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    zelhost = os.path.join(args.build, "zelhost")
    shell = os.path.join(args.build, "images", "Shell.efi")
    for needed in (zelhost, shell):
        if not os.path.exists(needed):
            print(f"CpThroughput: skipped, {needed} is not built")
            return 0

    print(f"machine: {cpu_model()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}")
    size = args.size_mib << 20
    with tempfile.TemporaryDirectory(prefix="zel-bench-cp-") as work:
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        shutil.copy(shell, volume)
        source = os.path.join(volume, "big.bin")
        copy = os.path.join(volume, "copy.bin")
        with open(source, "wb") as handle:
            handle.write(os.urandom(size))
        keys = os.path.join(work, "keys")
        open(keys, "w").close()
        startup = os.path.join(volume, "startup.nsh")

        def boot(script):
            with open(startup, "w", encoding="utf-8") as handle:
                handle.write(script)
            return [zelhost, "--headless", "--virtual-clock", "--volume", volume,
                    "--boot", os.path.join(volume, "Shell.efi"), "--keys", keys,
                    "--", "-nomap", "-noversion", "-delay", "0"]

        def remove_copy():
            if os.path.exists(copy):
                os.remove(copy)

        def check_copy():
            if not filecmp.cmp(source, copy, shallow=False):
                sys.exit("CpThroughput: the copy differs from its source")

        baseline = timed(boot("exit\r\n"), args.runs)
        shell_total = timed(boot("fs0:\r\ncp -q big.bin copy.bin\r\nexit\r\n"), args.runs, remove_copy, check_copy)
        host = timed(["cp", source, copy], args.runs, remove_copy, check_copy)

    shell_copy = max(shell_total - baseline, 1e-6)
    mib = size / (1 << 20)
    print(f"{'shell start and exit':28} median {baseline * 1e3:9.1f} ms")
    print(f"{'shell cp (copy alone)':28} median {shell_copy * 1e3:9.1f} ms   {mib / shell_copy:8.1f} MiB/s")
    print(f"{'host cp':28} median {host * 1e3:9.1f} ms   {mib / host:8.1f} MiB/s")
    print(f"the shell's cp takes {shell_copy / host:.1f} times the host's cp for {mib:.0f} MiB "
          f"(4096-byte chunks through the shell's file layer)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
