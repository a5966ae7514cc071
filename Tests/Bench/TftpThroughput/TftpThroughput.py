#!/usr/bin/env python3
"""Download throughput of the shell's tftp on zelhost from tftpd-hpa, beside
Linux's curl downloading the same file from the same server over the same
bridge.

As root, in a network namespace of its own (BridgedPeer.py), tftpd-hpa
serves a folder on the bridge's 10.9.0.1; the machine's card is the TAP
port (10.9.0.2), curl runs in the peer namespace (10.9.0.3). Each shell run
boots, sets the address and downloads the file once; a baseline run does
all but the download, so the difference is the download alone. Every copy
is checked byte for byte. Both blocks of 512 bytes (the default) and of
1468 (one full frame) are measured.

    TftpThroughput.py --build build/host-release [--size-mib 64] [--runs 5]
"""

import filecmp
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(BENCH))
sys.path.insert(0, str(BENCH.parent / "Network"))
from BenchTiming import run_samples, shell_file_bench  # noqa: E402
from BridgedPeer import BRIDGE, TAP, make_bridged_peer  # noqa: E402
from RunNetworkCommandsCase import zelhost_command  # noqa: E402

RESET_STATUS = 12  # zelhost's exit status after "reset -s"


def measure(args, zelhost, shell, peer, folder, work):
    source = folder / "big.bin"
    volume = work / "volume"
    volume.mkdir()
    shutil.copy(shell, volume)
    keys = work / "keys"
    keys.write_text("")
    copy = volume / "big.bin"
    curl_copy = work / "curl.bin"
    prologue = f"fs0:\r\nconnect -r\r\nifconfig -s eth0 static 10.9.0.2 255.255.255.0 {BRIDGE}\r\n"

    def boot(download):
        (volume / "startup.nsh").write_text(prologue + download + "reset -s\r\n")
        return zelhost_command(zelhost, volume, shell, keys, work / "transcript", f"tap:{TAP}")

    def checked(path):
        def check():
            if not path.exists() or not filecmp.cmp(source, path, shallow=False):
                sys.exit(f"TftpThroughput: {path} is not the server's file")
            path.unlink()
        return check

    baseline = statistics.median(run_samples("TftpThroughput", boot(""), args.runs, status=RESET_STATUS))
    rows = []
    for block_size in (512, 1468):
        shell_total = statistics.median(run_samples(
            "TftpThroughput", boot(f"tftp -s {block_size} {BRIDGE} big.bin\r\n"), args.runs, status=RESET_STATUS,
            after=checked(copy)))
        curl = statistics.median(run_samples(
            "TftpThroughput", ["nsenter", "-t", str(peer.pid), "-n", "curl", "-s", "--tftp-blksize", str(block_size),
                               "-o", str(curl_copy), f"tftp://{BRIDGE}/big.bin"], args.runs, after=checked(curl_copy)))
        rows.append((block_size, max(shell_total - baseline, 1e-6), curl))
    mib = args.size_mib
    print(f"{'shell start, address and reset':40} median {baseline * 1e3:9.1f} ms")
    for block_size, shell_download, curl in rows:
        print(f"{f'shell tftp, blocks of {block_size}':40} median {shell_download * 1e3:9.1f} ms   "
              f"{mib / shell_download:7.1f} MiB/s")
        print(f"{f'curl tftp://, blocks of {block_size}':40} median {curl * 1e3:9.1f} ms   {mib / curl:7.1f} MiB/s   "
              f"ratio {shell_download / curl:.2f}")


def inside(args, zelhost, shell):
    peer = make_bridged_peer()
    work = pathlib.Path(tempfile.mkdtemp(prefix="zel-bench-tftp-"))
    folder = work / "server"
    folder.mkdir()
    (folder / "big.bin").write_bytes(os.urandom(args.size_mib << 20))
    daemon = subprocess.Popen(["in.tftpd", "-L", "-s", "-a", f"{BRIDGE}:69", "-u", "root", str(folder)])
    time.sleep(0.3)
    try:
        measure(args, zelhost, shell, peer, folder, work)
    finally:
        daemon.terminate()
        daemon.wait(timeout=5)
        peer.kill()
        shutil.rmtree(work, ignore_errors=True)
    return 0


def main():
    inner = "--inside" in sys.argv
    if inner:
        sys.argv.remove("--inside")
    setup = shell_file_bench(__doc__, "TftpThroughput", 64)
    if setup is None:
        return 0
    args, zelhost, shell = setup
    if inner:
        return inside(args, zelhost, shell)
    for tool in ("in.tftpd", "curl", "nsenter"):
        if shutil.which(tool) is None:
            print(f"TftpThroughput: skipped, {tool} is not installed")
            return 0
    if os.geteuid() != 0 or subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        print("TftpThroughput: skipped, needs root and a network namespace")
        return 0
    return subprocess.run(["unshare", "--net", sys.executable, __file__, *sys.argv[1:], "--inside"],
                          timeout=3600).returncode


if __name__ == "__main__":
    sys.exit(main())
