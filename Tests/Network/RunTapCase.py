#!/usr/bin/env python3
"""Runs a TAP case of a driver test program in a network namespace of its own.

As root, the script enters a new network namespace (nothing outside it is
touched), makes the TAP device zt0 with the Linux side 10.9.0.1/24, records
the wire with tcpdump and runs one test of the program with ZEL_TAP set.
When the test has resolved Linux's address it makes Linux ask for the test's
address (a UDP datagram to 10.9.0.2), then checks what tcpdump saw and what
Linux's neighbour table holds. Exit 77 (skipped) with the reason where the
namespace or the TAP device cannot be made.
"""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
TAP = "zt0"
LINUX = "10.9.0.1"
GUEST = "10.9.0.2"
GUEST_MAC = "02:5a:45:4c:00:01"


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if path.exists():
            return True
        time.sleep(0.02)
    return False


def inside(program, test):
    try:
        run("ip", "link", "set", "lo", "up")
        run("ip", "tuntap", "add", "dev", TAP, "mode", "tap")
        run("ip", "addr", "add", f"{LINUX}/24", "dev", TAP)
        run("ip", "link", "set", TAP, "up")
    except (subprocess.CalledProcessError, FileNotFoundError) as error:
        skip(f"cannot make the TAP device: {error}")
    marks = pathlib.Path(tempfile.mkdtemp(prefix="zel-tap-"))
    capture = marks / "wire.txt"
    with open(capture, "w") as out:
        dump = subprocess.Popen(["tcpdump", "-l", "-n", "-e", "-i", TAP, "arp"], stdout=out,
                                stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # tcpdump attaches before the first frame
    env = dict(os.environ, ZEL_TAP=TAP, ZEL_TAP_MARKS=str(marks))
    machine = subprocess.Popen([program, f"--gtest_filter={test}"], env=env)
    failures = []
    if not wait_for(marks / "resolved", 10):
        failures.append("the test never resolved Linux's address")
    neighbours_before = run("ip", "neigh", "show", "dev", TAP)
    run("ip", "neigh", "flush", "dev", TAP)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.sendto(b"zel", (GUEST, 9))  # Linux asks who has the guest's address first
    neighbours_after = ""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and GUEST_MAC not in neighbours_after:
        time.sleep(0.05)
        neighbours_after = run("ip", "neigh", "show", "dev", TAP)
    (marks / "done").touch()
    try:
        status = machine.wait(timeout=20)
    except subprocess.TimeoutExpired:
        machine.kill()
        status = "timeout"
    time.sleep(0.3)
    dump.terminate()
    dump.wait(timeout=5)
    wire = capture.read_text()
    print("tcpdump:\n" + wire)
    print("neighbours after the test's request:\n" + neighbours_before)
    print("neighbours after Linux's request:\n" + neighbours_after)
    expected = [
        f"Request who-has {LINUX} tell {GUEST}",
        f"Reply {LINUX} is-at",
        f"Request who-has {GUEST} tell {LINUX}",
        f"Reply {GUEST} is-at {GUEST_MAC}",
    ]
    failures += [f"tcpdump did not see '{line}'" for line in expected if line not in wire]
    if f"{GUEST} lladdr {GUEST_MAC}" not in neighbours_before:
        failures.append("Linux did not learn the guest from its request")
    if f"{GUEST} lladdr {GUEST_MAC}" not in neighbours_after:
        failures.append("Linux did not learn the guest from its reply")
    if status != 0:
        failures.append(f"the test program ended with {status}")
    shutil.rmtree(marks, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


def main():
    program, test = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3 and sys.argv[3] == "--inside":
        sys.exit(inside(program, test))
    if os.geteuid() != 0:
        skip("needs root to make a network namespace and a TAP device")
    if shutil.which("tcpdump") is None or shutil.which("ip") is None:
        skip("needs tcpdump and ip")
    if not os.path.exists("/dev/net/tun"):
        skip("no /dev/net/tun")
    if subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        skip("cannot make a network namespace here")
    result = subprocess.run(["unshare", "--net", sys.executable, __file__, program, test, "--inside"], timeout=60)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
