#!/usr/bin/env python3
"""Runs one form-browser case on zelhost, headless on the virtual clock:
the browser, Velmont and the forms fixture driver are started and the
fixture application shows the formset, answered by the case's keys.

    RunFormsCase.py --zelhost Z --build BUILD --case DIR

DIR holds `keys` (a key script; {Snapshot "NAME.screen"} writes a screen
beside the run), `expected` (the transcript from the application's
"SendForm:" line on: the status, the fixture driver's log of RouteConfig and
Callback, the stored varstore bytes) and the expected NAME.screen files, and may hold `mode`, the console's size
(e.g. 100x31) given to zelhost's --text-mode, `setup`, a key script for the shell run first on the same
variable store (to set the platform's language; it ends with reset), and `machine`, zelhost words
that take the place of the forms fixture (its driver, application and
"--nic none"), with ${IMAGES} and ${TESTS} naming the build's image folders; they go last, so they
may end with "--" and the application's arguments.
ZEL_UPDATE_GOLDEN=1 rewrites the expected files that differ.
"""
import argparse
import difflib
import glob
import os
import subprocess
import sys
import tempfile


def compare(name, expected_path, actual, update):
    expected = open(expected_path, encoding="utf-8").read() if os.path.exists(expected_path) else None
    if expected == actual:
        return True
    if update:
        with open(expected_path, "w", encoding="utf-8") as handle:
            handle.write(actual)
        print(f"updated {expected_path}")
        return True
    print(f"{name} differs:")
    sys.stdout.writelines(difflib.unified_diff((expected or "").splitlines(True), actual.splitlines(True),
                                               "expected", "actual"))
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zelhost", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--case", required=True)
    args = parser.parse_args()
    for name in ("zelhost", "build", "case"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    update = os.environ.get("ZEL_UPDATE_GOLDEN") == "1"
    images = os.path.join(args.build, "images")
    tests = os.path.join(args.build, "test-images")
    with tempfile.TemporaryDirectory() as work:
        transcript = os.path.join(work, "transcript")
        setup = os.path.join(args.case, "setup")
        if os.path.exists(setup):
            run = subprocess.run([args.zelhost, "--headless", "--virtual-clock", "--nic", "none",
                                  "--vars", os.path.join(work, "vars"), "--boot", os.path.join(images, "Shell.efi"),
                                  "--keys", setup], cwd=work, capture_output=True, text=True, timeout=120)
            if run.returncode != 10:
                print(f"the setup run ended with {run.returncode}, not a reset\n{run.stdout}\n{run.stderr}")
                return 1
        fixture = ["--nic", "none", "--driver", os.path.join(tests, "FormsFixtureDxe.efi"),
                   "--boot", os.path.join(tests, "FormsFixtureApp.efi")]
        machine = os.path.join(args.case, "machine")
        if os.path.exists(machine):
            words = open(machine, encoding="utf-8").read().split()
            fixture = [word.replace("${IMAGES}", images).replace("${TESTS}", tests) for word in words]
        command = [args.zelhost, "--headless", "--virtual-clock", "--vars", os.path.join(work, "vars"),
                   "--driver", os.path.join(images, "FormBrowserDxe.efi"),
                   "--driver", os.path.join(images, "Velmont.efi"),
                   "--keys", os.path.join(args.case, "keys"), "--transcript", transcript]
        mode = os.path.join(args.case, "mode")
        if os.path.exists(mode):
            command += ["--text-mode", open(mode, encoding="ascii").read().strip()]
        # The machine's words come last, so they may end with "--" and the
        # application's arguments.
        command += fixture
        run = subprocess.run(command, cwd=work, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            print(f"zelhost ended with {run.returncode}\n{run.stdout}\n{run.stderr}")
            return 1
        text = open(transcript, encoding="utf-8", errors="replace").read().replace("\r\n", "\n")
        start = text.rfind("SendForm:")
        ok = compare("transcript", os.path.join(args.case, "expected"), text[start:] if start >= 0 else text, update)
        shots = sorted(set(glob.glob(os.path.join(work, "*.screen"))) |
                       {os.path.join(work, os.path.basename(p)) for p in glob.glob(os.path.join(args.case, "*.screen"))})
        for shot in shots:
            actual = open(shot, encoding="utf-8").read() if os.path.exists(shot) else "(not written)\n"
            ok = compare(os.path.basename(shot), os.path.join(args.case, os.path.basename(shot)), actual, update) and ok
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
