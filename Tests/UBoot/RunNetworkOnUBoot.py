#!/usr/bin/env python3
"""Boots an AArch64 application on U-Boot after a list of drivers, with a
virtio network card on QEMU's user-mode network in restricted mode.

    RunNetworkOnUBoot.py --image NetworkProbe.efi --driver A.efi [--driver B.efi ...]
                         [--step EXPECT ...] [--file HOST=PATH ...] [--tftp DIR]

A boot.scr made with mkimage loads and starts each driver in order from
\\EFI\\Zel\\ (a driver that has nothing to add ends with an error, which the
script passes over; this U-Boot reports an error for drivers that stay
resident too), then the image from \\EFI\\BOOT\\BOOTAA64.EFI. The run itself is
RunOnUBoot.py's, which also takes each --file onto the disk and gives the user
network's TFTP server the folder of --tftp.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def boot_commands(drivers):
    lines = []
    for driver in drivers:
        name = os.path.basename(driver)
        lines += [
            f"echo Zel: starting {name}",
            f"load ${{devtype}} ${{devnum}}:${{distro_bootpart}} ${{kernel_addr_r}} /EFI/Zel/{name}",
            f"bootefi ${{kernel_addr_r}} || echo Zel: bootefi reported an error for {name}",
        ]
    lines += [
        "echo Zel: starting BOOTAA64.EFI",
        "load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} /EFI/BOOT/BOOTAA64.EFI",
        "bootefi ${kernel_addr_r}",
    ]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--image", required=True)
    parser.add_argument("--driver", action="append", required=True)
    parser.add_argument("--step", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=150)
    parser.add_argument("--log")
    parser.add_argument("--file", action="append", default=[], metavar="HOST=PATH")
    parser.add_argument("--tftp", metavar="DIR")
    args = parser.parse_args()
    for needed in [args.image] + args.driver:
        if not os.path.exists(needed):
            print(f"RunNetworkOnUBoot: {needed} does not exist", file=sys.stderr)
            return 1

    with tempfile.TemporaryDirectory(prefix="zel-uboot-") as work:
        commands = os.path.join(work, "boot.cmd")
        with open(commands, "w", encoding="ascii") as handle:
            handle.write(boot_commands(args.driver))
        script = os.path.join(work, "boot.scr")
        subprocess.run(["mkimage", "-A", "arm64", "-O", "linux", "-T", "script", "-C", "none",
                        "-d", commands, script], check=True, stdout=subprocess.DEVNULL)
        command = [sys.executable, os.path.join(HERE, "RunOnUBoot.py"), "--image", args.image, "--user-net",
                   "--timeout", str(args.timeout), "--file", f"{script}=\\boot.scr"]
        for driver in args.driver:
            command += ["--file", f"{driver}=\\EFI\\Zel\\{os.path.basename(driver)}"]
        for file in args.file:
            command += ["--file", file]
        if args.tftp:
            command += ["--tftp", args.tftp]
        for step in args.step:
            command += ["--step", step]
        if args.log:
            command += ["--log", args.log]
        return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
