"""Ethernet and IPv4 frames on the TAP device for the TAP cases' Linux side:
a sniffer that keeps what the machine sends, and frames sent as they are
through a packet socket (so that Linux's own stack neither routes nor
answers them).
"""
import socket
import struct
import subprocess
import threading
import time

from Ip4PeerChecks import checksum

ETH_P_ALL = 0x0003
ROUTER_ALERT = b"\x94\x04\x00\x00"  # RFC 2113


def link_mac(tap):
    link = subprocess.run(["ip", "-o", "link", "show", tap], check=True, capture_output=True, text=True).stdout
    return bytes.fromhex(link.split("link/ether ")[1].split()[0].replace(":", ""))


def ipv4_packet(source, destination, protocol, payload, ttl=64, options=b"", ident=0x5A45):
    head_len = 20 + len(options)
    head = struct.pack("!BBHHHBBH4s4s", 0x40 | head_len // 4, 0, head_len + len(payload), ident, 0, ttl, protocol, 0,
                       socket.inet_aton(source), socket.inet_aton(destination)) + options
    return head[:10] + struct.pack("!H", checksum(head)) + head[12:] + payload


def wait_for(path, seconds):
    """Whether the mark path appeared within seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not path.exists():
        time.sleep(0.02)
    return path.exists()


def multicast_mac(group):
    address = socket.inet_aton(group)
    return b"\x01\x00\x5e" + bytes([address[1] & 0x7F]) + address[2:]


class Frame:
    """One received IPv4 frame: link addresses and the header's fields."""

    def __init__(self, at, data):
        self.at = at
        self.destination_mac = data[0:6]
        self.source_mac = data[6:12]
        packet = data[14:]
        head_len = (packet[0] & 0x0F) * 4
        self.protocol = packet[9]
        self.source = socket.inet_ntoa(packet[12:16])
        self.destination = socket.inet_ntoa(packet[16:20])
        self.header = packet[:head_len]
        self.payload = packet[head_len:struct.unpack("!H", packet[2:4])[0]]


class Wire:
    """A packet socket on the TAP device: sends frames and keeps every IPv4
    frame that comes from source_ip."""

    def __init__(self, tap, source_ip):
        self.mac = link_mac(tap)
        self.source_ip = source_ip
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.bind((tap, 0))
        self.sock.settimeout(0.1)
        self.frames = []
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            try:
                data, address = self.sock.recvfrom(70000)
            except socket.timeout:
                continue
            if address[2] == socket.PACKET_OUTGOING:
                continue
            self.on_frame(data)
            if len(data) < 34 or data[12:14] != b"\x08\x00":
                continue
            frame = Frame(time.monotonic(), data)
            if frame.source == self.source_ip:
                with self.lock:
                    self.frames.append(frame)

    def on_frame(self, data):
        """Called for each frame received; answers nothing here."""

    def send(self, destination_mac, packet, ethertype=0x0800):
        self.sock.send(destination_mac + self.mac + struct.pack("!H", ethertype) + packet)

    def since(self, start, protocol):
        with self.lock:
            return [frame for frame in self.frames if frame.at >= start and frame.protocol == protocol]

    def close(self):
        self.stop.set()
        self.thread.join(timeout=5)
        self.sock.close()
