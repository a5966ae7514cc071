#!/usr/bin/env python3
"""hexedit on zelhost's terminal console, typed as a person types it in a
tmux pane, against a headless run of the same keys.

    HexEditUnderTmux.py --zelhost ZELHOST --boot Shell.efi

At each snapshot point the pane (capture-pane's text and SGR attributes,
and the cursor from display-message, rendered by Tests/UBoot/SerialScreen.py)
must equal the headless run's snapshot, and both runs must leave DATA.BIN
changed in exactly the typed bytes. The keys: digits, F1 and Ctrl-G with a
number (Go To Offset), Ctrl-S with Enter at "File to Save: [DATA.BIN]",
Ctrl-Q. Both runs have a pointer (the terminal console always has one; the
headless run gets it from a {Pointer} step it never reaches), since the
hex editor draws the pointer's cell. Exit status 77 (skipped) without tmux.
"""

import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "UBoot"))
from SerialScreen import render  # noqa: E402

SKIPPED = 77
COLUMNS, ROWS = 80, 25
SHELL_OPTIONS = ["-nomap", "-noversion", "-delay", "0"]
# (tmux send-keys arguments, the same keys in a key script, snapshot name)
STEPS = [
    ([], "", "opened"),
    (["-l", "c0de"], "c0de", "typed"),
    (["F1"], "{F1}", None),
    (["-l", "100"], "100", None),
    (["Enter"], "{Enter}", None),
    (["-l", "ff"], "ff", "go-to-with-f1"),
    (["C-g"], "{Ctrl-G}", None),
    (["-l", "257"], "257", None),
    (["Enter"], "{Enter}", None),
    (["-l", "5a"], "5a", "last-byte"),
    (["C-s"], "{Ctrl-S}", "save-prompt"),
    (["Enter"], "{Enter}", "saved"),
    (["C-q"], "{Ctrl-Q}", None),
]
# cmp -l of DATA.BIN afterwards: offset from 1, old and new byte in octal.
CHANGED = ["1 0 300", "2 7 336", "257 0 377", "600 141 132"]
SETTLE_SECONDS = 10


def data():
    return bytes((index * 7) & 0xFF for index in range(600))


def make_volume(work, name, shell):
    volume = os.path.join(work, name)
    os.mkdir(volume)
    with open(os.path.join(volume, "DATA.BIN"), "wb") as handle:
        handle.write(data())
    with open(os.path.join(volume, "startup.nsh"), "w", encoding="ascii") as handle:
        handle.write("fs0:\r\nhexedit DATA.BIN\r\n")
    shutil.copy(shell, os.path.join(volume, "Shell.efi"))
    return volume


def changed(volume):
    with open(os.path.join(volume, "DATA.BIN"), "rb") as handle:
        saved = handle.read()
    original = data()
    lines = [f"{index + 1} {old:o} {new:o}" for index, (old, new) in enumerate(zip(original, saved)) if old != new]
    if len(saved) != len(original):
        lines.append(f"size {len(saved)}")
    return lines


def headless_snapshots(args, work):
    volume = make_volume(work, "headless", args.boot)
    keys = '{WaitScreen "Lines Read"}'
    for _, script, shot in STEPS:
        keys += script + (f'{{Snapshot "{shot}.screen"}}' if shot else "")
    keys_file = os.path.join(work, "keys")
    with open(keys_file, "w", encoding="utf-8") as handle:
        handle.write(keys + "{Pointer 0 0}")
    shots = os.path.join(work, "shots")
    os.mkdir(shots)
    subprocess.run([args.zelhost, "--headless", "--virtual-clock", "--volume", volume, "--boot",
                    os.path.join(volume, "Shell.efi"), "--keys", keys_file, "--", *SHELL_OPTIONS],
                   cwd=shots, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=120, check=False)
    snapshots = {}
    for _, _, shot in STEPS:
        if shot:
            with open(os.path.join(shots, f"{shot}.screen"), encoding="utf-8") as handle:
                snapshots[shot] = handle.read()
    return volume, snapshots


class Pane:
    def __init__(self, command):
        self.tmux = ["tmux", "-L", f"zel-hexedit-{os.getpid()}"]
        subprocess.run(self.tmux + ["new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-s", "zel",
                                    " ".join(command)], check=True)

    def send(self, keys):
        subprocess.run(self.tmux + ["send-keys", "-t", "zel"] + keys, check=True)

    def screen(self):
        """The pane as a snapshot: its rows with their attributes, drawn
        again on SerialScreen's terminal, then its cursor."""
        rows = subprocess.run(self.tmux + ["capture-pane", "-p", "-e", "-N", "-t", "zel"], capture_output=True,
                              text=True, check=True).stdout.rstrip("\n").split("\n")
        column, row, shown = subprocess.run(
            self.tmux + ["display-message", "-p", "-t", "zel", "#{cursor_x} #{cursor_y} #{cursor_flag}"],
            capture_output=True, text=True, check=True).stdout.split()
        stream = "\x1b[H" + "\x1b[0m\r\n".join(rows[:ROWS]) + f"\x1b[{int(row) + 1};{int(column) + 1}H"
        stream += "\x1b[?25h" if shown == "1" else "\x1b[?25l"
        return render(stream.encode("utf-8"), COLUMNS, ROWS)

    def settle_on(self, wanted):
        """The pane once it shows wanted, or as it is when it has not in time."""
        deadline = time.monotonic() + SETTLE_SECONDS
        while True:
            seen = self.screen()
            if seen == wanted or time.monotonic() > deadline:
                return seen
            time.sleep(0.05)

    def shows(self, text):
        deadline = time.monotonic() + SETTLE_SECONDS
        while time.monotonic() <= deadline:
            pane = subprocess.run(self.tmux + ["capture-pane", "-p", "-t", "zel"], capture_output=True, text=True,
                                  check=True).stdout
            if text in pane:
                return True
            time.sleep(0.05)
        return False

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL, check=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zelhost", required=True)
    parser.add_argument("--boot", required=True)
    args = parser.parse_args()
    if shutil.which("tmux") is None:
        print("HexEditUnderTmux: tmux is not installed")
        return SKIPPED
    result = 0
    with tempfile.TemporaryDirectory(prefix="zel-tmux-") as work:
        headless, snapshots = headless_snapshots(args, work)
        live = make_volume(work, "live", args.boot)
        pane = Pane([args.zelhost, "--volume", live, "--boot", os.path.join(live, "Shell.efi"), "--", *SHELL_OPTIONS])
        try:
            if not pane.shows("Lines Read"):
                print("HexEditUnderTmux: hexedit did not start in the pane")
                return 1
            for keys, _, shot in STEPS:
                if keys:
                    pane.send(keys)
                if shot:
                    seen = pane.settle_on(snapshots[shot])
                    if seen != snapshots[shot]:
                        sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
                            snapshots[shot].splitlines(), seen.splitlines(), f"headless {shot}", "tmux pane",
                            lineterm=""))
                        result = 1
            if not pane.shows("FS0:\\>"):
                print("HexEditUnderTmux: hexedit did not end on Ctrl-Q")
                result = 1
        finally:
            pane.close()
        for name, volume in (("headless", headless), ("tmux", live)):
            if changed(volume) != CHANGED:
                print(f"HexEditUnderTmux: the {name} run changed {changed(volume)}, not {CHANGED}")
                result = 1
    return result


if __name__ == "__main__":
    sys.exit(main())
