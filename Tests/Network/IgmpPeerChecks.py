"""Linux's side of the IGMP TAP case (RFC 2236). The machine's children
joined 239.1.2.3 (two of them) and 239.4.5.6 (one) before the test marked
"resolved". Through a packet socket this side then sends, as a querier on
10.9.0.1 would:

  a general query, and at once a report of 239.1.2.3 from Linux: the
    machine reports 239.4.5.6 only (another member answered for the other);
  a general query: both groups reported;
  a query for 239.4.5.6 alone: that group reported, the other not;
  "leave-first": the child in both groups leaves them all: a leave for
    239.4.5.6, none for 239.1.2.3, which the other child still holds;
  "leave-second": the other child leaves: a leave for 239.1.2.3;
  a general query: no report at all.
"""
import socket
import struct
import time

from Ip4PeerChecks import checksum
from LinkFrames import ROUTER_ALERT, Wire, ipv4_packet, multicast_mac, wait_for

LINUX = "10.9.0.1"
GUEST = "10.9.0.2"
SHARED = "239.1.2.3"
OWN = "239.4.5.6"
ALL_SYSTEMS = "224.0.0.1"
ALL_ROUTERS = "224.0.0.2"
QUERY, REPORT, LEAVE = 0x11, 0x16, 0x17
NAMES = {REPORT: "report", LEAVE: "leave"}


def igmp(kind, max_response, group):
    message = struct.pack("!BBH4s", kind, max_response, 0, socket.inet_aton(group))
    return message[:2] + struct.pack("!H", checksum(message)) + message[4:]


def send_igmp(wire, destination, kind, max_response, group):
    packet = ipv4_packet(LINUX, destination, 2, igmp(kind, max_response, group), ttl=1, options=ROUTER_ALERT)
    wire.send(multicast_mac(destination), packet)


def heard(wire, start):
    """(type name, group, destination) of each IGMP message the machine sent since start."""
    messages = []
    for frame in wire.since(start, 2):
        if len(frame.payload) >= 8:
            kind = frame.payload[0]
            messages.append((NAMES.get(kind, hex(kind)), socket.inet_ntoa(frame.payload[4:8]), frame.destination))
    return messages


def expect(failures, step, got, wanted):
    print(f"igmp {step}: {sorted(got)}")
    if sorted(got) != sorted(wanted):
        failures.append(f"{step}: the machine sent {sorted(got)}, not {sorted(wanted)}")



def check_igmp(tap, marks, failures):
    """Runs the steps; returns the tcpdump lines that must appear."""
    wire = Wire(tap, GUEST)
    try:
        time.sleep(0.3)
        start = time.monotonic()
        send_igmp(wire, ALL_SYSTEMS, QUERY, 20, "0.0.0.0")  # answers within 2 s
        send_igmp(wire, SHARED, REPORT, 0, SHARED)
        time.sleep(3.5)
        expect(failures, "general query with Linux reporting 239.1.2.3", heard(wire, start),
               [("report", OWN, OWN)])

        start = time.monotonic()
        send_igmp(wire, ALL_SYSTEMS, QUERY, 10, "0.0.0.0")
        time.sleep(2.5)
        expect(failures, "general query", heard(wire, start), [("report", OWN, OWN), ("report", SHARED, SHARED)])

        start = time.monotonic()
        send_igmp(wire, OWN, QUERY, 10, OWN)
        time.sleep(2.5)
        expect(failures, "query for 239.4.5.6", heard(wire, start), [("report", OWN, OWN)])

        for mark, answer, left in (("leave-first", "first-left", OWN), ("leave-second", "second-left", SHARED)):
            start = time.monotonic()
            (marks / mark).touch()
            if not wait_for(marks / answer, 30):
                failures.append(f"the test never marked '{answer}'")
                return []
            time.sleep(0.5)
            expect(failures, mark, heard(wire, start), [("leave", left, ALL_ROUTERS)])

        start = time.monotonic()
        send_igmp(wire, ALL_SYSTEMS, QUERY, 10, "0.0.0.0")
        time.sleep(2.5)
        expect(failures, "general query after the leaves", heard(wire, start), [])
    finally:
        wire.close()
    return [f"{GUEST} > {SHARED}: igmp v2 report {SHARED}", f"{GUEST} > {OWN}: igmp v2 report {OWN}",
            f"{LINUX} > {ALL_SYSTEMS}: igmp query v2", f"{GUEST} > {ALL_ROUTERS}: igmp leave {OWN}",
            f"{GUEST} > {ALL_ROUTERS}: igmp leave {SHARED}"]
