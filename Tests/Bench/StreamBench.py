"""The frame of the stream throughput benchmarks (UdpThroughput,
TcpThroughput): in a network namespace of its own (BridgedPeer.py), a test
of the machine's sends its stream from the TAP port, then a sender in the
peer namespace sends the same stream over the same bridge, and both rates
and their ratio are printed. A benchmark describes itself with a Stream.
"""
import argparse
import dataclasses
import os
import pathlib
import subprocess
import sys
import tempfile
from typing import Callable

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "Network"))
from BridgedPeer import BRIDGE, PEER, TAP, make_bridged_peer  # noqa: E402


@dataclasses.dataclass
class Stream:
    name: str            # the benchmark's name, before each line it prints
    stack: str           # what the machine's stream goes through, e.g. "Tessary+UDP4"
    program: str         # the test program, found under the build's Test folders
    test: str            # its test that sends the stream
    size_variable: str   # the environment variable giving it the stream's size
    # (marks, machine process, failures, total) -> (bytes, seconds) or None
    receive_from_machine: Callable
    # (peer, total, failures) -> (bytes, seconds) or None
    linux_pair: Callable


def inside(stream, program, total):
    peer = make_bridged_peer()
    marks = pathlib.Path(tempfile.mkdtemp(prefix="zel-bench-"))
    env = dict(os.environ, ZEL_TAP=TAP, ZEL_TAP_MARKS=str(marks), **{stream.size_variable: str(total)})
    failures = []
    machine = subprocess.Popen([program, f"--gtest_filter={stream.test}"], env=env, stdout=subprocess.DEVNULL)
    try:
        tessary = stream.receive_from_machine(marks, machine, failures, total)
    finally:
        (marks / "done").touch()
        machine.wait(timeout=120)
    try:
        linux = stream.linux_pair(peer, total, failures)
    finally:
        peer.kill()
    if machine.returncode != 0:
        failures.append(f"the test program ended with {machine.returncode}")
    if failures or tessary is None or linux is None:
        for failure in failures:
            print(f"{stream.name}: {failure}")
        return 1
    mib = total / (1 << 20)
    rate_tessary = tessary[0] / tessary[1] / 1e6
    rate_linux = linux[0] / linux[1] / 1e6
    print(f"{stream.name}: {mib:.0f} MiB through {stream.stack} in {tessary[1]:.3f} s ({rate_tessary:.1f} MB/s); "
          f"Linux to Linux ({PEER} to {BRIDGE}) in {linux[1]:.3f} s ({rate_linux:.1f} MB/s); "
          f"ratio {rate_linux / rate_tessary:.2f}")
    return 0


def main(stream, script, doc):
    """Runs the benchmark of script (its __file__) again inside a network
    namespace of its own, where it measures both streams."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--size-mib", type=int, default=64)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    program = next(pathlib.Path(os.path.abspath(args.build)).glob(f"**/Test/{stream.program}"), None)
    if program is None:
        print(f"{stream.name}: {stream.program} is not built in {args.build}")
        return 0
    if args.inside:
        return inside(stream, str(program), args.size_mib << 20)
    if os.geteuid() != 0 or subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        print(f"{stream.name}: needs root and a network namespace; nothing measured")
        return 0
    return subprocess.run(["unshare", "--net", sys.executable, script, "--build", args.build, "--size-mib",
                           str(args.size_mib), "--inside"], timeout=900).returncode
