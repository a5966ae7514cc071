"""Linux's side of the redirect TAP case (RFC 792, RFC 1122 3.2.2.2). The
machine (10.9.0.2, gateway 10.9.0.1) sends a datagram to each of three
hosts beyond the gateway once this side is "listening", and marks "sent". This side, answering ARP for
two routers of its own making, then sends three redirects:

  10.77.0.9 to 10.9.0.3, from the gateway: honoured, the next datagram
    goes to 10.9.0.3's MAC;
  10.77.0.10 to 10.9.0.5, from 10.9.0.4, which is not the gateway: ignored;
  10.77.0.11 to 10.8.0.3, a router off the subnet: ignored;

marks "redirected", and after the test's "resent" checks the first hop of
each second datagram.
"""
import socket
import struct
import time

from Ip4PeerChecks import checksum, echo_request
from LinkFrames import Wire, ipv4_packet, wait_for

LINUX = "10.9.0.1"
GUEST = "10.9.0.2"
GUEST_MAC = bytes.fromhex("025a454c0001")
ROUTERS = {"10.9.0.3": bytes.fromhex("020000000003"), "10.9.0.5": bytes.fromhex("020000000005")}
# destination: (redirect's source, router it names, whether it is honoured)
REDIRECTS = {"10.77.0.9": (LINUX, "10.9.0.3", True), "10.77.0.10": ("10.9.0.4", "10.9.0.5", False),
             "10.77.0.11": (LINUX, "10.8.0.3", False)}


class RouterWire(Wire):
    """Answers ARP requests for the routers' addresses with their MACs."""

    def on_frame(self, data):
        if len(data) < 42 or data[12:14] != b"\x08\x06" or struct.unpack("!H", data[20:22])[0] != 1:
            return
        target = socket.inet_ntoa(data[38:42])
        if target in ROUTERS:
            reply = struct.pack("!HHBBH", 1, 0x0800, 6, 4, 2) + ROUTERS[target] + data[38:42] + data[22:28] + \
                data[28:32]
            self.sock.send(data[22:28] + ROUTERS[target] + b"\x08\x06" + reply)


def redirect(frame, router):
    message = struct.pack("!BBH4s", 5, 1, 0, socket.inet_aton(router)) + frame.header + frame.payload[:8]
    return message[:2] + struct.pack("!H", checksum(message)) + message[4:]


def processed(wire):
    """Sends an echo request behind what was sent: the machine takes frames
    in order, so its answer shows that it has taken the ones before."""
    start = time.monotonic()
    wire.send(GUEST_MAC, ipv4_packet(LINUX, GUEST, 1, echo_request(0x5A46, 1, 8)))
    deadline = start + 5
    while time.monotonic() < deadline:
        if any(frame.payload[:1] == b"\0" and frame.payload[4:6] == b"\x5a\x46" for frame in wire.since(start, 1)):
            return True
        time.sleep(0.01)
    return False


def first_hops(wire, start):
    """The destination MAC of the first datagram to each host since start."""
    hops = {}
    for frame in wire.since(start, 253):
        hops.setdefault(frame.destination, frame.destination_mac)
    return hops



def check_redirect(tap, marks, failures):
    """Runs the exchange; returns the tcpdump lines that must appear."""
    wire = RouterWire(tap, GUEST)
    try:
        start = time.monotonic()
        (marks / "listening").touch()
        if not wait_for(marks / "sent", 30):
            failures.append("the test never marked 'sent'")
            return []
        time.sleep(0.2)
        hops = first_hops(wire, start)
        for destination, (source, router, _) in REDIRECTS.items():
            frame = next((frame for frame in wire.since(start, 253) if frame.destination == destination), None)
            if frame is None:
                failures.append(f"no datagram to {destination} came before the redirects")
                return []
            if hops[destination] != wire.mac:
                failures.append(f"the datagram to {destination} did not go through the gateway")
            wire.send(GUEST_MAC, ipv4_packet(source, GUEST, 1, redirect(frame, router)))
        if not processed(wire):
            failures.append("the machine did not answer the echo request sent behind the redirects")
        start = time.monotonic()
        (marks / "redirected").touch()
        if not wait_for(marks / "resent", 30):
            failures.append("the test never marked 'resent'")
            return []
        time.sleep(0.2)
        hops = first_hops(wire, start)
        for destination, (source, router, honoured) in REDIRECTS.items():
            wanted = ROUTERS[router] if honoured else wire.mac
            got = hops.get(destination)
            print(f"redirect of {destination} to {router} from {source}: next datagram to "
                  f"{got.hex(':') if got else 'nobody'}")
            if got != wanted:
                failures.append(f"after the redirect from {source}, {destination} went to "
                                f"{got.hex(':') if got else 'nobody'}, not {wanted.hex(':')}")
    finally:
        wire.close()
    return [f"{LINUX} > {GUEST}: ICMP redirect 10.77.0.9 to host 10.9.0.3",
            f"02:5a:45:4c:00:01 > 02:00:00:00:00:03, ethertype IPv4 (0x0800), length 48: {GUEST} > 10.77.0.9:"]
