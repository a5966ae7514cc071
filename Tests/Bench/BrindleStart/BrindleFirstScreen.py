#!/usr/bin/env python3
"""How long Brindle takes from the machine's start to its first screen (the
front page, after connecting every device and refreshing the boot options)
on a machine with 64 disks and 100 boot options, set beside the shell's
start to its first prompt on the same machine, measured in the same run.
The options are written once by a shell run before the timed runs.

    BrindleFirstScreen.py --build build/host-release [--runs 10]
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from BenchTiming import describe, machine, run_samples  # noqa: E402

# zelhost's status when a headless run waits for input that can never come,
# and after a reset.
STOPPED_WAITING, RESET = 2, 10
DISKS, OPTIONS = 64, 100
CORVANE_FILE = "80CF7257-87AB-47F9-A3FE-D50B76D89541"
GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"


def load_option(number):
    """An active Boot#### option (UEFI EFI_LOAD_OPTION) for a file on the
    first disk's first partition, as the shell's setvar takes it."""
    description = f"Option {number:03d}\0".encode("utf-16-le")
    name = f"\\EFI\\OPT{number:03d}.EFI\0".encode("utf-16-le")
    path = bytes([4, 4]) + struct.pack("<H", 4 + len(name)) + name + bytes([0x7F, 0xFF, 4, 0])
    return struct.pack("<IH", 1, len(path)) + description + path


def setup_script():
    lines = [f"setvar Boot{number:04X} -guid {GLOBAL} -nv -bs -rt ={load_option(number).hex()}"
             for number in range(OPTIONS)]
    order = b"".join(struct.pack("<H", number) for number in range(OPTIONS))
    lines += [f"setvar BootOrder -guid {GLOBAL} -nv -bs -rt ={order.hex()}", "reset"]
    return "\r\n".join(lines) + "\r\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    zelhost = os.path.join(args.build, "zelhost")
    images = os.path.join(args.build, "images")
    needed = [zelhost] + [os.path.join(images, name) for name in
                          ("Shell.efi", "Brindle.efi", "FormBrowserDxe.efi", "Velmont.efi", "Corvane.efi")]
    database = os.path.join(args.build, "gen", "pcd", "gPcdDxeDatabase.bin")
    for path in needed + [database]:
        if not os.path.exists(path):
            print(f"BrindleFirstScreen: skipped, {path} is not built")
            return 0

    print(f"machine: {machine()}")
    with tempfile.TemporaryDirectory(prefix="zel-bench-brindle-") as work:
        disks = []
        for index in range(DISKS):
            disk = os.path.join(work, f"disk{index}.img")
            with open(disk, "wb") as handle:
                handle.truncate(1 << 20)
            disks += ["--disk", disk]
        setup = os.path.join(work, "setup")
        os.mkdir(setup)
        with open(os.path.join(setup, "startup.nsh"), "w", encoding="utf-8") as handle:
            handle.write(setup_script())
        variables = os.path.join(work, "variables")
        common = [zelhost, "--headless", "--virtual-clock", "--nic", "none", "--vars", variables, *disks]
        made = subprocess.run([*common, "--volume", setup, "--boot", os.path.join(images, "Shell.efi")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if made.returncode != RESET:
            sys.exit(f"BrindleFirstScreen: writing the options ended with {made.returncode}")
        keys = os.path.join(work, "keys")
        with open(keys, "w", encoding="utf-8") as handle:
            handle.write('{Wait "Continue"}\n')
        empty = os.path.join(work, "none")
        open(empty, "w").close()
        transcript = os.path.join(work, "transcript")

        def showed(text):
            def check():
                with open(transcript, encoding="utf-8", errors="replace") as handle:
                    shown = handle.read()
                if text not in shown:
                    sys.exit(f"BrindleFirstScreen: '{text}' was not shown:\n" + shown[-2000:])
            return check

        front = describe("Brindle to its front page", run_samples("BrindleFirstScreen", [
            *common, "--fv-driver", f"{CORVANE_FILE}:{os.path.join(images, 'Corvane.efi')}:{database}",
            "--driver", os.path.join(images, "FormBrowserDxe.efi"), "--driver", os.path.join(images, "Velmont.efi"),
            "--boot", os.path.join(images, "Brindle.efi"), "--keys", keys, "--transcript", transcript],
            args.runs, STOPPED_WAITING, after=showed("Continue")))
        prompt = describe("shell to its first prompt", run_samples("BrindleFirstScreen", [
            *common, "--boot", os.path.join(images, "Shell.efi"), "--keys", empty, "--transcript", transcript,
            "--", "-nostartup"], args.runs, STOPPED_WAITING, after=showed("Shell> ")))
    print(f"Brindle's first screen takes {front / prompt:.2f} times the shell's first prompt "
          f"({DISKS} disks, {OPTIONS} boot options)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
