#!/usr/bin/env python3
"""Boots AArch64 images on a real third-party UEFI implementation: Debian's
U-Boot for QEMU's virt machine, from a FAT disk made with mtools.

    RunOnUBoot.py --image Demo.efi [--file HOST=PATH ...]
                  [--step EXPECT[=>KEYS] ...] [--screen TEXT=>NAME ...]
                  [--screens DIR] [--timeout SECONDS] [--log FILE]
                  [--times] [--user-net] [--tftp DIR]

The image boots as \\EFI\\BOOT\\BOOTAA64.EFI, which U-Boot starts by default.
Each --step waits until EXPECT has appeared on the serial console, then
types KEYS (Python escapes allowed, e.g. \\x1b for Esc). A --screen step,
taken in order with the --step ones, waits until TEXT shows on the console's
screen (the serial stream rendered by SerialScreen.py, 80x25) and the
console has been quiet for a moment, then compares that screen's snapshot
with DIR/NAME of --screens (ZEL_UPDATE_EXPECTED=1 in the environment writes
a differing one there). Exit status 0 when every step was seen in time and
every screen matched. --times prints when each step was seen, in
seconds since QEMU started ("RunOnUBoot: step N at SECONDS"). --user-net
gives the machine a virtio network card on QEMU's user-mode network in
restricted mode (gateway 10.0.2.2; nothing leaves QEMU); without it there
is no card. --tftp DIR (which implies --user-net) serves DIR on the user
network's TFTP server at 10.0.2.2.

The images' debug UART sits at 0x7FF80000, where QEMU's virt machine has
plain RAM (with 2 GiB of it). The flags register is preset to "transmit FIFO
empty" there, so the UART driver's polls see an idle UART and its writes land
in RAM; the console output the tests read is the firmware's ConOut.
"""

import argparse
import os
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "Tools")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "Shell"))
from RunShellCase import compare_screens  # noqa: E402
from SerialScreen import QUIET_SECONDS, SerialScreen  # noqa: E402

UBOOT = "/usr/lib/u-boot/qemu_arm64/u-boot.bin"
DEBUG_UART_FLAGS = 0x7FF80000 + 0x18


class OrderedStep(argparse.Action):
    """Keeps --step and --screen in one list, in the order given, as
    (kind, value) pairs."""

    def __call__(self, parser, namespace, value, option_string=None):
        if self.dest == "steps" and option_string == "--screen" and "=>" not in value:
            raise argparse.ArgumentError(self, f"{value!r} names no snapshot (TEXT=>NAME)")
        getattr(namespace, self.dest).append((option_string.lstrip("-"), value))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--image", required=True)
    parser.add_argument("--file", action="append", default=[], metavar="HOST=PATH")
    parser.add_argument("--step", action=OrderedStep, dest="steps", default=[], metavar="EXPECT[=>KEYS]")
    parser.add_argument("--screen", action=OrderedStep, dest="steps", metavar="TEXT=>NAME")
    parser.add_argument("--screens", metavar="DIR")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--log")
    parser.add_argument("--times", action="store_true")
    parser.add_argument("--user-net", action="store_true")
    parser.add_argument("--tftp", metavar="DIR")
    args = parser.parse_args()
    if any(kind == "screen" for kind, _ in args.steps) and not args.screens:
        parser.error("--screen needs --screens DIR")

    for needed in (UBOOT, args.image):
        if not os.path.exists(needed):
            print(f"RunOnUBoot: {needed} does not exist", file=sys.stderr)
            return 1

    with tempfile.TemporaryDirectory() as work:
        disk = os.path.join(work, "disk.img")
        files = [f"{args.image}=\\EFI\\BOOT\\BOOTAA64.EFI"] + args.file
        subprocess.run([sys.executable, os.path.join(TOOLS, "MakeBootDisk.py"), "--out", disk]
                       + [item for file in files for item in ("--file", file)], check=True)
        command = [
            "qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a57", "-m", "2G", "-nographic",
            "-bios", UBOOT, "-no-reboot",
            "-drive", f"if=none,file={disk},format=raw,id=boot",
            "-device", "virtio-blk-device,drive=boot",
            "-device", f"loader,addr=0x{DEBUG_UART_FLAGS:X},data=0x80,data-len=4",
        ]
        user_net = "user,id=net0,restrict=on" + (f",tftp={os.path.abspath(args.tftp)}" if args.tftp else "")
        command += (["-netdev", user_net, "-device", "virtio-net-device,netdev=net0"]
                    if args.user_net or args.tftp else ["-nic", "none"])
        qemu = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        started = time.monotonic()
        output = bytearray()
        everything = bytearray()
        screen = SerialScreen()
        shots = os.path.join(work, "screens")
        os.mkdir(shots)
        deadline = time.monotonic() + args.timeout
        quiet_since = time.monotonic()
        result = 0
        try:
            for number, (kind, step) in enumerate(args.steps):
                expect, _, keys = step.partition("=>")
                wanted = expect.encode()
                while not (screen.shows(expect) and time.monotonic() - quiet_since >= QUIET_SECONDS
                           if kind == "screen" else wanted in output):
                    left = deadline - time.monotonic()
                    if left <= 0 or qemu.poll() is not None:
                        print(f"RunOnUBoot: did not see {expect!r}", file=sys.stderr)
                        result = 1
                        break
                    ready, _, _ = select.select([qemu.stdout], [], [], min(left, 0.1))
                    if ready:
                        chunk = os.read(qemu.stdout.fileno(), 65536)
                        if not chunk:
                            continue
                        output += chunk
                        everything += chunk
                        screen.feed(chunk)
                        quiet_since = time.monotonic()
                if result:
                    break
                if args.times:
                    print(f"RunOnUBoot: step {number} at {time.monotonic() - started:.3f}", flush=True)
                if kind == "screen":
                    with open(os.path.join(shots, keys), "w", encoding="utf-8") as shot:
                        shot.write(screen.snapshot())
                    continue
                # Later steps look only at what comes after this one.
                del output[:output.index(wanted) + len(wanted)]
                if keys:
                    qemu.stdin.write(keys.encode().decode("unicode_escape").encode("latin-1"))
                    qemu.stdin.flush()
                    quiet_since = time.monotonic()
            if args.screens and compare_screens(args.screens, shots):
                result = 1
        finally:
            qemu.kill()
            rest = qemu.communicate()[0] or b""
            if args.log:
                with open(args.log, "ab") as log:
                    log.write(bytes(everything) + rest)
        if result:
            sys.stderr.write((bytes(everything) + rest).decode("utf-8", "replace")[-3000:] + "\n")
        return result


if __name__ == "__main__":
    sys.exit(main())
