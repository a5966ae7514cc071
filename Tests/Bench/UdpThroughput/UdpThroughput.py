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
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "Network"))
from BridgedPeer import BRIDGE, PEER, TAP, make_bridged_peer  # noqa: E402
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


def inside(program, total):
    peer = make_bridged_peer()
    marks = pathlib.Path(tempfile.mkdtemp(prefix="zel-bench-"))
    env = dict(os.environ, ZEL_TAP=TAP, ZEL_TAP_MARKS=str(marks), ZEL_UDP_BYTES=str(total))
    failures = []
    machine = subprocess.Popen([program, f"--gtest_filter={TEST}"], env=env, stdout=subprocess.DEVNULL)
    try:
        tessary = receive_from_machine(marks, failures, total)
    finally:
        (marks / "done").touch()
        machine.wait(timeout=120)
    try:
        linux = linux_pair(peer, total, failures)
    finally:
        peer.kill()
    if failures or tessary is None:
        for failure in failures:
            print(f"UdpThroughput: {failure}")
        return 1
    mib = total / (1 << 20)
    rate_tessary = tessary[0] / tessary[1] / 1e6
    rate_linux = linux[0] / linux[1] / 1e6
    print(f"UdpThroughput: {mib:.0f} MiB through Tessary+UDP4 in {tessary[1]:.3f} s ({rate_tessary:.1f} MB/s); "
          f"Linux to Linux ({PEER} to {BRIDGE}) in {linux[1]:.3f} s ({rate_linux:.1f} MB/s); "
          f"ratio {rate_linux / rate_tessary:.2f}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--size-mib", type=int, default=64)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    program = next(pathlib.Path(os.path.abspath(args.build)).glob("**/Test/TessaryTests"), None)
    if program is None:
        print(f"UdpThroughput: TessaryTests is not built in {args.build}")
        return 0
    if args.inside:
        return inside(str(program), args.size_mib << 20)
    if os.geteuid() != 0 or subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        print("UdpThroughput: needs root and a network namespace; nothing measured")
        return 0
    return subprocess.run(["unshare", "--net", sys.executable, __file__, "--build", args.build, "--size-mib",
                           str(args.size_mib), "--inside"], timeout=900).returncode


if __name__ == "__main__":
    sys.exit(main())
