"""What the shell runs against Linux's iSCSI target share: tgtd on a control
port of its own, the card's stored iSCSI settings, and zelhost's command line.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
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
DRIVERS = ["HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Tcp4Dxe", "ScsiBusDxe", "ScsiDiskDxe",
           "Quorrel"]
TOOLS = ["tgtd", "tgtadm", "mcopy", "mkfs.fat", "fsck.fat"]
# A TAP link lives in a network namespace of the run's own, where dnsmasq
# hands out the initiator's address and the root path of LINUX's target.
TAP = "zt1"
LINUX = "10.9.0.1"
TAP_TOOLS = ["dnsmasq", "ip", "unshare"]


def run(command, **options):
    environment = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment,
                          timeout=120, check=False, **options)


def missing_tools(tools):
    return [tool for tool in tools if shutil.which(tool) is None]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def session_settings(mode):
    """ISCSI_SESSION_CONFIG_NVDATA, 259 bytes: static, or all from DHCP."""
    isid = bytes([0x00, 0x5A, 0x45, 0x4C, 0x00, 0x01])
    if mode == "dhcp":
        data = struct.pack("<BB4s4s4sB224s4sH8s6s", 1, 1, bytes(4), bytes(4), bytes(4), 1, bytes(224), bytes(4), 0,
                           bytes(8), isid)
    else:
        name = TARGET.encode().ljust(224, b"\0")
        lun = bytes([0, 1, 0, 0, 0, 0, 0, 0])  # LUN 1: tgt keeps 0 for its controller
        data = struct.pack("<BB4s4s4sB224s4sH8s6s", 1, 0, bytes([10, 0, 2, 15]), bytes([255, 255, 255, 0]),
                           bytes([10, 0, 2, 2]), 0, name, bytes([10, 0, 2, 100]), 3260, lun, isid)
    assert len(data) == 259
    return data


def settings_script(mode):
    """The shell lines that store the card's iSCSI settings and shut down."""
    return (f"setvar I_NAME -guid {NAME_GUID} -bs -nv ={(INITIATOR + chr(0)).encode().hex()}\n"
            f"setvar {CARD} -guid {NAME_GUID} -bs -nv ={session_settings(mode).hex()}\n"
            f"setvar {CARD} -guid {CHAP_GUID} -bs -nv ={bytes(289).hex()}\n"
            "reset -s\n")


def make_tap():
    """The TAP link, inside the run's namespace."""
    for command in (["ip", "link", "set", "lo", "up"], ["ip", "tuntap", "add", "dev", TAP, "mode", "tap"],
                    ["ip", "addr", "add", f"{LINUX}/24", "dev", TAP], ["ip", "link", "set", TAP, "up"]):
        if run(command).returncode != 0:
            return False
    return True


def rerun_in_namespace(script, mode, *arguments):
    """Runs the script again in a network namespace of its own, as MODE-inside."""
    return subprocess.run(["unshare", "--net", sys.executable, script, f"{mode}-inside", *arguments],
                          check=False).returncode


def start_dnsmasq(work):
    root_path = f"iscsi:{LINUX}::3260:1:{TARGET}"
    return subprocess.Popen(["dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--port=0", f"--interface={TAP}",
                             "--bind-interfaces", "--dhcp-range=10.9.0.50,10.9.0.60,255.255.255.0,1h",
                             f"--dhcp-option=3,{LINUX}", f"--dhcp-option=17,{root_path}",
                             f"--dhcp-leasefile={os.path.join(work, 'leases')}",
                             f"--pid-file={os.path.join(work, 'dnsmasq.pid')}"],
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "dnsmasq.log"), "wb"))


def driver_options(zelhost, extra_drivers=()):
    images = os.path.join(os.path.dirname(os.path.abspath(zelhost)), "images")
    options = []
    for driver in DRIVERS + list(extra_drivers):
        options += ["--driver", os.path.join(images, driver + ".efi")]
    return options


class Tgtd:
    """tgtd serving one FAT image as LUN 1 of TARGET; it can be killed and
    started again on the same portal with the same target."""

    def __init__(self, work, image, address):
        self.port = 3260 if address != "127.0.0.1" else free_port()
        self.address = address
        self.image = image
        self.control = 100 + os.getpid() % 800
        self.log_path = os.path.join(work, "tgtd.log")
        self.process = None
        self.start()

    def start(self):
        # Each start appends to one log, so a restart keeps the first run's.
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(["tgtd", "-f", "-C", str(self.control), "--iscsi",
                                             f"portal={self.address}:{self.port}"], stdout=log, stderr=log)
        for _ in range(100):
            if self.admin("--op show --mode sys").returncode == 0:
                break
            time.sleep(0.05)
        # Another tgtd on the same control port would take the commands.
        if self.process.poll() is not None:
            raise RuntimeError(f"tgtd ended at its start with {self.process.returncode}")
        for arguments in (f"--op new --mode target --tid 1 -T {TARGET}",
                          f"--op new --mode logicalunit --tid 1 --lun 1 -b {self.image}",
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


def zelhost_command(zelhost, shell_image, work, script, extra, transcript):
    """Puts the shell and its startup script on the boot volume; returns the
    command line that runs them with the given machine options."""
    volume = os.path.join(work, "volume")
    shutil.copy(shell_image, os.path.join(volume, "Shell.efi"))
    with open(os.path.join(volume, "startup.nsh"), "w", encoding="utf-8") as handle:
        handle.write(script)
    return [zelhost, "--headless", "--vars", os.path.join(work, "vars"), "--volume", volume, "--boot",
            os.path.join(volume, "Shell.efi"), "--transcript", transcript, "--serial", os.path.join(work, "serial"),
            *extra, "--", "-nomap", "-noversion", "-delay", "0"]


def shell(zelhost, shell_image, work, script, extra):
    transcript = os.path.join(work, "transcript")
    done = run(zelhost_command(zelhost, shell_image, work, script, extra, transcript))
    with open(transcript, encoding="utf-8", errors="replace") as handle:
        return done.returncode, handle.read().replace("\r\n", "\n")


def print_logs(work, names):
    for name in names:
        path = os.path.join(work, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as handle:
                print(f"{name}:\n{handle.read()}")
