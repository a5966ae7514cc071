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
import platform
import statistics
import subprocess
import sys
import tempfile
import time

# zelhost's status when a headless run waits for input that can never come.
STOPPED_WAITING = 2


def timed(command, runs, status, check=None):
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        samples.append(time.perf_counter() - start)
        if result.returncode != status:
            sys.exit(f"ShellStartTime: {' '.join(command)} exited with {result.returncode}, expected {status}")
        if check is not None:
            check()
    return samples


def describe(name, samples):
    samples = sorted(samples)
    p90 = samples[max(int(len(samples) * 0.9) - 1, 0)]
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

    print(f"machine: {cpu_model()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}")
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

        baseline = describe("zelhost --help", timed([zelhost, "--help"], args.runs, 0))
        boot = describe("boot an application", timed(
            [zelhost, "--headless", "--virtual-clock", "--volume", volume, "--boot", app, "--", "return", "0"],
            args.runs, 0))
        prompt = describe("shell start to first prompt", timed(
            [zelhost, "--headless", "--virtual-clock", "--volume", volume, "--boot", shell, "--keys", keys,
             "--transcript", transcript, "--", "-nostartup"],
            args.runs, STOPPED_WAITING, reached_prompt))
    print(f"the shell adds {max(prompt - boot, 0) * 1e3:.2f} ms to booting an application "
          f"(ratio {prompt / boot:.2f}; {prompt / baseline:.2f} against a bare start)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
