#!/usr/bin/env python3
"""Echo round trips from Linux through Tessary, against Linux to Linux on
the same bridge.

    Ip4PingRoundTrip.py --build build/host-release [--count 500]

As root, in a network namespace of its own, it makes the bridge br0 with
10.9.0.1/24 and two ports: the TAP device zt0, the card of an in-process
machine whose Tessary service takes 10.9.0.2 (the TAP case of
TessaryServiceTests serves it), and the veth end vb0, whose peer va0 lives
in a second namespace as 10.9.0.3. Linux then sends the same 56-byte echo
requests to both, one at a time, and prints the median round trips and
their ratio. Where a namespace cannot be made it says why and does nothing.
"""
import argparse
import os
import pathlib
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "Network"))
from BridgedPeer import make_bridged_peer  # noqa: E402
from Ip4PeerChecks import echo_request, wait_reply  # noqa: E402

TEST = "Ip4TapTest.AnswersLinuxWithinTheReassemblyBoundsOnATapLink"


def round_trips(sock, address, count):
    times = []
    for seq in range(1, count + 1):
        request = echo_request(0x6001, seq & 0xFFFF, 56)
        start = time.perf_counter()
        sock.sendto(request, (address, 0))
        if wait_reply(sock, 0x6001, seq & 0xFFFF, 2, source=address) is not None:
            times.append(time.perf_counter() - start)
    return times


def inside(program, count):
    peer = make_bridged_peer()
    marks = pathlib.Path(tempfile.mkdtemp(prefix="zel-bench-"))
    env = dict(os.environ, ZEL_TAP="zt0", ZEL_TAP_MARKS=str(marks))
    machine = subprocess.Popen([program, f"--gtest_filter={TEST}"], env=env, stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not (marks / "resolved").exists() and time.monotonic() < deadline:
            time.sleep(0.02)
        with socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP) as sock:
            round_trips(sock, "10.9.0.2", 5)  # ARP on both sides first
            round_trips(sock, "10.9.0.3", 5)
            tessary = round_trips(sock, "10.9.0.2", count)
            linux = round_trips(sock, "10.9.0.3", count)
    finally:
        (marks / "done").touch()
        machine.wait(timeout=60)
        peer.kill()
    if len(tessary) < count // 2 or len(linux) < count // 2:
        print(f"Ip4PingRoundTrip: too few answers ({len(tessary)} and {len(linux)} of {count})")
        return 1
    median_tessary = statistics.median(tessary) * 1e6
    median_linux = statistics.median(linux) * 1e6
    print(f"Ip4PingRoundTrip: {len(tessary)} echoes through Tessary, median {median_tessary:.1f} us; "
          f"{len(linux)} Linux to Linux, median {median_linux:.1f} us; ratio {median_tessary / median_linux:.2f}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    program = next(pathlib.Path(os.path.abspath(args.build)).glob("**/Test/TessaryServiceTests"), None)
    if program is None:
        print(f"Ip4PingRoundTrip: TessaryServiceTests is not built in {args.build}")
        return 0
    if args.inside:
        return inside(str(program), args.count)
    if os.geteuid() != 0 or subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        print("Ip4PingRoundTrip: needs root and a network namespace; nothing measured")
        return 0
    return subprocess.run(["unshare", "--net", sys.executable, __file__, "--build", args.build, "--count",
                           str(args.count), "--inside"], timeout=600).returncode


if __name__ == "__main__":
    sys.exit(main())
