#!/usr/bin/env python3
"""How long the emulated machine takes from its start to the boot
application's entry: zelhost boots a test application that returns at once,
many times, and the figures are set beside the same machine's cost of
starting zelhost without booting (--help), measured in the same run.

    BootTime.py --build build/host-release [--runs 50]
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from BenchTiming import describe, machine, run_samples  # noqa: E402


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

    print(f"machine: {machine()}")
    with tempfile.TemporaryDirectory() as volume:
        baseline = describe("zelhost --help", run_samples("BootTime", [zelhost, "--help"], args.runs))
        boot = describe("start to entry and back", run_samples("BootTime", 
            [zelhost, "--headless", "--virtual-clock", "--volume", volume, "--boot", app, "--", "return", "0"],
            args.runs))
    print(f"booting adds {max(boot - baseline, 0) * 1e3:.2f} ms to a bare start "
          f"(ratio {boot / baseline:.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
