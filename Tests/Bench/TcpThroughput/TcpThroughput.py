#!/usr/bin/env python3
"""Throughput of a TCP stream through Tessary and TCP4, against a Linux TCP
pair on the same bridge.

    TcpThroughput.py --build build/host-release [--size-mib 64]

As root, in a network namespace of its own (BridgedPeer.py), the machine's
card is the TAP port of the bridge (10.9.0.2): the TCP stream case of
Tcp4DxeTests connects to a listener on the bridge's 10.9.0.1 and sends the
whole size. Then a sender in the peer namespace (10.9.0.3) sends the same
stream to another listener there. The same receiver checks each stream,
every block in order, and times it from its accept to the sender's close;
the script prints both rates and their ratio. Where a namespace cannot be
made it says why and does nothing.
"""
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "Network"))
from BridgedPeer import BRIDGE  # noqa: E402
from StreamBench import Stream, main  # noqa: E402
from TcpStreamChecks import StreamListener, receive_from_machine  # noqa: E402

TEST = "Tcp4StreamTapTest.SendsAStreamToLinuxOnATapLink"
LINUX_PORT = 5004

# The peer's sender: the machine's stream, 16 blocks to a send as the
# machine's transmit tokens carry them, each block's sequence number
# stamped into one prepared buffer.
SENDER = """
import socket, struct, sys
total, address, port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
body = bytes((index * 7 + 3) & 0xFF for index in range(4096))
chunk = bytearray(body * 16)
sock = socket.create_connection((address, port))
sent, sequence = 0, 0
while sent < total:
    for index in range(16):
        chunk[index * 4096:index * 4096 + 4] = struct.pack("!I", sequence + index)
    length = min(len(chunk), total - sent)
    sock.sendall(memoryview(chunk)[:length])
    sent += length
    sequence += 16
sock.close()
"""


def linux_pair(peer, total, failures):
    listener = StreamListener(BRIDGE, LINUX_PORT)
    subprocess.run(["nsenter", "-t", str(peer.pid), "-n", sys.executable, "-c", SENDER, str(total), BRIDGE,
                    str(LINUX_PORT)], check=True, timeout=300)
    return listener.check(total, failures)


STREAM = Stream(name="TcpThroughput", stack="Tessary+TCP4", program="Tcp4DxeTests", test=TEST,
                size_variable="ZEL_TCP_BYTES", receive_from_machine=receive_from_machine, linux_pair=linux_pair)


if __name__ == "__main__":
    sys.exit(main(STREAM, __file__, __doc__))
