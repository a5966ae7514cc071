"""Linux's side of the VLAN page's TAP case. The kernel here may have no
802.1Q links, so Linux speaks VLAN 10 through a packet socket on the TAP
device: an ARP request for the machine's VLAN address (which tells the
machine Linux's address as well) and echo requests, all tagged with VLAN
10. tcpdump must see the machine's answers tagged with VLAN 10 and priority
3 while the VLAN is configured, before and after a restart of the machine,
and none once the page removed it.

The test marks each step in the marks folder: "resolved" (VLAN 10 up),
"restarted" (up again on the restarted machine), "removed"; this side
answers with "pinged-1" and "pinged-2" and, after the last echoes, the
runner's "done".
"""
import socket
import struct
import time

from Ip4PeerChecks import echo_request
from LinkFrames import ipv4_packet, link_mac, wait_for

LINUX = "10.9.10.1"
GUEST = "10.9.10.2"
GUEST_MAC = bytes.fromhex("025a454c0001")
VLAN = 10
IDENT = 0x5A10
PHASES = (("resolved", "pinged-1", 1), ("restarted", "pinged-2", 11), ("removed", None, 21))


def tagged(destination, source, ethertype, payload):
    return destination + source + struct.pack("!HHH", 0x8100, VLAN, ethertype) + payload


def arp_request(source, guest=GUEST):
    return struct.pack("!HHBBH", 1, 0x0800, 6, 4, 1) + source + socket.inet_aton(LINUX) + bytes(6) + \
        socket.inet_aton(guest)


def send_echoes(sock, source, first, guest=GUEST):
    sock.send(tagged(b"\xff" * 6, source, 0x0806, arp_request(source, guest)))
    time.sleep(0.3)
    for seq in range(first, first + 3):
        sock.send(tagged(GUEST_MAC, source, 0x0800, ipv4_packet(LINUX, guest, 1, echo_request(IDENT, seq, 56), ident=0x1234)))
        time.sleep(0.3)
    time.sleep(0.5)


def check_vlan_page(tap, marks, failures):
    """Runs the three phases; returns the tcpdump lines that must appear."""
    source = link_mac(tap)
    with socket.socket(socket.AF_PACKET, socket.SOCK_RAW) as sock:
        sock.bind((tap, 0))
        for index, (ready, answer, first) in enumerate(PHASES):
            if index > 0 and not wait_for(marks / ready, 30):
                failures.append(f"the test never marked '{ready}'")
                break
            send_echoes(sock, source, first)
            if answer:
                (marks / answer).touch()
    expected = [f"vlan {VLAN}, p 3, ethertype ARP (0x0806), Reply {GUEST} is-at 02:5a:45:4c:00:01"]
    expected += [f"vlan {VLAN}, p 3, ethertype IPv4 (0x0800), {GUEST} > {LINUX}: ICMP echo reply, id {IDENT}, seq {seq}"
                 for seq in (1, 2, 3, 11, 12, 13)]
    return expected


def check_removed_silence(wire, failures):
    if wire.count(f"Reply {GUEST} is-at") != 2:
        failures.append("the machine answered ARP on VLAN 10 other than once before and once after the restart")
    for seq in (21, 22, 23):
        if f"ICMP echo reply, id {IDENT}, seq {seq}," in wire:
            failures.append(f"the removed VLAN still answered echo {seq}")
