#!/usr/bin/env python3
"""Throughput of a UDP stream through Tessary and UDP4, against a Linux UDP
pair on the same bridge.

    UdpThroughput.py --build build/host-release [--size-mib 64]

As root, in a network namespace of its own (BridgedPeer.py), the machine's
card is the TAP port of the bridge (10.9.0.2): the UDP stream case of
TessaryTests sends the whole size in datagrams of 1,472 bytes to a socket
on the bridge's 10.9.0.1. Then a sender in the peer namespace (10.9.0.3)
sends the same datagrams to another socket there. Each receiving socket
holds the whole stream, and every datagram is checked, in order. Each
sender times its own stream; the script prints both rates and their
ratio. Where a namespace cannot be made it says why and does nothing.
"""
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "Network"))
from BridgedPeer import BRIDGE  # noqa: E402
from StreamBench import Stream, main  # noqa: E402
from UdpStreamChecks import StreamReceiver, receive_from_machine  # noqa: E402

TEST = "Udp4StreamTapTest.SendsADatagramStreamToLinuxOnATapLink"
LINUX_PORT = 5002

# The peer's sender: the same datagrams as the machine's, from one
# prepared body, its sequence number sent beside it without a copy.
SENDER = """
import socket, struct, sys, time
total, address, port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
body = bytes((index * 7 + 3) & 0xFF for index in range(1472))
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.connect((address, port))
sent, sequence = 0, 0
start = time.perf_counter()
while sent < total:
    length = min(1472, total - sent)
    sent += sock.sendmsg([struct.pack("!I", sequence), memoryview(body)[4:length]])
    sequence += 1
print(sent, time.perf_counter() - start)
"""


def linux_pair(peer, total, failures):
    receiver = StreamReceiver(BRIDGE, LINUX_PORT, total)
    try:
        run = subprocess.run(["nsenter", "-t", str(peer.pid), "-n", sys.executable, "-c", SENDER, str(total), BRIDGE,
                              str(LINUX_PORT)], check=True, capture_output=True, text=True, timeout=300)
        sent, seconds = run.stdout.split()
        receiver.read(int(sent), failures)
        return int(sent), float(seconds)
    finally:
        receiver.close()


STREAM = Stream(name="UdpThroughput", stack="Tessary+UDP4", program="TessaryTests", test=TEST,
                size_variable="ZEL_UDP_BYTES",
                receive_from_machine=lambda marks, machine, failures, total: receive_from_machine(marks, failures, total),
                linux_pair=linux_pair)


if __name__ == "__main__":
    sys.exit(main(STREAM, __file__, __doc__))
