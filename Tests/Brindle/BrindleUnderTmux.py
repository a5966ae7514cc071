#!/usr/bin/env python3
"""The machine started as `./zel run` starts it (Brindle as the boot manager
with the form browser, Velmont and Corvane, the images on one volume, the
argument "boot"), on the real clock in a tmux pane, used as a person uses
it: the countdown shows, a key opens the front page, Down and Enter open
the boot manager page, Enter boots the shell, and `reset` ends the machine
with the reset status. The pane is read with capture-pane.

    BrindleUnderTmux.py --build BUILD

Exit status 77 (skipped) without tmux.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Shell"))
from HexEditUnderTmux import Pane  # noqa: E402

SKIPPED = 77
RESET = 10
CORVANE_FILE = "80CF7257-87AB-47F9-A3FE-D50B76D89541"
IMAGES = ("Brindle.efi", "Shell.efi", "FormBrowserDxe.efi", "Velmont.efi", "Corvane.efi")
# (what the pane must show, then the tmux keys a person presses)
STEPS = [
    ("booting in", ["x"]),
    ("Continue", ["Down", "Enter"]),
    ("Zel Shell", ["Enter"]),
    ("Shell>", ["reset", "Enter"]),
]
END_SECONDS = 30


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    if shutil.which("tmux") is None:
        print("BrindleUnderTmux: tmux is not installed")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="zel-brindle-tmux-") as work:
        volume = os.path.join(work, "boot")
        os.mkdir(volume)
        for image in IMAGES:
            shutil.copy(os.path.join(args.build, "images", image), volume)
        database = os.path.join(args.build, "gen", "pcd", "gPcdDxeDatabase.bin")
        status_file = os.path.join(work, "status")
        pane = Pane([os.path.join(args.build, "zelhost"), "--volume", volume, "--vars", os.path.join(work, "vars"),
                     "--fv-driver", f"{CORVANE_FILE}:{os.path.join(volume, 'Corvane.efi')}:{database}",
                     "--driver", os.path.join(volume, "FormBrowserDxe.efi"),
                     "--driver", os.path.join(volume, "Velmont.efi"),
                     "--boot", os.path.join(volume, "Brindle.efi"), "--", "boot", ";", "echo", "$?", ">", status_file])
        try:
            for text, keys in STEPS:
                if not pane.shows(text):
                    pane_text = subprocess.run(pane.tmux + ["capture-pane", "-p", "-t", "zel"], capture_output=True,
                                               text=True, check=False).stdout
                    print(f"BrindleUnderTmux: the pane never showed '{text}':\n{pane_text}")
                    return 1
                pane.send(keys)
            deadline = time.monotonic() + END_SECONDS
            while not os.path.exists(status_file) and time.monotonic() < deadline:
                time.sleep(0.1)
        finally:
            pane.close()
        status = open(status_file).read().strip() if os.path.exists(status_file) else "none"
        if status != str(RESET):
            print(f"BrindleUnderTmux: the machine ended with {status}, not the reset status {RESET}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
