"""Linux's side of the DHCP-over-VLAN TAP case. The kernel here may have no
802.1Q links, so a packet socket on the TAP device serves DHCP (RFC 2131)
on VLAN 10 as 10.9.10.1: it offers and acknowledges 10.9.10.50/24 with
itself as router to any tagged DISCOVER or REQUEST. Once the test marks
"resolved" with the address it took, Linux sends tagged echo requests to
it; tcpdump must show the exchange and the answers tagged with VLAN 10 and
priority 3.
"""
import socket
import struct
import threading

from LinkFrames import ipv4_packet, link_mac
from VlanPeerChecks import IDENT, LINUX, VLAN, send_echoes, tagged

LEASE = "10.9.10.50"
GUEST_MAC = "02:5a:45:4c:00:01"
MAGIC = b"\x63\x82\x53\x63"
OFFER, ACK = 2, 5
ANSWERS = {1: OFFER, 3: ACK}  # DISCOVER, REQUEST
SOL_PACKET, PACKET_AUXDATA, TP_STATUS_VLAN_VALID = 263, 8, 0x10
AUXDATA_SIZE = 20  # struct tpacket_auxdata


def options(data):
    """The DHCP options after the magic cookie, as a dict (bounded by data)."""
    found = {}
    at = 0
    while at < len(data) and data[at] != 255:
        if data[at] == 0:
            at += 1
            continue
        if at + 1 >= len(data) or at + 2 + data[at + 1] > len(data):
            break
        found[data[at]] = data[at + 2:at + 2 + data[at + 1]]
        at += 2 + data[at + 1]
    return found


def answer(request, kind):
    server = socket.inet_aton(LINUX)
    mask = socket.inet_aton("255.255.255.0")
    reply = struct.pack("!BBBB", 2, 1, 6, 0) + request[4:12] + bytes(4) + socket.inet_aton(LEASE) + server + \
        bytes(4) + request[28:44] + bytes(192) + MAGIC
    reply += bytes([53, 1, kind, 54, 4]) + server + bytes([51, 4]) + struct.pack("!I", 3600)
    reply += bytes([1, 4]) + mask + bytes([3, 4]) + server + b"\xff"
    udp = struct.pack("!HHHH", 67, 68, 8 + len(reply), 0) + reply  # no UDP checksum (RFC 768 allows it)
    return ipv4_packet(LINUX, "255.255.255.255", 17, udp)


class VlanDhcpServer(threading.Thread):
    def __init__(self, tap):
        super().__init__(daemon=True)
        self.mac = link_mac(tap)
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
        self.sock.bind((tap, 0))
        self.sock.setsockopt(SOL_PACKET, PACKET_AUXDATA, 1)
        self.sock.settimeout(0.1)
        self.stop = threading.Event()
        self.answered = []

    def receive(self):
        """(VLAN id or None, ethertype, payload) of the next frame from the
        link. The kernel takes a received frame's tag out of the frame and
        hands it over beside it (PACKET_AUXDATA)."""
        frame, ancillary, _, address = self.sock.recvmsg(2048, socket.CMSG_SPACE(AUXDATA_SIZE))
        if address[2] == socket.PACKET_OUTGOING or len(frame) < 14:
            return None, 0, b""
        if frame[12:14] == b"\x81\x00" and len(frame) >= 18:
            return struct.unpack("!H", frame[14:16])[0] & 0x0FFF, struct.unpack("!H", frame[16:18])[0], frame[18:]
        vlan = None
        for level, kind, data in ancillary:
            if level == SOL_PACKET and kind == PACKET_AUXDATA and len(data) >= AUXDATA_SIZE:
                status, _, _, _, _, tci = struct.unpack("=IIIHHH", data[:18])
                vlan = tci & 0x0FFF if status & TP_STATUS_VLAN_VALID else None
        return vlan, struct.unpack("!H", frame[12:14])[0], frame[14:]

    def run(self):
        while not self.stop.is_set():
            try:
                vlan, ethertype, ip = self.receive()
            except socket.timeout:
                continue
            # IPv4 without options on VLAN 10, UDP to port 67, BOOTP.
            if vlan != VLAN or ethertype != 0x0800 or len(ip) < 20 + 8 + 240:
                continue
            if ip[0] != 0x45 or ip[9] != 17 or ip[22:24] != b"\x00\x43":
                continue
            bootp = ip[28:]
            kind = options(bootp[240:]).get(53, b"\0")[0] if bootp[236:240] == MAGIC else 0
            if bootp[0] == 1 and kind in ANSWERS:
                self.sock.send(tagged(b"\xff" * 6, self.mac, 0x0800, answer(bootp, ANSWERS[kind])))
                self.answered.append(kind)

    def close(self):
        self.stop.set()
        self.join(timeout=5)
        self.sock.close()


def check_vlan_dhcp(tap, marks, server, failures):
    """Returns the tcpdump lines that must appear."""
    leased = (marks / "resolved").read_text().strip()
    print(f"the machine's address on VLAN 10: {leased}; DHCP messages answered: {server.answered}")
    if server.answered[:2] != [1, 3]:
        failures.append(f"the machine's DHCP exchange on VLAN 10 was {server.answered}, not a DISCOVER and a REQUEST")
    with socket.socket(socket.AF_PACKET, socket.SOCK_RAW) as sock:
        sock.bind((tap, 0))
        send_echoes(sock, server.mac, 31, LEASE)
    return [f"vlan {VLAN}, p 3, ethertype IPv4 (0x0800), 0.0.0.0.68 > 255.255.255.255.67: BOOTP/DHCP, Request from "
            f"{GUEST_MAC}",
            f"vlan {VLAN}, p 3, ethertype IPv4 (0x0800), {LEASE} > {LINUX}: ICMP echo reply, id {IDENT}, seq 31"]
