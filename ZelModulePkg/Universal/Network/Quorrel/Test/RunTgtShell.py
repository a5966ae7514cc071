#!/usr/bin/env python3
"""The shell on zelhost reads and writes a FAT volume on Linux's iSCSI target.

    RunTgtShell.py slirp|dhcp ZELHOST SHELL_IMAGE

tgtd serves a FAT image that mtools made. A first run of the shell stores the
card's iSCSI settings with setvar and shuts the machine down; the second,
with the network, SCSI and iSCSI drivers, lists the volume with ls, shows a
file with type, and copies a file each way with cp. Afterwards mdir, mtype
and fsck.fat -n on the backing image must agree.

  slirp  tgtd listens on 127.0.0.1 at a port of its own; the slirp card
         reaches it as 10.0.2.100:3260 through a forward; the settings are
         static.
  dhcp   in a network namespace of the run's own, tgtd listens on the Linux
         side of the TAP device zt1 and dnsmasq hands out the initiator's
         address and the root path iscsi:10.9.0.1::3260:1:NAME; the settings
         only say that both come from DHCP.

Needs root and the tgt package (and dnsmasq for dhcp); ends with 77 (skipped)
otherwise.
"""

import os
import subprocess
import sys
import tempfile

from TgtShellSupport import (LINUX, SHUT_DOWN, SKIPPED, TAP, TAP_TOOLS, TARGET, TOOLS, Tgtd, driver_options,
                             make_tap, missing_tools, print_logs, rerun_in_namespace, run, settings_script, shell,
                             start_dnsmasq)

HELLO = "typed from an iSCSI disk\r\n"
UP = "copied up from the boot volume\r\n"


def main():
    mode, zelhost, shell_image = sys.argv[1], sys.argv[2], sys.argv[3]
    if os.geteuid() != 0:
        print("skipped: tgtd needs root")
        return SKIPPED
    missing = missing_tools(TOOLS + (TAP_TOOLS if mode == "dhcp" else []))
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return SKIPPED
    if mode == "dhcp":
        # Everything of this mode runs in a network namespace of its own.
        return rerun_in_namespace(__file__, mode, zelhost, shell_image)
    return session(mode.removesuffix("-inside"), zelhost, shell_image)


def session(mode, zelhost, shell_image):
    if mode == "dhcp" and not make_tap():
        print("skipped: cannot make the TAP device")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="zel-tgt-shell-") as work:
        os.mkdir(os.path.join(work, "volume"))
        with open(os.path.join(work, "volume", "up.txt"), "w", encoding="utf-8", newline="") as handle:
            handle.write(UP)
        image = os.path.join(work, "lun.img")
        hello = os.path.join(work, "hello.txt")
        with open(hello, "w", encoding="utf-8", newline="") as handle:
            handle.write(HELLO)
        for command in (["truncate", "-s", "16M", image], ["mkfs.fat", "-F", "16", "-n", "ZELISCSI", image],
                        ["mcopy", "-i", image, hello, "::HELLO.TXT"]):
            made = run(command)
            if made.returncode != 0:
                print(f"{' '.join(command)}: {made.stdout.decode()}")
                return 1
        target = Tgtd(work, image, LINUX if mode == "dhcp" else "127.0.0.1")
        dnsmasq = start_dnsmasq(work) if mode == "dhcp" else None
        wire = subprocess.Popen(["tcpdump", "-l", "-n", "-vv", "-i", TAP, "udp port 67 or udp port 68"],
                                stdout=open(os.path.join(work, "wire.txt"), "wb"),
                                stderr=subprocess.DEVNULL) if mode == "dhcp" else None
        try:
            status, first = shell(zelhost, shell_image, work, settings_script(mode), [])
            if status != SHUT_DOWN:
                print(f"storing the settings ended with {status}:\n{first}")
                return 1
            machine = ["--nic", f"tap:{TAP}"] if mode == "dhcp" else ["--nic", f"slirp,forward=3260:{target.port}"]
            machine += driver_options(zelhost, ["Udp4Dxe", "Dhcp4Dxe"] if mode == "dhcp" else [])
            # One connect puts the session, the SCSI bus and the file system
            # up together.
            script = ("connect -r\n"
                      "map -r\n"
                      "ls fs2:\\\n"
                      "type fs2:\\HELLO.TXT\n"
                      "cp fs0:\\up.txt fs2:\\UP.TXT\n"
                      "cp fs2:\\HELLO.TXT fs0:\\down.txt\n"
                      "reset -s\n")
            status, second = shell(zelhost, shell_image, work, script, machine)
        finally:
            target.stop()
            for helper in (dnsmasq, wire):
                if helper is not None:
                    helper.terminate()
                    helper.wait()
        print(second)
        failures = []
        if status != SHUT_DOWN:
            failures.append(f"the shell run ended with {status}")
        # The boot volume and the drivers' folder come first; the iSCSI
        # volume is the third.
        for text in ("/iSCSI(" + TARGET + ",0x1,", "HELLO.TXT", HELLO.strip()):
            if text not in second:
                failures.append(f"the transcript lacks {text!r}")
        down = os.path.join(work, "volume", "down.txt")
        if not os.path.exists(down):
            failures.append("down.txt was not copied")
        else:
            with open(down, encoding="utf-8", newline="") as handle:
                if handle.read() != HELLO:
                    failures.append("down.txt differs from HELLO.TXT")
        listing = run(["mdir", "-i", image, "::"]).stdout.decode()
        print(listing)
        if "UP       TXT" not in listing or "HELLO    TXT" not in listing:
            failures.append("mdir does not list both files")
        if run(["mtype", "-i", image, "::UP.TXT"]).stdout.decode() != UP:
            failures.append("mtype shows another UP.TXT")
        if mode == "dhcp":
            with open(os.path.join(work, "dnsmasq.log"), encoding="utf-8", errors="replace") as handle:
                if "DHCPACK(zt1) 10.9.0." not in handle.read():
                    failures.append("dnsmasq gave no lease")
        checked = run(["fsck.fat", "-n", image])
        print(checked.stdout.decode())
        if checked.returncode != 0:
            failures.append("fsck.fat found faults")
        if failures:
            with open(os.path.join(work, "serial"), encoding="utf-8", errors="replace") as handle:
                print(f"firmware messages:\n{handle.read()}")
            print_logs(work, ["dnsmasq.log", "tgtd.log", "wire.txt"])
        for failure in failures:
            print(f"FAILED: {failure}")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
