#!/usr/bin/env python3
"""tgtd restarts in the middle of the shell's copies; the copies complete.

    RunTgtRestart.py kill|stop ZELHOST SHELL_IMAGE

tgtd serves a FAT image as in RunTgtShell.py's dhcp mode: on the Linux side
of a TAP link in a network namespace of the run's own, found through
dnsmasq's root path, so the firmware's TCP meets Linux's TCP directly.
(slirp's forward is no good here: it keeps the firmware's connection open
after tgtd's end, so a lost target shows only when the command times out.)

The shell on zelhost copies a file of a known pattern from the boot volume
to the iSCSI volume and back with cp. While each copy runs (its start line
shown, the shell's next prompt not yet, and tgtd moving the copy's data),
tgtd goes and starts again with the same portal, target and logical unit;
HOW is

  kill  SIGKILL, so the connection is reset with a command in flight;
  stop  a clean stop: the target deleted with its sessions, then tgtd told
        to exit.

tgtd's list of sessions must show the initiator logged in again before the
shell prompts again; both copies must end with success, and the copy back,
the file in the backing image (mcopy) and fsck.fat -n must agree with the
pattern.

Needs root, the tgt package and dnsmasq; ends with 77 (skipped) otherwise.
"""

import os
import random
import subprocess
import sys
import tempfile
import threading
import time

from TgtShellSupport import (INITIATOR, LINUX, SHUT_DOWN, SKIPPED, TAP, TAP_TOOLS, TOOLS, Tgtd, driver_options,
                             make_tap, missing_tools, print_logs, rerun_in_namespace, run, settings_script,
                             start_dnsmasq, zelhost_command)

PATTERN_SIZE = 24 << 20
# tgtd must have moved this much of a copy before it goes, so the restart
# falls inside the copy rather than at its start.
UNDER_WAY = 4 << 20
# The two copies; each one's start and end line bracket it in the transcript.
COPIES = [("up", "cp fs0:\\pattern.bin fs2:\\PATTERN.BIN", "rchar"),
          ("down", "cp fs2:\\PATTERN.BIN fs0:\\back.bin", "wchar")]
# Seconds: for the shell to reach a copy, for tgtd to move the copy's first
# part, for the session to come back on the new tgtd, and for the whole run
# with the copies (under the test's timeout).
WAIT_FOR_START = 30
WAIT_FOR_UNDER_WAY = 30
WAIT_FOR_LOGIN = 20
WAIT_FOR_SHELL = 240


class Transcript:
    """The console text zelhost streams, read as it comes."""

    def __init__(self, stream):
        self._text = ""
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._reader.start()

    def _read(self, stream):
        for chunk in iter(lambda: stream.read1(4096), b""):
            with self._lock:
                self._text += chunk.decode("utf-8", errors="replace").replace("\r\n", "\n")

    def text(self):
        with self._lock:
            return self._text

    def finish(self):
        self._reader.join(timeout=10)
        return self.text()


def moved_bytes(process, counter):
    """tgtd's bytes read or written (all its threads), from /proc."""
    with open(f"/proc/{process.pid}/io", encoding="ascii") as handle:
        for line in handle:
            name, value = line.split(":")
            if name == counter:
                return int(value)
    raise RuntimeError(f"/proc/{process.pid}/io has no {counter}")


def wait_until(condition, seconds, step=0.02):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def logged_in(target):
    return f"Initiator: {INITIATOR}" in target.admin("--op show --mode target").stdout.decode()


def clean_stop(target, notes):
    """Takes the target offline, deletes it with its sessions and tells tgtd
    to exit; a tgtd that stays is killed, and the stop was not clean."""
    target.admin("--op update --mode target --tid 1 --name state --value offline")
    # A command still running on the unit holds the deletion off a moment.
    for _ in range(50):
        deleted = target.admin("--op delete --mode target --tid 1 --force")
        if deleted.returncode == 0:
            break
        time.sleep(0.1)
    notes.append(f"tgtadm delete target: {deleted.returncode} {deleted.stdout.decode().strip()!r}")
    target.admin("--op delete --mode system")
    try:
        target.process.wait(timeout=10)
        return True
    except subprocess.TimeoutExpired:
        target.stop()
        return False


def restart_inside(name, counter, transcript, target, how, notes):
    """Waits for the copy to be under way, restarts tgtd, and waits for the
    initiator's new login; returns what went wrong, if anything."""
    begins, ends = f"\ncopy {name} begins\n", f"\ncopy {name} ended\n"
    if not wait_until(lambda: begins in transcript.text(), WAIT_FOR_START):
        return [f"the shell never began the copy {name}"]
    start = moved_bytes(target.process, counter)
    wait_until(lambda: moved_bytes(target.process, counter) - start >= UNDER_WAY or ends in transcript.text(),
               WAIT_FOR_UNDER_WAY)
    moved = moved_bytes(target.process, counter) - start
    before = transcript.text()
    gone = time.monotonic()
    clean = True
    if how == "kill":
        target.stop()
    else:
        clean = clean_stop(target, notes)
    # What the shell printed after the copy's command line: no prompt yet.
    after_command = before[before.index(begins) + len(begins):].partition("\n")[2]
    notes.append(f"copy {name}: tgtd went ({how}) after {moved >> 20} MiB ({counter}); since the cp line the "
                 f"shell had printed {after_command!r}")
    failures = [] if clean else [f"tgtd stayed after its clean stop during the copy {name}"]
    if moved < UNDER_WAY:
        failures.append(f"the copy {name} ended before tgtd had moved {UNDER_WAY >> 20} MiB")
    if "Shell>" in after_command:
        failures.append(f"the shell prompted again before tgtd went during the copy {name}")
    target.start()
    notes.append(f"copy {name}: tgtd serves again after {time.monotonic() - gone:.1f} s")
    if not wait_until(lambda: logged_in(target), WAIT_FOR_LOGIN, step=0.2):
        failures.append(f"the initiator did not log in again during the copy {name}:\n"
                        f"{target.admin('--op show --mode target').stdout.decode()}")
    elif ends in transcript.text():
        failures.append(f"the copy {name} had ended before the new login was seen")
    else:
        notes.append(f"copy {name}: the initiator logged in to the new tgtd {time.monotonic() - gone:.1f} s after "
                     "tgtd went, while the copy ran")
    return failures


def check_files(work, image, pattern):
    failures = []
    back = os.path.join(work, "volume", "back.bin")
    if not os.path.exists(back):
        failures.append("back.bin was not copied")
    else:
        with open(back, "rb") as handle:
            if handle.read() != pattern:
                failures.append("back.bin differs from the pattern")
    stored = os.path.join(work, "stored.bin")
    if run(["mcopy", "-n", "-i", image, "::PATTERN.BIN", stored]).returncode != 0:
        failures.append("mcopy found no PATTERN.BIN on the volume")
    else:
        with open(stored, "rb") as handle:
            if handle.read() != pattern:
                failures.append("PATTERN.BIN on the volume differs from the pattern")
    checked = run(["fsck.fat", "-n", image])
    print(checked.stdout.decode())
    if checked.returncode != 0:
        failures.append("fsck.fat found faults")
    return failures


def copy_script():
    lines = ["connect -r", "map -r"]
    for name, command, _ in COPIES:
        lines += [f"echo copy {name} begins", command, f"echo copy {name} ended"]
    return "\n".join(lines + ["reset -s", ""])


def session(how, zelhost, shell_image):
    if not make_tap():
        print("skipped: cannot make the TAP device")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="zel-tgt-restart-") as work:
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        pattern = random.Random(19).randbytes(PATTERN_SIZE)
        with open(os.path.join(volume, "pattern.bin"), "wb") as handle:
            handle.write(pattern)
        image = os.path.join(work, "lun.img")
        for command in (["truncate", "-s", "64M", image], ["mkfs.fat", "-F", "16", "-n", "ZELISCSI", image]):
            made = run(command)
            if made.returncode != 0:
                print(f"{' '.join(command)}: {made.stdout.decode()}")
                return 1
        target = Tgtd(work, image, LINUX)
        dnsmasq = start_dnsmasq(work)
        failures, notes = [], []
        try:
            status = run(zelhost_command(zelhost, shell_image, work, settings_script("dhcp"), [],
                                         os.path.join(work, "transcript"))).returncode
            if status != SHUT_DOWN:
                print(f"storing the settings ended with {status}")
                return 1
            machine = ["--nic", f"tap:{TAP}", *driver_options(zelhost, ["Udp4Dxe", "Dhcp4Dxe"])]
            deadline = time.monotonic() + WAIT_FOR_SHELL
            shell = subprocess.Popen(zelhost_command(zelhost, shell_image, work, copy_script(), machine, "-"),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            try:
                transcript = Transcript(shell.stdout)
                for name, _, counter in COPIES:
                    failures += restart_inside(name, counter, transcript, target, how, notes)
                status = shell.wait(timeout=max(1.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                status = None
                failures.append(f"the shell run took more than {WAIT_FOR_SHELL} s")
            finally:
                if shell.poll() is None:
                    shell.kill()
                    shell.wait()
            text = transcript.finish()
        finally:
            target.stop()
            dnsmasq.terminate()
            dnsmasq.wait()
        print(text)
        for note in notes:
            print(note)
        with open(os.path.join(work, "serial"), encoding="utf-8", errors="replace") as handle:
            for line in handle:
                if line.startswith("iSCSI:"):
                    print(f"firmware: {line.rstrip()}")
        if status != SHUT_DOWN:
            failures.append(f"the shell run ended with {status}")
        for name, _, _ in COPIES:
            if f"\ncopy {name} ended\n" not in text:
                failures.append(f"the copy {name} never ended")
        if "\ncp: " in text:
            failures.append("cp reported a failure")
        failures += check_files(work, image, pattern)
        if failures:
            print_logs(work, ["serial", "tgtd.log", "dnsmasq.log"])
        for failure in failures:
            print(f"FAILED: {failure}")
        return 1 if failures else 0


def main():
    how, zelhost, shell_image = sys.argv[1], sys.argv[2], sys.argv[3]
    if how.endswith("-inside"):
        return session(how.removesuffix("-inside"), zelhost, shell_image)
    if os.geteuid() != 0:
        print("skipped: tgtd needs root")
        return SKIPPED
    missing = missing_tools(TOOLS + TAP_TOOLS)
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return SKIPPED
    # Everything runs in a network namespace of its own.
    return rerun_in_namespace(__file__, how, zelhost, shell_image)


if __name__ == "__main__":
    sys.exit(main())
