"""A link for benchmarks with Linux on both sides: run as root inside a
network namespace of the caller's own, it makes the bridge br0 with
10.9.0.1/24 and two ports, the TAP device zt0 for the machine and the veth
end vb0, whose peer va0 lives in a second namespace as 10.9.0.3."""
import subprocess
import time

BRIDGE = "10.9.0.1"
PEER = "10.9.0.3"
TAP = "zt0"


def run(*command):
    subprocess.run(command, check=True, capture_output=True)


def make_bridged_peer():
    """Makes the link; returns the process holding the peer's namespace
    (enter it with nsenter -t PID -n, kill it when done)."""
    run("ip", "link", "set", "lo", "up")
    run("ip", "link", "add", "br0", "type", "bridge")
    run("ip", "tuntap", "add", "dev", TAP, "mode", "tap")
    run("ip", "link", "set", TAP, "master", "br0", "up")
    run("ip", "link", "add", "va0", "type", "veth", "peer", "name", "vb0")
    run("ip", "link", "set", "vb0", "master", "br0", "up")
    run("ip", "addr", "add", f"{BRIDGE}/24", "dev", "br0")
    run("ip", "link", "set", "br0", "up")
    peer = subprocess.Popen(["unshare", "--net", "sleep", "600"])
    time.sleep(0.3)
    run("ip", "link", "set", "va0", "netns", str(peer.pid))
    for command in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", f"{PEER}/24", "dev", "va0"],
                    ["ip", "link", "set", "va0", "up"]):
        run("nsenter", "-t", str(peer.pid), "-n", *command)
    return peer
