#!/usr/bin/env python3
"""Runs the shell's network commands on zelhost, on its real clock, against
real peers: ping answered by the peer, and tftp downloads from a real TFTP
server, each file compared with the server's copy.

    RunNetworkCommandsCase.py MODE ZELHOST SHELL

  slirp   the server is slirp's own (--nic slirp,tftp=DIR, restricted mode),
          the gateway 10.0.2.2.
  tftpd   the server is tftpd-hpa on 10.9.0.1, the Linux side of the TAP
          device zt0 in a network namespace the script makes for itself
          (root only). While the largest file comes, a stranger on the
          server's address but another port answers each of the machine's
          ACKs with a DATA packet of its own: the machine must send it an
          ERROR (unknown transfer id) and keep the stranger's bytes out of
          the file. A second server of the script's own on port 6969 lies
          about sizes or grants blocks larger than asked (HostileServer):
          each such download must fail and leave no file, the larger
          blocks refused with ERROR 8; its honest file comes between
          packets under four bytes, which must be ignored.
  dnsmasq the same TAP link with dnsmasq's TFTP server instead.

ping sends three echo requests to the server's address, all answered; on
the TAP link also 4000 bytes (fragments both ways) and one to an address
nobody has, which times out, and one from the machine's address (-s).

Files of 0, 511, 512 and 513 bytes, and files of more than 65,535 blocks of
512 and of 8 bytes so that the block number rolls over, come with the block
sizes the server takes; a missing file must fail with the server's error and
leave no file. Every file written must be byte-identical to the server's.

On the TAP link Linux checks ifconfig's work from its side: it pings the
static address the script sets, and must be answered by the machine's MAC.
With dnsmasq the script then switches eth0 to dhcp: dnsmasq's lease file
must hold the machine's MAC with the address "ifconfig -l" shows, and Linux's
ping to that address must be answered too.

Exit 77 (skipped) with the reason where the server or the namespace cannot
be had.
"""
import ipaddress
import os
import pathlib
import random
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
TAP = "zt0"
ROLLOVER_SIZE = 65_536 * 512 + 100  # block 65,536 goes out as block 0
SMALL_ROLLOVER_SIZE = 65_536 * 8 + 100  # the same in blocks of 8 bytes
GUEST_MAC = "02:5a:45:4c:00:01"  # card 0's
LEASES = ("10.9.0.50", "10.9.0.59")  # dnsmasq's DHCP range
STRANGER_PORT = 4444
HOSTILE_PORT = 6969
PROMPT = "FS0:\\> "  # ends a command's output in the transcript
CLIENT_PORT = 4069

NETWORKS = {
    "slirp": {"guest": "10.0.2.15", "server": "10.0.2.2"},
    "tftpd": {"guest": "10.9.0.2", "server": "10.9.0.1"},
    "dnsmasq": {"guest": "10.9.0.2", "server": "10.9.0.1"},
}


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def make_files(folder):
    """The server's files: name -> size."""
    sizes = {"empty.bin": 0, "b511.bin": 511, "b512.bin": 512, "b513.bin": 513, "large.bin": ROLLOVER_SIZE,
             "large8.bin": SMALL_ROLLOVER_SIZE, "short-packets.bin": 1300}
    generator = random.Random(20)
    for name, size in sizes.items():
        (folder / name).write_bytes(generator.randbytes(size))
    return sizes


def downloads(mode):
    """(tftp arguments, remote name, local name) of each download."""
    small = ["empty.bin", "b511.bin", "b512.bin", "b513.bin"]
    on_tap = mode != "slirp"
    block_sizes = [8, 512, 1468, 65464]
    wanted = [([], name, name) for name in small]
    wanted += [(["-s", str(size)], "b513.bin", f"s{size}.bin") for size in block_sizes]
    large_options = ["-l", str(CLIENT_PORT)] if mode == "tftpd" else []
    wanted.append((large_options, "large.bin", "large.bin"))
    wanted.append((["-s", "1468", "-t", "2"], "large.bin", "large1468.bin"))
    wanted.append((["-s", "8"], "large8.bin", "large8.bin"))
    if on_tap:
        wanted.append((["-s", "65464"], "large.bin", "large65464.bin"))  # up to 45 fragments a block
    if mode == "tftpd":
        wanted.append((["-r", str(HOSTILE_PORT)], "short-packets.bin", "short-packets.bin"))
    return wanted


def refused(mode):
    """(tftp arguments, remote name) of each download that must fail and
    leave no file."""
    hostile = ["-r", str(HOSTILE_PORT)]
    lies = [(hostile + (["-s", "1468"] if name == HostileServer.LARGER_BLOCKS else []), name)
            for name in HostileServer.LIES]
    return [([], "missing.bin")] + (lies if mode == "tftpd" else [])


def pings(mode):
    """(ping command, lines its output must hold) of each ping."""
    server = NETWORKS[mode]["server"]
    answered = [(f"ping -n 3 {server}", ["3 packets transmitted, 3 received, 0% packet loss"])]
    if mode == "slirp":
        return answered
    return answered + [
        (f"ping -n 2 -l 4000 {server}", [f"4000 bytes from {server} : icmp_seq=2",
                                         "2 packets transmitted, 2 received, 0% packet loss"]),
        # From the station address given. The first echo of a run is the one
        # whose reply can come before the send has returned.
        (f"ping -n 3 -s {NETWORKS[mode]['guest']} {server}",
         ["3 packets transmitted, 3 received, 0% packet loss"]),
        ("ping -n 1 10.9.0.77", ["Echo request sequence 1 timeout.",
                                 "1 packets transmitted, 0 received, 100% packet loss"]),
    ]


def script(mode, wanted):
    network = NETWORKS[mode]
    server = network["server"]
    mask = "255.255.255.0"
    lines = ["fs0:", "connect -r", f"ifconfig -s eth0 static {network['guest']} {mask} {server}"]
    lines += [command for command, _ in pings(mode)]
    for options, remote, local in wanted:
        lines.append(" ".join(["tftp", *options, server, remote, local]))
        lines.append("echo %lasterror%")
    for options, remote in refused(mode):
        lines += [" ".join(["tftp", *options, server, remote]), "echo %lasterror%"]
    if mode == "dnsmasq":
        # The ping after the lease keeps the machine busy on the link while
        # Linux pings the leased address.
        lines += ["ifconfig -s eth0 dhcp", "stall 3000000", "ifconfig -l eth0", f"ping -n 5 {server}"]
    lines.append("reset -s")
    return "\r\n".join(lines) + "\r\n"


class Stranger(threading.Thread):
    """Answers every ACK the machine sends with a DATA packet from a port
    that is not the server's, and counts the ERRORs that come back."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.server = server
        self.sent = 0
        self.errors = []
        self.stop = threading.Event()

    def run(self):
        wire = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
        wire.bind((TAP, 0))
        wire.settimeout(0.1)
        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        stranger.bind((self.server, STRANGER_PORT))
        stranger.setblocking(False)
        while not self.stop.is_set():
            try:
                frame = wire.recv(2048)
            except socket.timeout:
                frame = b""
            block = self.ack_block(frame)
            if block is not None:
                data = struct.pack("!HH", 3, (block + 1) & 0xFFFF) + b"\xee" * 512
                stranger.sendto(data, (NETWORKS["tftpd"]["guest"], CLIENT_PORT))
                self.sent += 1
            try:
                while True:
                    packet = stranger.recv(2048)
                    self.errors.append(packet)
            except BlockingIOError:
                pass
        wire.close()
        stranger.close()

    @staticmethod
    def ack_block(frame):
        # Ethernet, IPv4 without options from the guest's client port, UDP, TFTP ACK.
        if len(frame) < 14 + 20 + 8 + 4 or frame[14] != 0x45 or frame[23] != 17:
            return None
        source_port = struct.unpack("!H", frame[34:36])[0]
        opcode, block = struct.unpack("!HH", frame[42:46])
        if source_port != CLIENT_PORT or opcode != 4:
            return None
        return block


class LinuxPinger(threading.Thread):
    """Linux's own echo requests to the machine, every 0.2 s to each of its
    addresses not yet answered: the static one from the start, the leased
    one once dnsmasq's lease file gives the machine's MAC an address."""

    IDENT = 0x5A4C

    def __init__(self, static, leases):
        super().__init__(daemon=True)
        self.targets = [static]
        self.leases = leases
        self.answered = {}  # address: the MAC Linux learned for it
        self.stop = threading.Event()

    def run(self):
        with socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP) as wire:
            sequence = 0
            while not self.stop.is_set():
                leased = leased_address(self.leases)
                if leased is not None and leased not in self.targets:
                    self.targets.append(leased)
                sequence = (sequence + 1) & 0xFFFF
                for target in self.targets:
                    if target not in self.answered:
                        wire.sendto(echo_request(self.IDENT, sequence), (target, 0))
                self.collect(wire, time.monotonic() + 0.2)

    def collect(self, wire, deadline):
        while (left := deadline - time.monotonic()) > 0:
            if not select.select([wire], [], [], left)[0]:
                return
            packet, (sender, _) = wire.recvfrom(2048)
            header = (packet[0] & 0x0F) * 4
            if len(packet) >= header + 8 and packet[header] == 0 and \
                    struct.unpack("!H", packet[header + 4:header + 6])[0] == self.IDENT:
                neighbour = subprocess.run(["ip", "neigh", "show", sender], capture_output=True, text=True).stdout
                self.answered[sender] = neighbour.partition(" lladdr ")[2].split(" ")[0]


def echo_request(ident, sequence):
    body = bytes(range(56))
    header = struct.pack("!BBHHH", 8, 0, 0, ident, sequence)
    data = header + body
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return header[:2] + struct.pack("!H", ~total & 0xFFFF) + header[4:] + body


def leased_address(leases):
    """The address dnsmasq's lease file gives the machine's MAC, or None."""
    if leases is None or not leases.exists():
        return None
    for line in leases.read_text().splitlines():
        fields = line.split()
        if len(fields) > 2 and fields[1].lower() == GUEST_MAC:
            return fields[2]
    return None


def check_linux_side(mode, pinger, shown):
    """Linux's view of what ifconfig set: its pings answered by the
    machine's MAC, and with dnsmasq the lease of the address ifconfig shows."""
    failures = []
    print(f"Linux's pings answered: {pinger.answered}")
    static = NETWORKS[mode]["guest"]
    if pinger.answered.get(static) != GUEST_MAC:
        failures.append(f"Linux's ping to the static address {static} was not answered by {GUEST_MAC}")
    if mode != "dnsmasq":
        return failures
    listing = shown.partition("ifconfig -l eth0")[2].partition(PROMPT)[0]
    print(f"ifconfig -l eth0 after dhcp:{listing.rstrip()}")
    shown_address = re.search(r"ipv4 address : (\S+)", listing)
    shown_mac = re.search(r"mac addr\s+: (\S+)", listing)
    leased = leased_address(pinger.leases)
    print(f"dnsmasq's lease file:\n{pinger.leases.read_text() if pinger.leases.exists() else ''}")
    if shown_mac is None or shown_mac.group(1).lower() != GUEST_MAC:
        failures.append(f"ifconfig -l did not show the MAC {GUEST_MAC}")
    if shown_address is None or leased is None or shown_address.group(1) != leased:
        failures.append(f"the lease file's address for {GUEST_MAC} ({leased}) is not the one ifconfig -l shows")
    elif not ipaddress.ip_address(LEASES[0]) <= ipaddress.ip_address(leased) <= ipaddress.ip_address(LEASES[1]):
        failures.append(f"the lease {leased} is outside dnsmasq's range")
    elif pinger.answered.get(leased) != GUEST_MAC:
        failures.append(f"Linux's ping to the leased address {leased} was not answered by {GUEST_MAC}")
    return failures


def zelhost_command(zelhost, volume, shell, keys, transcript, nic):
    """A headless run on the real clock of the Shell image copied to the
    volume's root, with the network drivers built beside zelhost."""
    command = [zelhost, "--headless", "--volume", str(volume), "--boot", str(volume / pathlib.Path(shell).name),
               "--keys", str(keys), "--transcript", str(transcript), "--nic", nic]
    images = pathlib.Path(zelhost).resolve().parent / "images"
    for driver in ["ManagedNetworkDxe", "ArpDxe", "Tessary", "Udp4Dxe", "Dhcp4Dxe", "Mtftp4Dxe"]:
        command += ["--driver", str(images / f"{driver}.efi")]
    return command + ["--", "-noversion", "-delay", "0"]


def run_machine(zelhost, shell, work, nic):
    transcript = work / "transcript"
    keys = work / "keys"
    keys.write_text("")
    command = zelhost_command(zelhost, work / "volume", shell, keys, transcript, nic)
    started = time.monotonic()
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    print(f"zelhost ended with {run.returncode} after {time.monotonic() - started:.1f} s")
    shown = transcript.read_text(errors="replace") if transcript.exists() else ""
    return run, shown


def check(mode, files, server_folder, volume, wanted, shown):
    failures = []
    for command, lines in pings(mode):
        answer = shown.partition(command)[2].partition(PROMPT)[0]
        print(f"{command}:{answer.rstrip()}")
        failures += [f"{command} did not show '{line}'" for line in lines if line not in answer]
    statuses = [line.strip() for line in shown.splitlines() if line.strip().startswith("0x")]
    failed = refused(mode)
    if len(statuses) != len(wanted) + len(failed):
        failures.append(f"expected {len(wanted) + len(failed)} statuses, saw {statuses}")
    for index, (options, remote, local) in enumerate(wanted):
        got = volume / local
        if index < len(statuses) and statuses[index] != "0x0":
            failures.append(f"tftp {' '.join(options)} {remote} ended with {statuses[index]}")
        if not got.exists():
            failures.append(f"{local} was not written")
        elif got.read_bytes() != (server_folder / remote).read_bytes():
            failures.append(f"{local} ({got.stat().st_size} bytes) differs from {remote} ({files[remote]} bytes)")
        else:
            print(f"identical: {local} ({files[remote]} bytes) by tftp {' '.join(options)}")
    for index, (options, remote) in enumerate(failed, len(wanted)):
        command = " ".join(["tftp", *options, NETWORKS[mode]["server"], remote])
        answer = shown.partition(command)[2].partition(PROMPT)[0]
        print(f"refused: tftp {' '.join(options)} {remote}: {answer.strip()}")
        if index >= len(statuses) or statuses[index] == "0x0":
            failures.append(f"tftp {' '.join(options)} {remote} did not fail")
        if (volume / remote).exists():
            failures.append(f"tftp {' '.join(options)} {remote} left a file")
        if "failed" not in answer.lower() and "unable" not in answer.lower():
            failures.append(f"tftp {' '.join(options)} {remote} did not say it failed")
    return failures


def run_case(mode, zelhost, shell, nic_for):
    work = pathlib.Path(tempfile.mkdtemp(prefix="zel-network-commands-"))
    try:
        server_folder = work / "server"
        server_folder.mkdir()
        files = make_files(server_folder)
        volume = work / "volume"
        volume.mkdir()
        shutil.copy(shell, volume)
        wanted = downloads(mode)
        (volume / "startup.nsh").write_text(script(mode, wanted))
        with nic_for(server_folder) as (nic, stranger, hostile, leases):
            pinger = None
            if mode != "slirp":
                pinger = LinuxPinger(NETWORKS[mode]["guest"], leases)
                pinger.start()
            run, shown = run_machine(zelhost, shell, work, nic)
            if pinger is not None:
                pinger.stop.set()
                pinger.join(timeout=5)
        failures = check(mode, files, server_folder, volume, wanted, shown)
        if pinger is not None:
            failures += check_linux_side(mode, pinger, shown)
        if hostile is not None:
            # The size query ends its OACK with an ERROR as a rule; the
            # download that follows must refuse its OACK too.
            errors = [error for name, error in hostile.refusals if name == HostileServer.LARGER_BLOCKS]
            print(f"the machine's answers to OACKs granting larger blocks: {errors}")
            if len(errors) != 2 or errors[1] is None or errors[1][:4] != b"\x00\x05\x00\x08":
                failures.append("the machine did not refuse blocks larger than asked with ERROR 8")
        if stranger is not None:
            print(f"the stranger sent {stranger.sent} DATA packets and got {len(stranger.errors)} answers")
            if stranger.sent == 0:
                failures.append("the stranger saw no ACK to answer")
            if not stranger.errors or any(packet[:4] != b"\x00\x05\x00\x05" for packet in stranger.errors):
                failures.append("the stranger was not told its transfer id is unknown")
        if run.returncode != 12:  # the exit status of "reset -s"
            failures.append(f"zelhost ended with {run.returncode}")
        for failure in failures:
            print("FAILED: " + failure)
        if failures:
            print("transcript:\n" + shown[-6000:])
            print(run.stdout.decode("utf-8", "replace")[-2000:])
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


class HostileServer(threading.Thread):
    """A TFTP server that lies: for each name in LIES its option
    acknowledgement announces a size other than what it sends, or one the
    machine must refuse. Any other file of the folder comes as it is, but
    each DATA packet follows two packets too short to be TFTP."""

    LIES = {  # name: (announced tsize, bytes sent)
        "more-than-announced.bin": (b"600", 1000),
        "less-than-announced.bin": (b"1000", 600),
        "tsize-past-64-bits.bin": (b"18446744073709551616", 600),
        "tsize-not-decimal.bin": (b"0x258", 600),
        "tsize-too-large-to-hold.bin": (b"1099511627776", 600),
        "blksize-larger-than-asked.bin": (b"600", 600),
    }
    # The machine asks for blocks of 1468 and is granted more than that.
    LARGER_BLOCKS = "blksize-larger-than-asked.bin"

    def __init__(self, server, folder):
        super().__init__(daemon=True)
        self.folder = folder
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.listener.bind((server, HOSTILE_PORT))
        self.listener.settimeout(0.2)
        self.server = server
        self.stop = threading.Event()
        self.refusals = []  # (name, the machine's ERROR packet or None) of each OACK not taken
        self.last_error = None

    def run(self):
        while not self.stop.is_set():
            try:
                request, client = self.listener.recvfrom(2048)
            except socket.timeout:
                continue
            fields = request[2:].split(b"\0")
            if request[:2] != b"\0\1" or len(fields) < 2:
                continue
            name = fields[0].decode("ascii", "replace")
            options = dict(zip(fields[2:-1:2], fields[3::2]))
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as transfer:
                transfer.bind((self.server, 0))
                transfer.settimeout(1)
                self.serve(transfer, client, name, options)
        self.listener.close()

    def serve(self, transfer, client, name, options):
        if name in self.LIES:
            announced, count = self.LIES[name]
            payload = bytes(range(256)) * (count // 256 + 1)
            payload = payload[:count]
            short = False
        elif (self.folder / name).is_file():
            payload = (self.folder / name).read_bytes()
            announced = str(len(payload)).encode()
            short = True
        else:
            transfer.sendto(b"\0\5\0\1no such file\0", client)
            return
        block_size = 512
        if options:
            answer = b"\0\6"
            if b"tsize" in options:
                answer += b"tsize\0" + announced + b"\0"
            if b"blksize" in options:
                block_size = int(options[b"blksize"]) + (1 if name == self.LARGER_BLOCKS else 0)
                answer += b"blksize\0" + str(block_size).encode() + b"\0"
            if not self.exchange(transfer, client, answer, 0):
                self.refusals.append((name, self.last_error))
                return
        blocks = [payload[at:at + block_size] for at in range(0, len(payload) + 1, block_size)]
        for number, data in enumerate(blocks, 1):
            if short:
                transfer.sendto(b"\0\3\0", client)
                transfer.sendto(b"\0\3", client)
            if not self.exchange(transfer, client, struct.pack("!HH", 3, number & 0xFFFF) + data, number):
                return

    def exchange(self, transfer, client, packet, block):
        """Sends packet until the client acknowledges block; False when it
        ends the transfer with an error (kept in last_error) or stops
        answering."""
        self.last_error = None
        for _ in range(5):
            transfer.sendto(packet, client)
            try:
                while True:
                    answer, source = transfer.recvfrom(2048)
                    if source != client or len(answer) < 4:
                        continue
                    opcode, number = struct.unpack("!HH", answer[:4])
                    if opcode == 5:
                        self.last_error = answer
                        return False
                    if opcode == 4 and number == block & 0xFFFF:
                        return True
            except socket.timeout:
                continue
        return False


class SlirpServer:
    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        return f"slirp,tftp={self.folder}", None, None, None

    def __exit__(self, *error):
        return False


class TftpdServer:
    """tftpd-hpa in the foreground on the TAP device's Linux side."""

    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        server = NETWORKS["tftpd"]["server"]
        self.daemon = subprocess.Popen(["in.tftpd", "-L", "-s", "-a", f"{server}:69", "-B", "65464", "-u", "root",
                                        str(self.folder)])
        time.sleep(0.3)
        self.stranger = Stranger(server)
        self.stranger.start()
        self.hostile = HostileServer(server, self.folder)
        self.hostile.start()
        return f"tap:{TAP}", self.stranger, self.hostile, None

    def __exit__(self, *error):
        for helper in (self.stranger, self.hostile):
            helper.stop.set()
            helper.join(timeout=5)
        self.daemon.terminate()
        self.daemon.wait(timeout=5)
        return False


class DnsmasqServer:
    """dnsmasq's TFTP and DHCP servers (no DNS) in the foreground on the TAP
    device's Linux side, its leases in a file beside the served folder."""

    def __init__(self, folder):
        self.folder = folder
        self.leases = folder.parent / "dnsmasq.leases"

    def __enter__(self):
        server = NETWORKS["dnsmasq"]["server"]
        self.daemon = subprocess.Popen(["dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--port=0",
                                        "--pid-file=", "--user=root", "--bind-interfaces", f"--interface={TAP}",
                                        f"--listen-address={server}", "--enable-tftp", f"--tftp-root={self.folder}",
                                        "--no-ping", f"--dhcp-range={LEASES[0]},{LEASES[1]},255.255.255.0,1h",
                                        f"--dhcp-leasefile={self.leases}"])
        time.sleep(0.3)
        return f"tap:{TAP}", None, None, self.leases

    def __exit__(self, *error):
        self.daemon.terminate()
        self.daemon.wait(timeout=5)
        return False


SERVERS = {"tftpd": (TftpdServer, "in.tftpd"), "dnsmasq": (DnsmasqServer, "dnsmasq")}


def inside(mode, zelhost, shell):
    try:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "tuntap", "add", "dev", TAP, "mode", "tap"], check=True)
        subprocess.run(["ip", "addr", "add", f"{NETWORKS[mode]['server']}/24", "dev", TAP], check=True)
        subprocess.run(["ip", "link", "set", TAP, "up"], check=True)
    except (subprocess.CalledProcessError, FileNotFoundError) as error:
        skip(f"cannot make the TAP device: {error}")
    return run_case(mode, zelhost, shell, SERVERS[mode][0])


def main():
    mode, zelhost, shell = sys.argv[1], sys.argv[2], sys.argv[3]
    if mode == "slirp":
        sys.exit(run_case(mode, zelhost, shell, SlirpServer))
    if len(sys.argv) > 4 and sys.argv[4] == "--inside":
        sys.exit(inside(mode, zelhost, shell))
    if os.geteuid() != 0:
        skip("needs root to make a network namespace and a TAP device")
    if shutil.which(SERVERS[mode][1]) is None or shutil.which("ip") is None:
        skip(f"needs {SERVERS[mode][1]} and ip")
    if not os.path.exists("/dev/net/tun"):
        skip("no /dev/net/tun")
    if subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        skip("cannot make a network namespace here")
    result = subprocess.run(["unshare", "--net", sys.executable, __file__, mode, zelhost, shell, "--inside"],
                            timeout=900)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
