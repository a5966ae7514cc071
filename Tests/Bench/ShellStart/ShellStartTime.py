#!/usr/bin/env python3
"""How long the shell takes from the machine's start to its first prompt on
zelhost: the shell boots headless with no keys, shows its prompt, and the
machine ends the run as soon as the prompt waits for a key that can never
come. The figures are set beside the same machine booting a test
application that returns at once, and beside starting zelhost without
booting (--help), all measured in the same run.

    ShellStartTime.py --build build/host-release [--runs 30]
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from BenchTiming import describe, machine, run_samples  # noqa: E402

# zelhost's status when a headless run waits for input that can never come.
STOPPED_WAITING = 2


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    zelhost = os.path.join(args.build, "zelhost")
    shell = os.path.join(args.build, "images", "Shell.efi")
    app = os.path.join(args.build, "test-images", "HostTestApp.efi")
    for needed in (zelhost, app):
        if not os.path.exists(needed):
            sys.exit(f"ShellStartTime: {needed} is missing; build the host-release preset first")
    if not os.path.exists(shell):
        # The image links only once the whole shell core is there.
        print(f"ShellStartTime: skipped, {shell} is not built")
        return 0

    print(f"machine: {machine()}")
    with tempfile.TemporaryDirectory(prefix="zel-bench-shell-") as work:
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        keys = os.path.join(work, "keys")
        open(keys, "w").close()
        transcript = os.path.join(work, "transcript")

        def reached_prompt():
            with open(transcript, encoding="utf-8", errors="replace") as handle:
                shown = handle.read()
            if "Shell> " not in shown and "\\> " not in shown:
                sys.exit("ShellStartTime: the shell did not show its prompt:\n" + shown[-2000:])

        baseline = describe("zelhost --help", run_samples("ShellStartTime", [zelhost, "--help"], args.runs, 0))
        boot = describe("boot an application", run_samples("ShellStartTime", 
            [zelhost, "--headless", "--virtual-clock", "--volume", volume, "--boot", app, "--", "return", "0"],
            args.runs, 0))
        prompt = describe("shell start to first prompt", run_samples("ShellStartTime", 
            [zelhost, "--headless", "--virtual-clock", "--volume", volume, "--boot", shell, "--keys", keys,
             "--transcript", transcript, "--", "-nostartup"],
            args.runs, STOPPED_WAITING, after=reached_prompt))
    print(f"the shell adds {max(prompt - boot, 0) * 1e3:.2f} ms to booting an application "
          f"(ratio {prompt / boot:.2f}; {prompt / baseline:.2f} against a bare start)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
