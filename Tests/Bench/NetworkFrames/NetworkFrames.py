#!/usr/bin/env python3
"""Frames per second through the managed network between two zelhost cards,
against a raw packet socket pair on the same link.

    NetworkFrames.py --build build/host-release

As root, in a network namespace of its own, it makes the bridge br0 with
four ports: the TAP devices zt0 and zt1 (the two cards of one in-process
machine) and the veth ends vb0 and vb1 (whose peers va0 and va1 carry the
raw packet sockets), then runs the NetworkFramesBench program there, which
prints both rates and their ratio. Where a namespace cannot be made it says
why and does nothing.
"""
import argparse
import os
import subprocess
import sys


def run(*command):
    subprocess.run(command, check=True, capture_output=True)


def inside(program, extra):
    run("ip", "link", "set", "lo", "up")
    run("ip", "link", "add", "br0", "type", "bridge")
    for tap in ("zt0", "zt1"):
        run("ip", "tuntap", "add", "dev", tap, "mode", "tap")
        run("ip", "link", "set", tap, "master", "br0", "up")
    for index in ("0", "1"):
        run("ip", "link", "add", f"va{index}", "type", "veth", "peer", "name", f"vb{index}")
        run("ip", "link", "set", f"vb{index}", "master", "br0", "up")
        run("ip", "link", "set", f"va{index}", "up")
    run("ip", "link", "set", "br0", "up")
    env = dict(os.environ, ZEL_BENCH_TAP0="zt0", ZEL_BENCH_TAP1="zt1", ZEL_BENCH_RAW0="va0", ZEL_BENCH_RAW1="va1")
    return subprocess.run([program] + extra, env=env, timeout=300).returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args, extra = parser.parse_known_args()
    program = os.path.join(os.path.abspath(args.build), "bench", "NetworkFramesBench")
    if args.inside:
        return inside(program, extra)
    if not os.path.exists(program):
        print(f"NetworkFrames: {program} is not built")
        return 0
    if os.geteuid() != 0 or subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        print("NetworkFrames: skipped, a network namespace needs root")
        return 0
    return subprocess.run(["unshare", "--net", sys.executable, __file__, "--build", args.build, "--inside"] + extra,
                          timeout=400).returncode


if __name__ == "__main__":
    sys.exit(main())
