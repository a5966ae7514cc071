#!/usr/bin/env python3
"""Runs the shell on zelhost with Corvane and Sarrow and compares what
dumpfdt prints with dtc's decoding of the blob that should be installed
(both reduced by DtsNormalize.py).

    RunSarrowCase.py --zelhost Z --build BUILD --database DB --fixtures DIR --case CASE

The boot disk is a GPT disk with one FAT volume (FS0:) holding the fixtures
and startup.nsh. Cases:
  setfdt         for each fixture: "setfdt fs0:\\NAME", "setfdt -i", "dumpfdt"
  pcd-memory     the blob Board-v17.dtb preloaded at 0x44000000, the first
                 place of the path list; "dumpfdt" at start
  pcd-short-form nothing preloaded, so the list's second place, a short-form
                 hard-disk path to Board-v16.dtb, wins; "dumpfdt" at start
  tftp           the database's list names virt.dtb on slirp's TFTP server,
                 reached over the network drivers; "dumpfdt" at start
  setfdt-messages
                 setfdt's listing, updates, deletions and errors and the
                 commands' help, compared with SetfdtMessages.expected (the
                 transcript from the first command to "reset")
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import DtsNormalize  # noqa: E402

FAT_DISK = os.path.join(HERE, "..", "..", "HostPkg", "Test", "Fixtures", "FatDisk.py")
CORVANE_FILE = "80CF7257-87AB-47F9-A3FE-D50B76D89541"
NETWORK_DRIVERS = ["ManagedNetworkDxe", "ArpDxe", "Tessary", "Udp4Dxe", "Dhcp4Dxe", "Mtftp4Dxe"]
FIXTURES = ["virt.dtb", "Board-v16.dtb", "Board-v17.dtb", "Board-nops.dtb", "Empty-v16.dtb", "Empty-v17.dtb"]


def dtc_lines(blob):
    dts = subprocess.run(["dtc", "-q", "-I", "dtb", "-O", "dts", blob], check=True, capture_output=True).stdout
    return DtsNormalize.normalize(dts.decode("latin-1"), escaped=True)


def dumps(transcript):
    """The output of each dumpfdt in the transcript, in order."""
    found, current = [], None
    for line in transcript.replace("\r\n", "\n").split("\n"):
        if line.startswith("Shell> "):
            if current is not None:
                found.append("\n".join(current))
            current = [] if line.strip() == "Shell> dumpfdt" else None
        elif current is not None:
            current.append(line)
    return found


def main():
    parser = argparse.ArgumentParser()
    for name in ("--zelhost", "--build", "--database", "--fixtures", "--case"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    images = os.path.join(args.build, "images")
    with tempfile.TemporaryDirectory() as work:
        disk = os.path.join(work, "fat.img")
        subprocess.run([sys.executable, FAT_DISK,
                        disk, "--table", "gpt", "--fat", "16", "--mib", "16"], check=True, capture_output=True)
        if args.case == "setfdt-messages":
            with open(os.path.join(HERE, "SetfdtMessages.nsh"), encoding="ascii") as handle:
                script = handle.read().replace("\n", "\r\n")
            expected = []
        elif args.case == "setfdt":
            script = "".join(f"setfdt fs0:\\{name}\r\nsetfdt -i\r\ndumpfdt\r\n" for name in FIXTURES)
            expected = FIXTURES
        else:
            script = "dumpfdt\r\n"
            expected = [{"pcd-memory": "Board-v17.dtb", "tftp": "virt.dtb"}.get(args.case, "Board-v16.dtb")]
        with open(os.path.join(work, "startup.nsh"), "w", newline="") as handle:
            handle.write(script + "reset -s\r\n")
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        subprocess.run(["mcopy", "-i", f"{disk}@@1048576", os.path.join(work, "startup.nsh"),
                        *[os.path.join(args.fixtures, name) for name in FIXTURES], "::/"], check=True, env=env)
        transcript = os.path.join(work, "transcript")
        serial = os.path.join(work, "serial")
        drivers = ["Sarrow"]
        if args.case == "tftp":
            served = os.path.join(work, "served")
            os.mkdir(served)
            shutil.copy(os.path.join(args.fixtures, "virt.dtb"), served)
            drivers = NETWORK_DRIVERS + drivers
        command = [args.zelhost, "--headless", "--virtual-clock", "--disk", disk,
                   "--fv-driver", f"{CORVANE_FILE}:{os.path.join(images, 'Corvane.efi')}:{args.database}",
                   *[part for name in drivers for part in ("--driver", os.path.join(images, name + ".efi"))],
                   "--boot", os.path.join(images, "Shell.efi"), "--transcript", transcript, "--serial", serial]
        if args.case == "tftp":
            command += ["--nic", f"slirp,tftp={served}"]
        if args.case == "pcd-memory":
            command += ["--preload", os.path.join(args.fixtures, "Board-v17.dtb") + "@0x44000000"]
        run = subprocess.run(command, capture_output=True, timeout=120)
        with open(transcript, encoding="latin-1") as handle:
            text = handle.read()
        with open(serial, encoding="latin-1") as handle:
            log = handle.read()
        got = [] if args.case == "setfdt-messages" else dumps(text)
        failed = run.returncode != 12  # reset -s: shutdown
        if args.case == "setfdt-messages":
            shown = [line.rstrip() for line in text.replace("\r\n", "\n").split("\n")]
            start = next(i for i, line in enumerate(shown) if line.startswith("Shell> "))
            end = next(i for i, line in enumerate(shown) if line.startswith("Shell> reset"))
            with open(os.path.join(HERE, "SetfdtMessages.expected"), encoding="ascii") as handle:
                wanted = handle.read().rstrip("\n").split("\n")
            if shown[start:end] != wanted:
                failed = True
                for line in difflib.unified_diff(wanted, shown[start:end], "expected", "shown", lineterm=""):
                    print(line)
        if len(got) != len(expected):
            print(f"{len(got)} dumps for {len(expected)} blobs")
            failed = True
        for name, dump in zip(expected, got):
            try:
                ours = DtsNormalize.normalize(dump, escaped=False)
            except ValueError as error:
                ours = [f"unreadable: {error}"]
            theirs = dtc_lines(os.path.join(args.fixtures, name))
            if ours != theirs or not theirs:
                failed = True
                print(f"{name}: dumpfdt and dtc differ")
                for line in difflib.unified_diff(theirs, ours, "dtc", "dumpfdt", lineterm=""):
                    print(line)
            else:
                print(f"{name}: {len(ours)} lines agree")
        if failed:
            print(f"zelhost status {run.returncode}\n--- transcript\n{text}\n--- serial\n{log}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
