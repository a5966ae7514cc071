#!/usr/bin/env python3
"""Runs a TAP case of a driver test program in a network namespace of its own.

As root, the script enters a new network namespace (nothing outside it is
touched), makes the TAP device zt0 with the Linux side 10.9.0.1/24, records
the wire with tcpdump and runs one test of the program with ZEL_TAP set.

  arp   when the test has resolved Linux's address, Linux is made to ask for
        the test's (a UDP datagram to 10.9.0.2); tcpdump must show both
        requests and replies, Linux's neighbour table the test's address.
  ip4   the test has given the machine 10.9.0.2: Linux pings it and sends
        crafted fragment streams (Ip4PeerChecks.py); tcpdump must show the
        replies and fragments both ways.
  dhcp  dnsmasq on zt0 leases 10.9.0.50-59 with 10.9.0.1 as router and DNS
        server; the test writes the address it got into its mark: the
        lease file must hold it for the guest's MAC, Linux's ping to it be
        answered, and tcpdump show the exchange.
  vlan  Linux gets the VLAN link zt0.5 with 10.9.5.1 where the kernel has
        VLANs (ZEL_TAP_LINUX_VLAN tells the test so); tcpdump must show the
        test's request tagged with VLAN 5 and priority 3, and with the Linux
        link, Linux's tagged reply.
  igmp  the test's children join groups: Linux queries and reports as
        another host, the test's children leave on its marks
        (IgmpPeerChecks.py); tcpdump must show the reports and leaves.
  redirect the test sends beyond the gateway; Linux answers ARP for two
        routers and sends redirects, one from the gateway to a router on
        the subnet, one from another host, one naming a router off the
        subnet (RedirectPeerChecks.py): only the first changes the next
        datagram's first hop, which tcpdump must show.
  udp   a UDP4 child over the Tessary image sends a stream to Linux's
        port 5001 (UdpStreamChecks.py): every datagram must come, in order.
  tcp   a TCP child over the Tessary image connects to Linux's port 5003
        and sends a stream (TcpStreamChecks.py): every byte must come, in
        order; tcpdump must show the connection opened and closed.
  vlandhcp the test adds VLAN 10 and asks for DHCP on it; a packet socket
        serves DHCP on VLAN 10 (VlanDhcpPeerChecks.py), then Linux pings the
        lease; tcpdump must show the tagged exchange and answers.
  pindle the VLAN page adds VLAN 10, the machine restarts, the page removes
        it; Linux talks to 10.9.10.2 on VLAN 10 in each phase
        (VlanPeerChecks.py), and tcpdump must show the tagged answers until
        the removal and none after.

Exit 77 (skipped) with the reason where the namespace or the TAP device
cannot be made.
"""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from IgmpPeerChecks import check_igmp
from Ip4PeerChecks import check_ip4, ping
from LinkFrames import wait_for
from RedirectPeerChecks import check_redirect
from TcpStreamChecks import check_tcp
from UdpStreamChecks import check_udp
from VlanDhcpPeerChecks import VlanDhcpServer, check_vlan_dhcp
from VlanPeerChecks import check_removed_silence, check_vlan_page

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


def check_arp(marks, wire_lines, failures):
    neighbours_before = run("ip", "neigh", "show", "dev", TAP)
    run("ip", "neigh", "flush", "dev", TAP)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.sendto(b"zel", (GUEST, 9))  # Linux asks who has the guest's address first
    neighbours_after = ""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and GUEST_MAC not in neighbours_after:
        time.sleep(0.05)
        neighbours_after = run("ip", "neigh", "show", "dev", TAP)
    print("neighbours after the test's request:\n" + neighbours_before)
    print("neighbours after Linux's request:\n" + neighbours_after)
    wire_lines += [
        f"Request who-has {LINUX} tell {GUEST}",
        f"Reply {LINUX} is-at",
        f"Request who-has {GUEST} tell {LINUX}",
        f"Reply {GUEST} is-at {GUEST_MAC}",
    ]
    if f"{GUEST} lladdr {GUEST_MAC}" not in neighbours_before:
        failures.append("Linux did not learn the guest from its request")
    if f"{GUEST} lladdr {GUEST_MAC}" not in neighbours_after:
        failures.append("Linux did not learn the guest from its reply")


def start_dnsmasq(marks):
    if shutil.which("dnsmasq") is None:
        skip("needs dnsmasq")
    return subprocess.Popen(["dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--port=0",
                             f"--interface={TAP}", "--bind-interfaces", "--user=root", "--no-ping",
                             "--dhcp-range=10.9.0.50,10.9.0.59,255.255.255.0,1h",
                             f"--dhcp-option=option:router,{LINUX}", f"--dhcp-option=option:dns-server,{LINUX}",
                             f"--dhcp-leasefile={marks / 'leases'}", f"--pid-file={marks / 'dnsmasq.pid'}",
                             "--log-dhcp", f"--log-facility={marks / 'dnsmasq.log'}"],
                            stderr=subprocess.DEVNULL)


def check_dhcp(marks, failures):
    leased = (marks / "resolved").read_text().strip()
    leases = (marks / "leases").read_text() if (marks / "leases").exists() else ""
    print(f"the machine's address: {leased}\nlease file:\n{leases}")
    if not any(line.split()[1:3] == [GUEST_MAC, leased] for line in leases.splitlines() if len(line.split()) > 2):
        failures.append(f"the lease file has no lease of {leased} to {GUEST_MAC}")
    with socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP) as icmp_sock:
        if not ping(icmp_sock, 0x5A45, 1, 56, guest=leased):
            failures.append(f"Linux's ping to {leased} went unanswered")
    return [f"0.0.0.0.68 > 255.255.255.255.67: BOOTP/DHCP, Request from {GUEST_MAC}",
            f"{LINUX}.67 > 255.255.255.255.68: BOOTP/DHCP, Reply", f"{LINUX} > {leased}: ICMP echo request",
            f"{leased} > {LINUX}: ICMP echo reply"]


def make_linux_vlan(env):
    try:
        run("ip", "link", "add", "link", TAP, "name", f"{TAP}.5", "type", "vlan", "id", "5")
        run("ip", "addr", "add", "10.9.5.1/24", "dev", f"{TAP}.5")
        run("ip", "link", "set", f"{TAP}.5", "up")
        env["ZEL_TAP_LINUX_VLAN"] = "1"
        return True
    except subprocess.CalledProcessError as error:
        print(f"NOTE: no Linux VLAN link here ({error.stderr.strip()}); only tcpdump checks the tagged frames")
        return False


def inside(mode, program, test):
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
        wire_filter = {"ip4": ["-v", "icmp or (ip[6:2] & 0x3fff != 0)"], "dhcp": ["udp port 67 or icmp"],
                       "pindle": ["vlan"], "vlandhcp": ["vlan"], "igmp": ["igmp"],
                       "redirect": ["icmp or ip proto 253"],
                       "udp": ["-c", "20", "udp port 5001"],
                       "tcp": ["tcp port 5003 and tcp[tcpflags] & (tcp-syn|tcp-fin) != 0"]}.get(mode, ["arp or (vlan and arp)"])
        dump = subprocess.Popen(["tcpdump", "-l", "-n", "-e", "-i", TAP] + wire_filter, stdout=out,
                                stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # tcpdump attaches before the first frame
    env = dict(os.environ, ZEL_TAP=TAP, ZEL_TAP_MARKS=str(marks))
    linux_vlan = mode == "vlan" and make_linux_vlan(env)
    dnsmasq = start_dnsmasq(marks) if mode == "dhcp" else None
    vlan_dhcp = VlanDhcpServer(TAP) if mode == "vlandhcp" else None
    if vlan_dhcp is not None:
        vlan_dhcp.start()
    machine = subprocess.Popen([program, f"--gtest_filter={test}"], env=env)
    failures = []
    wire_lines = []
    if not wait_for(marks / "resolved", 30):
        failures.append("the test never got as far as its first mark")
    if mode == "arp":
        check_arp(marks, wire_lines, failures)
    elif mode == "ip4":
        wire_lines += check_ip4(failures)
    elif mode == "dhcp":
        wire_lines += check_dhcp(marks, failures) if not failures else []
    elif mode == "pindle":
        wire_lines += check_vlan_page(TAP, marks, failures)
    elif mode == "igmp":
        wire_lines += check_igmp(TAP, marks, failures)
    elif mode == "redirect":
        wire_lines += check_redirect(TAP, marks, failures)
    elif mode == "udp":
        wire_lines += check_udp(marks, failures)
    elif mode == "tcp":
        wire_lines += check_tcp(marks, machine, failures)
    elif mode == "vlandhcp":
        wire_lines += check_vlan_dhcp(TAP, marks, vlan_dhcp, failures) if not failures else []
    else:
        wire_lines.append(f"vlan 5, p 3, ethertype ARP (0x0806), Request who-has 10.9.5.1 tell 10.9.5.2")
        if linux_vlan:
            wire_lines.append("vlan 5, p 0, ethertype ARP (0x0806), Reply 10.9.5.1 is-at")
    (marks / "done").touch()
    try:
        status = machine.wait(timeout=60)
    except subprocess.TimeoutExpired:
        machine.kill()
        status = "timeout"
    time.sleep(0.3)
    if dnsmasq is not None:
        dnsmasq.terminate()
        dnsmasq.wait(timeout=5)
    if vlan_dhcp is not None:
        vlan_dhcp.close()
    dump.terminate()
    dump.wait(timeout=5)
    if (marks / "dnsmasq.log").exists():
        print("dnsmasq:\n" + (marks / "dnsmasq.log").read_text())
    wire = capture.read_text()
    print("tcpdump:\n" + wire)
    failures += [f"tcpdump did not see '{line}'" for line in wire_lines if line not in wire]
    if mode == "pindle":
        check_removed_silence(wire, failures)
    if status != 0:
        failures.append(f"the test program ended with {status}")
    shutil.rmtree(marks, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


def main():
    mode, program, test = sys.argv[1], sys.argv[2], sys.argv[3]
    if len(sys.argv) > 4 and sys.argv[4] == "--inside":
        sys.exit(inside(mode, program, test))
    if os.geteuid() != 0:
        skip("needs root to make a network namespace and a TAP device")
    if shutil.which("tcpdump") is None or shutil.which("ip") is None:
        skip("needs tcpdump and ip")
    if not os.path.exists("/dev/net/tun"):
        skip("no /dev/net/tun")
    if subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        skip("cannot make a network namespace here")
    result = subprocess.run(["unshare", "--net", sys.executable, __file__, mode, program, test, "--inside"],
                            timeout=90)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
