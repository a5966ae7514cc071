#!/usr/bin/env python3
"""Sarrow on Debian's U-Boot under QEMU, with the completion driver and
Corvane started from a boot script before it and the shell:

    RunSarrowOnUBoot.py --images DIR --fixtures DIR --database FILE [--log FILE]

The shell's startup.nsh runs "setfdt" (the listing) and "dumpfdt" on the
table U-Boot installed, then "setfdt fs0:\\Board-v17.dtb", "setfdt -i" and
"dumpfdt" again. The first
dump must equal dtc's decoding of the tree QEMU dumps for the same machine
options, the second dtc's decoding of Board-v17.dtb, both after
DtsNormalize.py.

Corvane's database (FILE) is the raw section of its file in the folder
volume the completion driver serves. Its path list names one memory range
that ends below its start: setfdt's listing must show it, read through
Corvane, and Sarrow, refusing it, must leave U-Boot's table alone.
"""
import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import DtsNormalize  # noqa: E402

UBOOT_RUNNER = os.path.join(HERE, "..", "UBoot", "RunOnUBoot.py")
UBOOT = "/usr/lib/u-boot/qemu_arm64/u-boot.bin"
# The machine RunOnUBoot.py boots. With firmware given, QEMU leaves some
# devices out of its tree, so the firmware is part of the options; the disk
# and the loader device it adds change nothing in the tree.
QEMU_MACHINE = ["-M", "virt", "-cpu", "cortex-a57", "-m", "2G", "-nographic", "-nic", "none", "-bios", UBOOT]
# What U-Boot itself puts into /chosen (its version) and the seeds QEMU
# draws afresh on every start: left out of both sides.
UNSTABLE = ("prop u-boot,version", "prop rng-seed", "prop kaslr-seed")
CORVANE_SECTION = "\\EFI\\Zel\\FirmwareVolume\\80CF7257-87AB-47F9-A3FE-D50B76D89541\\RAW"
LISTED_PLACE = "MemoryMapped(0x0,0x10,0x0)"

BOOT_COMMANDS = """\
echo Zel: starting HiiCompletionDxe
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} /EFI/Zel/HiiCompletionDxe.efi
bootefi ${kernel_addr_r} || echo Zel: the firmware has its own configuration routing
echo Zel: starting Corvane
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} /EFI/Zel/Corvane.efi
bootefi ${kernel_addr_r} || echo Zel: Corvane did not start
echo Zel: starting Sarrow
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} /EFI/Zel/Sarrow.efi
bootefi ${kernel_addr_r} || echo Zel: Sarrow did not start
echo Zel: starting BOOTAA64.EFI
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} /EFI/BOOT/BOOTAA64.EFI
bootefi ${kernel_addr_r}
"""

STARTUP = "setfdt\r\ndumpfdt\r\nsetfdt fs0:\\Board-v17.dtb\r\nsetfdt -i\r\ndumpfdt\r\necho Zel: Sarrow checks done\r\n"


def dumps(console):
    """The output of each dumpfdt on the console, ANSI sequences removed."""
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", console.replace("\r\n", "\n").replace("\r", "\n"))
    found, current = [], None
    for line in text.split("\n"):
        if re.search(r"> ?(dumpfdt|setfdt|echo)\b", line):
            if current is not None:
                found.append("\n".join(current))
            current = [] if re.search(r"> ?dumpfdt\s*$", line) else None
        elif current is not None:
            current.append(line)
    return found


def dtc(blob):
    dts = subprocess.run(["dtc", "-q", "-I", "dtb", "-O", "dts", blob], check=True, capture_output=True).stdout
    return DtsNormalize.normalize(dts.decode("latin-1"), escaped=True)


def stable(lines):
    return [line for line in lines if not line.startswith(UNSTABLE)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--images", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--database", required=True)
    parser.add_argument("--log")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zel-sarrow-uboot-") as work:
        commands = os.path.join(work, "boot.cmd")
        with open(commands, "w", encoding="ascii") as handle:
            handle.write(BOOT_COMMANDS)
        script = os.path.join(work, "boot.scr")
        subprocess.run(["mkimage", "-A", "arm64", "-O", "linux", "-T", "script", "-C", "none", "-d", commands, script],
                       check=True, stdout=subprocess.DEVNULL)
        startup = os.path.join(work, "startup.nsh")
        with open(startup, "w", newline="") as handle:
            handle.write(STARTUP)
        virt = os.path.join(work, "virt.dtb")
        subprocess.run(["qemu-system-aarch64", *QEMU_MACHINE, "-M", f"virt,dumpdtb={virt}"], check=True,
                       capture_output=True)
        log = args.log or os.path.join(work, "console.log")
        if os.path.exists(log):
            os.remove(log)
        files = [f"{script}=\\boot.scr", f"{startup}=\\EFI\\BOOT\\startup.nsh",
                 f"{os.path.join(args.fixtures, 'Board-v17.dtb')}=\\Board-v17.dtb",
                 f"{args.database}={CORVANE_SECTION}"]
        for name in ("HiiCompletionDxe", "Corvane", "Sarrow"):
            files.append(f"{os.path.join(args.images, name + '.efi')}=\\EFI\\Zel\\{name}.efi")
        command = [sys.executable, UBOOT_RUNNER, "--image", os.path.join(args.images, "Shell.efi"), "--log", log,
                   "--timeout", "240", "--step", "Zel: starting Corvane", "--step", "Zel: starting Sarrow",
                   "--step", LISTED_PLACE, "--step", "Zel: Sarrow checks done"]
        for item in files:
            command += ["--file", item]
        run = subprocess.run(command)
        with open(log, encoding="latin-1") as handle:
            console = handle.read()
        got = dumps(console)
        failed = run.returncode != 0
        expected = [("the table U-Boot installed", stable(dtc(virt))),
                    ("Board-v17.dtb after setfdt -i", dtc(os.path.join(args.fixtures, "Board-v17.dtb")))]
        if len(got) != len(expected):
            print(f"{len(got)} dumps for {len(expected)} expected")
            failed = True
        for (what, theirs), dump in zip(expected, got):
            try:
                ours = DtsNormalize.normalize(dump, escaped=False)
                if what.startswith("the table U-Boot"):
                    ours = stable(ours)
            except ValueError as error:
                ours = [f"unreadable: {error}"]
            if ours == theirs:
                print(f"{what}: {len(ours)} lines agree with dtc")
                continue
            failed = True
            print(f"{what}: dumpfdt and dtc differ")
            for line in difflib.unified_diff(theirs, ours, "dtc", "dumpfdt", lineterm=""):
                print(line)
        if failed:
            print(console[-6000:])
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
