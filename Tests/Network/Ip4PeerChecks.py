"""Linux's side of the IPv4 TAP case: echo requests of 56, 4,000 and 65,000
bytes from Linux's own stack to the machine (Linux fragments the large ones,
the machine fragments its replies), then crafted fragment streams from a raw
socket: overlapping, duplicate and reversed sets that must be answered, an
inconsistent set that must not be, and 10,000 first fragments with forged
identifications, after which the machine must still answer.
"""
import os
import select
import socket
import struct
import time

LINUX = "10.9.0.1"
GUEST = "10.9.0.2"


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def echo_request(ident, seq, size):
    body = bytes((index * 7 + 3) & 0xFF for index in range(size))
    head = struct.pack("!BBHHH", 8, 0, 0, ident, seq)
    return head[:2] + struct.pack("!H", checksum(head + body)) + head[4:] + body


def wait_reply(sock, ident, seq, seconds, source=GUEST):
    """The echo reply's data for ident and seq from source, or None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        packet, (sender, _) = sock.recvfrom(70000)
        head_len = (packet[0] & 0x0F) * 4
        icmp = packet[head_len:]
        if sender == source and len(icmp) >= 8 and icmp[0] == 0:
            if struct.unpack("!HH", icmp[4:8]) == (ident, seq):
                return icmp[8:]
    return None


def ping(sock, ident, seq, size, tries=3, guest=GUEST):
    request = echo_request(ident, seq, size)
    for _ in range(tries):
        sock.sendto(request, (guest, 0))
        data = wait_reply(sock, ident, seq, 5, guest)
        if data is not None:
            return data == request[8:]
    return False


def ip_fragment(ident, offset, more, data):
    head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(data), ident, (0x2000 if more else 0) | (offset // 8), 64,
                       1, 0, socket.inet_aton(LINUX), socket.inet_aton(GUEST))
    head = head[:10] + struct.pack("!H", checksum(head)) + head[12:]
    return head + data


def crafted_streams(raw, icmp_sock, failures):
    message = echo_request(0x100, 1, 1600)  # 1,608 bytes of ICMP
    streams = {
        "overlapping": (0x100, [(0, 800, True), (400, 1200, True), (1200, len(message), False)], True),
        "duplicate": (0x101, [(0, 800, True), (0, 800, True), (800, len(message), False)], True),
        "reversed": (0x102, [(800, len(message), False), (0, 800, True)], True),
        # The last fragment ends before data already held beyond it.
        "inconsistent": (0x103, [(1608, 2400, True), (0, 800, True), (800, len(message), False)], False),
    }
    for name, (ident, pieces, answered) in streams.items():
        request = echo_request(0x200 + ident, 1, 1600)
        padded = request + bytes(800)
        for start, end, more in pieces:
            raw.sendto(ip_fragment(ident, start, more, padded[start:end]), (GUEST, 0))
        got = wait_reply(icmp_sock, 0x200 + ident, 1, 3) is not None
        print(f"crafted {name}: {'answered' if got else 'not answered'}")
        if got != answered:
            failures.append(f"the {name} fragment stream was {'answered' if got else 'not answered'}")
    for ident in range(10000):
        raw.sendto(ip_fragment(0x4000 + ident, 0, True, bytes(8)), (GUEST, 0))
    print("crafted: 10,000 forged identifications sent")


def check_ip4(failures):
    icmp_sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    for seq, size in enumerate((56, 4000, 65000), start=1):
        answered = ping(icmp_sock, 0x5A45, seq, size)
        print(f"ping {size} bytes: {'answered' if answered else 'not answered'}")
        if not answered:
            failures.append(f"the {size}-byte echo request was not answered with its data")
    crafted_streams(raw, icmp_sock, failures)
    if not ping(icmp_sock, 0x5A45, 9, 56):
        failures.append("the machine no longer answered after the crafted streams")
    raw.close()
    icmp_sock.close()
    # What tcpdump must have seen: the replies (a fragmented one shows its
    # first fragment's length), and fragments both ways.
    return [
        f"{GUEST} > {LINUX}: ICMP echo reply, id 23109, seq 1, length 64",
        f"{GUEST} > {LINUX}: ICMP echo reply, id 23109, seq 2, length 1480",
        f"{GUEST} > {LINUX}: ICMP echo reply, id 23109, seq 3, length 1480",
        f"{LINUX} > {GUEST}: ICMP echo request, id 23109, seq 3, length 1480",
        "flags [+], proto ICMP (1), length 1500)\n    " + f"{LINUX} > {GUEST}",
        "flags [+], proto ICMP (1), length 1500)\n    " + f"{GUEST} > {LINUX}",
    ]
