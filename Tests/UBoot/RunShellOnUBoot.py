#!/usr/bin/env python3
"""Boots an AArch64 application on U-Boot after support drivers, through a
boot.scr made with mkimage, and checks the serial console.

    RunShellOnUBoot.py --image Shell.efi --driver HiiCompletionDxe.efi
                       [--driver DRIVER ...] [--startup startup.nsh]
                       [--file HOST=PATH ...] [--step EXPECT[=>KEYS] ...]
                       [--screen TEXT=>NAME ... --expected-screen FILE ...]
                       [--mask-rows FIRST-LAST]

U-Boot runs boot.scr from the disk's root before it looks for the default
boot file. The script loads and starts each driver from \\EFI\\Zel\\ in
order (one stays resident when it installs something, and ends with an
error when the firmware needs nothing of it, which the script passes over),
then loads and starts the image from \\EFI\\BOOT\\BOOTAA64.EFI. A --startup
file goes beside the image, where the shell looks for startup.nsh; --file
puts more files on the disk. The run itself is RunOnUBoot.py's, with the
--step and --screen steps in the order given; each --expected-screen file is
the snapshot a --screen step of its file name must equal (a zelhost case's
screen, say), with its attributes as U-Boot's console sends them (see
UBootScreens.py). --mask-rows leaves those screen rows' text (0-based) out of
both sides of the comparison.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from RunOnUBoot import OrderedStep  # noqa: E402
from UBootScreens import as_uboot_shows, mask_rows, parse_rows  # noqa: E402

DRIVER_COMMANDS = """\
echo Zel: starting {name}
load ${{devtype}} ${{devnum}}:${{distro_bootpart}} ${{kernel_addr_r}} /EFI/Zel/{name}
bootefi ${{kernel_addr_r}}
echo Zel: {name} returned
"""

BOOT_COMMANDS = """\
echo Zel: starting BOOTAA64.EFI
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} /EFI/BOOT/BOOTAA64.EFI
bootefi ${kernel_addr_r}
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--image", required=True)
    parser.add_argument("--driver", action="append", required=True)
    parser.add_argument("--startup")
    parser.add_argument("--file", action="append", default=[], metavar="HOST=PATH")
    parser.add_argument("--step", action=OrderedStep, dest="steps", default=[])
    parser.add_argument("--screen", action=OrderedStep, dest="steps", metavar="TEXT=>NAME")
    parser.add_argument("--expected-screen", action="append", default=[], metavar="FILE")
    parser.add_argument("--mask-rows", metavar="FIRST-LAST")
    parser.add_argument("--timeout", type=float, default=150)
    parser.add_argument("--log")
    parser.add_argument("--times", action="store_true", help="print when each step was seen")
    args = parser.parse_args()
    for needed in [args.image] + args.driver:
        if not os.path.exists(needed):
            print(f"RunShellOnUBoot: {needed} does not exist", file=sys.stderr)
            return 1

    with tempfile.TemporaryDirectory(prefix="zel-uboot-") as work:
        commands = os.path.join(work, "boot.cmd")
        with open(commands, "w", encoding="ascii") as handle:
            for driver in args.driver:
                handle.write(DRIVER_COMMANDS.format(name=os.path.basename(driver)))
            handle.write(BOOT_COMMANDS)
        script = os.path.join(work, "boot.scr")
        subprocess.run(["mkimage", "-A", "arm64", "-O", "linux", "-T", "script", "-C", "none",
                        "-d", commands, script], check=True, stdout=subprocess.DEVNULL)
        files = [f"{script}=\\boot.scr"] + args.file
        files += [f"{driver}=\\EFI\\Zel\\{os.path.basename(driver)}" for driver in args.driver]
        if args.startup:
            files.append(f"{args.startup}=\\EFI\\BOOT\\startup.nsh")
        command = [sys.executable, os.path.join(HERE, "RunOnUBoot.py"), "--image", args.image,
                   "--timeout", str(args.timeout)]
        for item in files:
            command += ["--file", item]
        for kind, step in args.steps:
            command += [f"--{kind}", step]
        if args.expected_screen:
            screens = os.path.join(work, "expected-screens")
            os.mkdir(screens)
            for expected in args.expected_screen:
                with open(expected, encoding="utf-8") as source, \
                        open(os.path.join(screens, os.path.basename(expected)), "w", encoding="utf-8") as copy:
                    shown = as_uboot_shows(source.read())
                    copy.write(mask_rows(shown, parse_rows(args.mask_rows)) if args.mask_rows else shown)
            command += ["--screens", screens]
        if args.mask_rows:
            command += ["--mask-rows", args.mask_rows]
        if args.log:
            command += ["--log", args.log]
        if args.times:
            command.append("--times")
        return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
