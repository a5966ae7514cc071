#!/usr/bin/env python3
"""Boots an AArch64 application on U-Boot after the HII completion driver,
through a boot.scr made with mkimage, and checks the serial console.

    RunShellOnUBoot.py --image Shell.efi --driver HiiCompletionDxe.efi
                       [--startup startup.nsh] [--step EXPECT[=>KEYS] ...]

U-Boot runs boot.scr from the disk's root before it looks for the default
boot file. The script loads and starts the driver (it stays resident when
it installs a protocol, and ends with an error when the firmware needs
none, which the script passes over), then loads and starts the image from
\\EFI\\BOOT\\BOOTAA64.EFI. A --startup file goes beside the image, where the
shell looks for startup.nsh. The run itself is RunOnUBoot.py's.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

BOOT_COMMANDS = """\
echo Zel: starting HiiCompletionDxe
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} /EFI/Zel/HiiCompletionDxe.efi
bootefi ${kernel_addr_r} || echo Zel: the firmware has its own configuration routing
echo Zel: starting BOOTAA64.EFI
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} /EFI/BOOT/BOOTAA64.EFI
bootefi ${kernel_addr_r}
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--image", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--startup")
    parser.add_argument("--step", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=150)
    parser.add_argument("--log")
    parser.add_argument("--times", action="store_true", help="print when each step was seen")
    args = parser.parse_args()
    for needed in (args.image, args.driver):
        if not os.path.exists(needed):
            print(f"RunShellOnUBoot: {needed} does not exist", file=sys.stderr)
            return 1

    with tempfile.TemporaryDirectory(prefix="zel-uboot-") as work:
        commands = os.path.join(work, "boot.cmd")
        with open(commands, "w", encoding="ascii") as handle:
            handle.write(BOOT_COMMANDS)
        script = os.path.join(work, "boot.scr")
        subprocess.run(["mkimage", "-A", "arm64", "-O", "linux", "-T", "script", "-C", "none",
                        "-d", commands, script], check=True, stdout=subprocess.DEVNULL)
        files = [f"{script}=\\boot.scr", f"{args.driver}=\\EFI\\Zel\\HiiCompletionDxe.efi"]
        if args.startup:
            files.append(f"{args.startup}=\\EFI\\BOOT\\startup.nsh")
        command = [sys.executable, os.path.join(HERE, "RunOnUBoot.py"), "--image", args.image,
                   "--timeout", str(args.timeout)]
        for item in files:
            command += ["--file", item]
        for step in args.step:
            command += ["--step", step]
        if args.log:
            command += ["--log", args.log]
        if args.times:
            command.append("--times")
        return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
