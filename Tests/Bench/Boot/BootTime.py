#!/usr/bin/env python3
"""How long the emulated machine takes from its start to the boot
application's entry: zelhost boots a test application that returns at once,
many times, and the figures are set beside the same machine's cost of
starting zelhost without booting (--help), measured in the same run.

    BootTime.py --build build/host-release [--runs 50]
"""

import argparse
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command, runs):
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        samples.append(time.perf_counter() - start)
        if result.returncode != 0:
            sys.exit(f"BootTime: {' '.join(command)} exited with {result.returncode}")
    return samples


def describe(name, samples):
    samples = sorted(samples)
    p90 = samples[int(len(samples) * 0.9) - 1]
    print(f"{name:32} median {statistics.median(samples) * 1e3:8.2f} ms   "
          f"min {samples[0] * 1e3:8.2f} ms   p90 {p90 * 1e3:8.2f} ms")
    return statistics.median(samples)


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as handle:
            for line in handle:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=50)
    args = parser.parse_args()
    zelhost = os.path.join(args.build, "zelhost")
    app = os.path.join(args.build, "test-images", "HostTestApp.efi")
    for needed in (zelhost, app):
        if not os.path.exists(needed):
            sys.exit(f"BootTime: {needed} is missing; build the host-release preset first")

    print(f"machine: {cpu_model()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}")
    with tempfile.TemporaryDirectory() as volume:
        baseline = describe("zelhost --help", timed([zelhost, "--help"], args.runs))
        boot = describe("start to entry and back", timed(
            [zelhost, "--headless", "--virtual-clock", "--volume", volume, "--boot", app, "--", "return", "0"],
            args.runs))
    print(f"booting adds {max(boot - baseline, 0) * 1e3:.2f} ms to a bare start "
          f"(ratio {boot / baseline:.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
