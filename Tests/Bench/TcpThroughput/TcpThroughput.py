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
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "Network"))
from BridgedPeer import BRIDGE, PEER, TAP, make_bridged_peer  # noqa: E402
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


def inside(program, total):
    peer = make_bridged_peer()
    marks = pathlib.Path(tempfile.mkdtemp(prefix="zel-bench-"))
    env = dict(os.environ, ZEL_TAP=TAP, ZEL_TAP_MARKS=str(marks), ZEL_TCP_BYTES=str(total))
    failures = []
    machine = subprocess.Popen([program, f"--gtest_filter={TEST}"], env=env, stdout=subprocess.DEVNULL)
    try:
        tessary = receive_from_machine(marks, machine, failures, total)
    finally:
        (marks / "done").touch()
        machine.wait(timeout=120)
    try:
        linux = linux_pair(peer, total, failures)
    finally:
        peer.kill()
    if machine.returncode != 0:
        failures.append(f"the test program ended with {machine.returncode}")
    if failures or tessary is None or linux is None:
        for failure in failures:
            print(f"TcpThroughput: {failure}")
        return 1
    mib = total / (1 << 20)
    rate_tessary = tessary[0] / tessary[1] / 1e6
    rate_linux = linux[0] / linux[1] / 1e6
    print(f"TcpThroughput: {mib:.0f} MiB through Tessary+TCP4 in {tessary[1]:.3f} s ({rate_tessary:.1f} MB/s); "
          f"Linux to Linux ({PEER} to {BRIDGE}) in {linux[1]:.3f} s ({rate_linux:.1f} MB/s); "
          f"ratio {rate_linux / rate_tessary:.2f}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--size-mib", type=int, default=64)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    program = next(pathlib.Path(os.path.abspath(args.build)).glob("**/Test/Tcp4DxeTests"), None)
    if program is None:
        print(f"TcpThroughput: Tcp4DxeTests is not built in {args.build}")
        return 0
    if args.inside:
        return inside(str(program), args.size_mib << 20)
    if os.geteuid() != 0 or subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        print("TcpThroughput: needs root and a network namespace; nothing measured")
        return 0
    return subprocess.run(["unshare", "--net", sys.executable, __file__, "--build", args.build, "--size-mib",
                           str(args.size_mib), "--inside"], timeout=900).returncode


if __name__ == "__main__":
    sys.exit(main())
