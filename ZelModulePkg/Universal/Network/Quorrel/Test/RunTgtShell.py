#!/usr/bin/env python3
"""The shell on zelhost reads and writes a FAT volume on Linux's iSCSI target.

    RunTgtShell.py ZELHOST SHELL_IMAGE

tgtd serves a FAT image that mtools made on 127.0.0.1 at a port of its own;
zelhost's slirp card reaches it as 10.0.2.100:3260 through a forward. A first
run of the shell stores the card's iSCSI settings with setvar and shuts the
machine down; the second, with the network, SCSI and iSCSI drivers, lists the
volume with ls, shows a file with type, and copies a file each way with cp.
Afterwards mdir, mtype and fsck.fat -n on the backing image must agree.
Needs root and the tgt package; ends with 77 (skipped) otherwise.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
SHUT_DOWN = 12  # zelhost's exit status after "reset -s"
TARGET = "iqn.2026-01.org.zel:shelldisk"
INITIATOR = "iqn.2026-01.org.zel:shell"
# The variables' vendors: the initiator-name protocol for the session
# settings and the name, the configuration GUID for the CHAP settings.
NAME_GUID = "59324945-EC44-4C0D-B1CD-9DB139DF070C"
CHAP_GUID = "786EC0AC-65AE-4D1B-B137-0D110A483797"
# The first card's address as zelhost gives it, written as the variables' name.
CARD = "02-5A-45-4C-00-01"
HELLO = "typed from an iSCSI disk\r\n"
UP = "copied up from the boot volume\r\n"
DRIVERS = ["HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Tcp4Dxe", "ScsiBusDxe", "ScsiDiskDxe",
           "Quorrel"]


def run(command, **options):
    environment = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment,
                          timeout=120, check=False, **options)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def session_settings():
    """ISCSI_SESSION_CONFIG_NVDATA, 259 bytes, for a static initiator."""
    name = TARGET.encode().ljust(224, b"\0")
    lun = bytes([0, 1, 0, 0, 0, 0, 0, 0])  # LUN 1: tgt keeps 0 for its controller
    isid = bytes([0x00, 0x5A, 0x45, 0x4C, 0x00, 0x01])
    data = struct.pack("<BB4s4s4sB224s4sH8s6s", 1, 0, bytes([10, 0, 2, 15]), bytes([255, 255, 255, 0]),
                       bytes([10, 0, 2, 2]), 0, name, bytes([10, 0, 2, 100]), 3260, lun, isid)
    assert len(data) == 259
    return data


class Tgtd:
    def __init__(self, work, image):
        self.port = free_port()
        self.control = 100 + os.getpid() % 800
        log = open(os.path.join(work, "tgtd.log"), "wb")
        self.process = subprocess.Popen(["tgtd", "-f", "-C", str(self.control), "--iscsi",
                                         f"portal=127.0.0.1:{self.port}"], stdout=log, stderr=log)
        for _ in range(100):
            if self.admin("--op show --mode sys").returncode == 0:
                break
            time.sleep(0.05)
        for arguments in (f"--op new --mode target --tid 1 -T {TARGET}",
                          f"--op new --mode logicalunit --tid 1 --lun 1 -b {image}",
                          "--op bind --mode target --tid 1 -I ALL"):
            made = self.admin(arguments)
            if made.returncode != 0:
                raise RuntimeError(f"tgtadm {arguments}: {made.stdout.decode()}")

    def admin(self, arguments):
        return run(["tgtadm", "-C", str(self.control), "--lld", "iscsi", *arguments.split()])

    def stop(self):
        # tgtd ignores SIGTERM while it holds sessions; its writes are already
        # in the backing file.
        self.process.kill()
        self.process.wait()


def shell(zelhost, shell_image, work, script, extra):
    volume = os.path.join(work, "volume")
    shutil.copy(shell_image, os.path.join(volume, "Shell.efi"))
    with open(os.path.join(volume, "startup.nsh"), "w", encoding="utf-8") as handle:
        handle.write(script)
    transcript = os.path.join(work, "transcript")
    done = run([zelhost, "--headless", "--vars", os.path.join(work, "vars"), "--volume", volume, "--boot",
                os.path.join(volume, "Shell.efi"), "--transcript", transcript, "--serial", os.path.join(work, "serial"), *extra, "--", "-nomap",
                "-noversion", "-delay", "0"])
    with open(transcript, encoding="utf-8", errors="replace") as handle:
        return done.returncode, handle.read().replace("\r\n", "\n")


def main():
    zelhost, shell_image = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        print("skipped: tgtd needs root")
        return SKIPPED
    missing = [tool for tool in ("tgtd", "tgtadm", "mcopy", "mkfs.fat", "fsck.fat") if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return SKIPPED
    images = os.path.join(os.path.dirname(os.path.abspath(zelhost)), "images")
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
        target = Tgtd(work, image)
        try:
            settings = (f"setvar I_NAME -guid {NAME_GUID} -bs -nv ={(INITIATOR + chr(0)).encode().hex()}\n"
                        f"setvar {CARD} -guid {NAME_GUID} -bs -nv ={session_settings().hex()}\n"
                        f"setvar {CARD} -guid {CHAP_GUID} -bs -nv ={bytes(289).hex()}\n"
                        "reset -s\n")
            status, first = shell(zelhost, shell_image, work, settings, [])
            if status != SHUT_DOWN:
                print(f"storing the settings ended with {status}:\n{first}")
                return 1
            machine = ["--nic", f"slirp,forward=3260:{target.port}"]
            for driver in DRIVERS:
                machine += ["--driver", os.path.join(images, driver + ".efi")]
            # The session's handle appears while the first connect runs; the
            # second puts the SCSI bus and the file system on it.
            script = ("connect -r\n"
                      "connect -r\n"
                      "map -r\n"
                      "ls fs2:\\\n"
                      "type fs2:\\HELLO.TXT\n"
                      "cp fs0:\\up.txt fs2:\\UP.TXT\n"
                      "cp fs2:\\HELLO.TXT fs0:\\down.txt\n"
                      "reset -s\n")
            status, second = shell(zelhost, shell_image, work, script, machine)
        finally:
            target.stop()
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
        checked = run(["fsck.fat", "-n", image])
        print(checked.stdout.decode())
        if checked.returncode != 0:
            failures.append("fsck.fat found faults")
        if failures:
            with open(os.path.join(work, "serial"), encoding="utf-8", errors="replace") as handle:
                print(f"firmware messages:\n{handle.read()}")
        for failure in failures:
            print(f"FAILED: {failure}")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
