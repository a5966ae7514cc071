#!/usr/bin/env python3
"""How long the aarch64 shell takes on U-Boot under QEMU from the load of
its image to its first prompt, beside the load and start of the small HII
completion driver that runs just before it in the same boot (the peer; its
figure also holds U-Boot bringing up its UEFI layer for the first image).

The boot script starts the driver, then the shell; the serial console shows
"Zel: starting HiiCompletionDxe", "Zel: starting BOOTAA64.EFI", the shell's
start-up countdown (answered with Esc at once) and its prompt. The shell's
time is from its start to the countdown plus from the Esc to the prompt,
less the one second the countdown waits before it reads a key.

    ShellStartOnUBoot.py --build build/host-release [--runs 3]

The aarch64 images are taken from build/aarch64/images beside the given
build folder; without them the benchmark is skipped.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_SHELL = os.path.join(HERE, "..", "..", "UBoot", "RunShellOnUBoot.py")
STEP = re.compile(r"^RunOnUBoot: step (\d+) at ([0-9.]+)$", re.M)
COUNTDOWN_TICK = 1.0  # the countdown waits a second before it reads a key


def one_boot(shell, driver):
    command = [sys.executable, RUN_SHELL, "--image", shell, "--driver", driver, "--times",
               "--step", "Zel: starting HiiCompletionDxe", "--step", "Zel: starting BOOTAA64.EFI",
               "--step", "startup.nsh=>\\x1b", "--step", "Shell> "]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("ShellStartOnUBoot: the boot failed:\n" + result.stdout[-2000:] + result.stderr[-2000:])
    at = {int(number): float(seconds) for number, seconds in STEP.findall(result.stdout)}
    driver_time = at[1] - at[0]
    shell_time = at[3] - at[1] - COUNTDOWN_TICK
    return driver_time, shell_time


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    images = os.path.join(os.path.dirname(os.path.abspath(args.build)), "aarch64", "images")
    shell = os.path.join(images, "Shell.efi")
    driver = os.path.join(images, "HiiCompletionDxe.efi")
    if not (os.path.exists(shell) and os.path.exists(driver)):
        print(f"ShellStartOnUBoot: skipped, build the aarch64 preset first ({shell})")
        return 0
    runs = [one_boot(shell, driver) for _ in range(args.runs)]
    driver_median = statistics.median(run[0] for run in runs)
    shell_median = statistics.median(run[1] for run in runs)
    print(f"{'driver load and start (peer)':32} median {driver_median * 1e3:8.1f} ms")
    print(f"{'shell start to first prompt':32} median {shell_median * 1e3:8.1f} ms")
    print(f"the shell takes {shell_median / driver_median:.1f} times the driver's load and start "
          f"({args.runs} boots of U-Boot under QEMU)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
