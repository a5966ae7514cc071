#!/usr/bin/env python3
"""Runs Sarrow on zelhost against two tftpd-hpa servers on a TAP link, in a
network namespace of its own (root only; exit 77 elsewhere).

    RunSarrowTftpOnTap.py --zelhost Z --build BUILD --fixtures DIR

Linux's side of the TAP device zt0 has 10.9.0.1, where a server refuses the
"tsize" option, and 10.9.0.3, where a server announces sizes. The machine
has no path list (no Corvane) and a static address in each path. The shell
installs with "setfdt PATH -i" and dumps the table after each try:
  Board-v16.dtb from the server without sizes, then Board-v17.dtb from the
  one with sizes: each dump equals dtc's decoding of the file;
  big.dtb (16 MiB and one byte) from the server with sizes: the
  installation fails with "file larger than expected" before any data moves
  and the dump still shows Board-v17.dtb.
The link follows real time, and the drivers move a block per timer tick, so
an unannounced file of that size would take minutes: the scripted servers of
BdsLibTests cover it.
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import DtsNormalize  # noqa: E402
from RunSarrowCase import NETWORK_DRIVERS, dtc_lines, dumps  # noqa: E402

SKIP = 77
TAP = "zt0"
NO_TSIZE, WITH_TSIZE = "10.9.0.1", "10.9.0.3"
CARD = "PciRoot(0x0)/Pci(0x3,0x0)/MAC(025A454C0001,0x1)"
LARGEST = 16 * 1024 * 1024
# (server, file, the tree the table holds afterwards)
STEPS = [(NO_TSIZE, "Board-v16.dtb", "Board-v16.dtb"), (WITH_TSIZE, "Board-v17.dtb", "Board-v17.dtb"),
         (WITH_TSIZE, "big.dtb", "Board-v17.dtb")]


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def path_to(server, name):
    return f"{CARD}/IPv4({server},UDP,Static,10.9.0.2,0.0.0.0,255.255.255.0)/{name}"


def serve(folder):
    """Both servers over folder; the processes."""
    servers = []
    for address, extra in ((NO_TSIZE, ["--refuse", "tsize"]), (WITH_TSIZE, [])):
        servers.append(subprocess.Popen(["in.tftpd", "--foreground", "--listen", "--address", f"{address}:69",
                                         "--secure", *extra, folder], stderr=subprocess.DEVNULL))
    return servers


def inside(args):
    try:
        for command in (["ip", "link", "set", "lo", "up"], ["ip", "tuntap", "add", "dev", TAP, "mode", "tap"],
                        ["ip", "addr", "add", f"{NO_TSIZE}/24", "dev", TAP],
                        ["ip", "addr", "add", f"{WITH_TSIZE}/24", "dev", TAP], ["ip", "link", "set", TAP, "up"]):
            subprocess.run(command, check=True, capture_output=True)
    except (subprocess.CalledProcessError, FileNotFoundError) as error:
        skip(f"cannot make the TAP device: {error}")
    images = os.path.join(args.build, "images")
    with tempfile.TemporaryDirectory() as work:
        served = os.path.join(work, "served")
        os.mkdir(served)
        for name in ("Board-v16.dtb", "Board-v17.dtb"):
            shutil.copy(os.path.join(args.fixtures, name), served)
        # A valid tree padded past the loader's largest buffer by one byte.
        with open(os.path.join(args.fixtures, "virt.dtb"), "rb") as handle:
            big = handle.read()
        with open(os.path.join(served, "big.dtb"), "wb") as handle:
            handle.write(big + bytes(LARGEST + 1 - len(big)))
        os.chmod(work, 0o755)
        os.chmod(served, 0o755)
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        script = "".join(f'setfdt "{path_to(server, name)}" -i\r\ndumpfdt\r\n' for server, name, _ in STEPS)
        with open(os.path.join(volume, "startup.nsh"), "w", newline="") as handle:
            handle.write(script + "reset -s\r\n")
        transcript = os.path.join(work, "transcript")
        servers = serve(served)
        try:
            command = [args.zelhost, "--headless", "--volume", volume, "--nic", f"tap:{TAP}",
                       *[part for name in NETWORK_DRIVERS + ["Sarrow"]
                         for part in ("--driver", os.path.join(images, name + ".efi"))],
                       "--boot", os.path.join(images, "Shell.efi"), "--transcript", transcript]
            run = subprocess.run(command, capture_output=True, timeout=240)
        finally:
            for server in servers:
                server.terminate()
                server.wait(timeout=5)
        with open(transcript, encoding="latin-1") as handle:
            text = handle.read()
    failed = run.returncode != 12  # reset -s: shutdown
    got = dumps(text)
    if len(got) != len(STEPS):
        print(f"{len(got)} dumps for {len(STEPS)} steps")
        failed = True
    for (server, name, holds), dump in zip(STEPS, got):
        ours = DtsNormalize.normalize(dump, escaped=False)
        theirs = dtc_lines(os.path.join(args.fixtures, holds))
        if ours != theirs:
            failed = True
            print(f"{name} from {server}: the table is not {holds}")
            for line in difflib.unified_diff(theirs, ours, "dtc", "dumpfdt", lineterm=""):
                print(line)
        else:
            print(f"{name} from {server}: the table holds {holds}, {len(ours)} lines agree")
    for wanted, count in (("Downloading failed, file larger than expected.", 1),
                          ("Failed to download the file - Error=Bad Buffer Size", 1),
                          ("Downloading the file <big.dtb>", 0),
                          ("Downloading the file <Board-v16.dtb> from the TFTP server", 1)):
        if text.count(wanted) != count:
            failed = True
            print(f"'{wanted}' shown {text.count(wanted)} times, not {count}")
    # The slider needs an announced size; without one only the count shows.
    for name, slider in (("Board-v16.dtb", False), ("Board-v17.dtb", True)):
        progress = text.split(f"<{name}> from the TFTP server", 1)[-1].split("Installation of", 1)[0]
        if ("0 Kb" not in progress) or (("[" in progress) != slider):
            failed = True
            print(f"{name}: the progress is not the {'slider' if slider else 'count'}: {progress!r}")
    if failed:
        stderr = run.stderr.decode(errors="replace")
        print(f"zelhost status {run.returncode}\n--- transcript\n{text}\n--- zelhost\n{stderr}")
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser()
    for name in ("--zelhost", "--build", "--fixtures"):
        parser.add_argument(name, required=True)
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    if args.inside:
        return inside(args)
    if os.geteuid() != 0:
        skip("needs root to make a network namespace and a TAP device")
    if shutil.which("in.tftpd") is None or shutil.which("ip") is None:
        skip("needs tftpd-hpa and ip")
    if not os.path.exists("/dev/net/tun"):
        skip("no /dev/net/tun")
    if subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        skip("cannot make a network namespace here")
    return subprocess.run(["unshare", "--net", sys.executable, __file__, *sys.argv[1:], "--inside"],
                          timeout=300).returncode


if __name__ == "__main__":
    sys.exit(main())
