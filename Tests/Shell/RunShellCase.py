#!/usr/bin/env python3
"""Runs one end-to-end case of the shell on zelhost and compares what the
console showed with the case's expected transcript.

    RunShellCase.py --zelhost ZELHOST --boot IMAGE --case DIR [--image FILE[=NAME] ...]

A case is a folder; every file in it is optional but "expected":
  startup.nsh  copied to the root of the boot volume, beside the boot image
  keys         the key script typed at the console (zelhost --keys)
  files/       copied onto the boot volume as it is
  folders      empty folders to make on the boot volume, one path per line
               ("/" between elements; git keeps no empty folder in files/)
  expected     the transcript the run must show (ZEL_UPDATE_EXPECTED=1 in
               the environment rewrites it from a differing run)
  status       the exit status zelhost must end with (default: not checked)
  options      the boot image's arguments, one line (zelhost's "--" part)
  machine      zelhost's own options for the run, one line (for example
               --driver-samples); ${ZEL_SOURCE_DIR} in it names the source tree
               and ${ZEL_IMAGES} the built images beside zelhost
  mask         one "REGEX REASON" per line: the text matching REGEX (a
               Python pattern without blanks) becomes "*" in both
               transcripts' lines, for values that change from run to run
               such as handle addresses
  disk.sh      makes a disk image for the run: "sh disk.sh IMAGE" in the
               case folder, with ZEL_SOURCE_DIR set to the source tree; the
               image is given to zelhost as --disk IMAGE
  disk-options the disk's options, one line, given as --disk IMAGE:OPTIONS
               (for example fail-writes-after=N, a write fault)
  check.sh     looks at that image after the run: "sh check.sh IMAGE" (same
               folder and environment); it must end with status 0 and print
               exactly the file "checked"
  volume2/     a second volume, copied as it is to a fresh folder and given
               to zelhost as a second --volume after the boot volume (FS1:
               when the shell maps in the machine's order); an otherwise
               empty second volume keeps one file, as git keeps no empty
               folder
  screens/     the screen snapshots the key script takes ({Snapshot "NAME"}
               writes NAME in zelhost's working folder, a fresh one); each
               must equal screens/NAME, and the run must take no other
               (ZEL_UPDATE_EXPECTED=1 rewrites them too)
  volume2-size the second volume's size in KiB, one number: volume2/ is then
               copied onto a tmpfs of that size (mounted with unshare in a
               private mount namespace), so that a case can fill it

The boot image and each --image (the fixture applications, under NAME when
given) are copied to the root of a fresh boot volume, and the boot image
runs from there. Lines
are compared without their trailing blanks; on a difference the script
prints a unified diff and fails.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def normalized(text):
    lines = [line.rstrip() for line in text.replace("\r\n", "\n").split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def masks(case):
    """The patterns of the case's mask file."""
    path = os.path.join(case, "mask")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as handle:
        return [re.compile(line.split()[0]) for line in handle if line.strip()]


def masked(lines, patterns):
    for pattern in patterns:
        lines = [pattern.sub("*", line) for line in lines]
    return lines


def second_volume(case, work):
    """zelhost's options for the case's volume2/, and the command zelhost
    must run under for it (none unless the volume has a size)."""
    source = os.path.join(case, "volume2")
    if not os.path.isdir(source):
        return [], []
    volume = os.path.join(work, "volume2")
    size_file = os.path.join(case, "volume2-size")
    if not os.path.exists(size_file):
        shutil.copytree(source, volume)
        return ["--volume", volume], []
    with open(size_file, encoding="utf-8") as handle:
        kib = int(handle.read().strip())
    os.mkdir(volume)
    # A host folder reports the free space of the file system under it, so a
    # small volume is a tmpfs of its own, mounted in a private namespace that
    # needs no privilege and goes away with the run.
    script = 'mount -t tmpfs -o size="$1"k zel-volume2 "$2" && cp -R "$3"/. "$2" && shift 3 && exec "$@"'
    return ["--volume", volume], ["unshare", "--user", "--map-root-user", "--mount",
                                  "sh", "-c", script, "sh", str(kib), volume, source]


def make_case_disk(case, disk):
    """Makes the case's disk image at disk with its disk.sh; whether that
    worked (printing why not)."""
    environment = dict(os.environ, ZEL_SOURCE_DIR=SOURCE_DIR)
    made = subprocess.run(["sh", "disk.sh", disk], cwd=case, env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if made.returncode != 0:
        print(f"RunShellCase: disk.sh failed:\n{made.stdout.decode('utf-8', 'replace')}")
        return False
    return True


def check_case_disk(case, disk):
    """Whether the case's check.sh, run on the disk image after the run,
    fails or prints other than the case's checked file (printing how)."""
    environment = dict(os.environ, ZEL_SOURCE_DIR=SOURCE_DIR)
    checked = subprocess.run(["sh", "check.sh", disk], cwd=case, env=environment,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    with open(os.path.join(case, "checked"), encoding="utf-8") as handle:
        wanted = normalized(handle.read())
    found = normalized(checked.stdout.decode("utf-8", "replace"))
    differ = False
    if found != wanted:
        sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
            wanted, found, "checked", "check.sh", lineterm=""))
        differ = True
    if checked.returncode != 0:
        print(f"RunShellCase: check.sh ended with {checked.returncode}")
        differ = True
    return differ


def compare_screens(wanted_dir, shots):
    """Whether the run's snapshots (the folder shots) differ from the
    expected ones in wanted_dir (printing how); ZEL_UPDATE_EXPECTED=1 makes
    the run's the expected ones."""
    wanted = sorted(os.listdir(wanted_dir)) if os.path.isdir(wanted_dir) else []
    taken = sorted(os.listdir(shots))
    differ = False
    if wanted != taken:
        print(f"RunShellCase: snapshots {taken}, expected {wanted}")
        differ = True
    for name in taken:
        with open(os.path.join(shots, name), encoding="utf-8") as handle:
            shown = handle.read().splitlines()
        expected_file = os.path.join(wanted_dir, name)
        expected = []
        if os.path.exists(expected_file):
            with open(expected_file, encoding="utf-8") as handle:
                expected = handle.read().splitlines()
        if shown != expected:
            sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
                expected, shown, f"screens/{name}", "snapshot", lineterm=""))
            differ = True
            if os.environ.get("ZEL_UPDATE_EXPECTED") == "1":
                os.makedirs(wanted_dir, exist_ok=True)
                shutil.copy(os.path.join(shots, name), expected_file)
    return differ


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zelhost", required=True)
    parser.add_argument("--boot", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--image", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    expected_file = os.path.join(args.case, "expected")
    with open(expected_file, encoding="utf-8") as handle:
        expected = masked(normalized(handle.read()), masks(args.case))

    with tempfile.TemporaryDirectory(prefix="zel-shell-case-") as work:
        volume = os.path.join(work, "volume")
        files = os.path.join(args.case, "files")
        if os.path.isdir(files):
            shutil.copytree(files, volume)
        else:
            os.mkdir(volume)
        folders = os.path.join(args.case, "folders")
        if os.path.exists(folders):
            with open(folders, encoding="utf-8") as handle:
                for line in handle:
                    if line.strip():
                        os.makedirs(os.path.join(volume, *line.strip().split("/")), exist_ok=True)
        shutil.copy(args.boot, volume)
        for image in args.image:
            path, _, name = image.partition("=")
            shutil.copy(path, os.path.join(volume, name or os.path.basename(path)))
        startup = os.path.join(args.case, "startup.nsh")
        if os.path.exists(startup):
            shutil.copy(startup, os.path.join(volume, "startup.nsh"))
        keys = os.path.join(args.case, "keys")
        if not os.path.exists(keys):
            keys = os.path.join(work, "keys")
            open(keys, "w").close()
        transcript = os.path.join(work, "transcript")
        volume2, wrapper = second_volume(args.case, work)
        command = [*wrapper, args.zelhost, "--headless", "--virtual-clock", "--volume", volume, *volume2,
                   "--boot", os.path.join(volume, os.path.basename(args.boot)),
                   "--keys", keys, "--transcript", transcript]
        machine = os.path.join(args.case, "machine")
        if os.path.exists(machine):
            with open(machine, encoding="utf-8") as handle:
                images = os.path.join(os.path.dirname(os.path.abspath(args.zelhost)), "images")
                text = handle.read().replace("${ZEL_SOURCE_DIR}", SOURCE_DIR).replace("${ZEL_IMAGES}", images)
                command += text.split()
        disk = os.path.join(work, "disk.img")
        if os.path.exists(os.path.join(args.case, "disk.sh")):
            if not make_case_disk(args.case, disk):
                return 1
            disk_options = os.path.join(args.case, "disk-options")
            if os.path.exists(disk_options):
                with open(disk_options, encoding="utf-8") as handle:
                    command += ["--disk", f"{disk}:{handle.read().strip()}"]
            else:
                command += ["--disk", disk]
        options = os.path.join(args.case, "options")
        if os.path.exists(options):
            with open(options, encoding="utf-8") as handle:
                command += ["--"] + handle.read().split()
        shots = os.path.join(work, "screens")
        os.mkdir(shots)
        try:
            run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=args.timeout,
                                 cwd=shots)
        except subprocess.TimeoutExpired:
            print(f"RunShellCase: {args.case} did not end in {args.timeout} s", file=sys.stderr)
            return 1
        shown = ""
        if os.path.exists(transcript):
            with open(transcript, encoding="utf-8", errors="replace") as handle:
                shown = handle.read()
        differ = compare_screens(os.path.join(args.case, "screens"), shots)
        if os.path.exists(os.path.join(args.case, "check.sh")) and check_case_disk(args.case, disk):
            differ = True

    result = 1 if differ else 0
    actual = masked(normalized(shown), masks(args.case))
    if actual != expected:
        sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
            expected, actual, "expected", "shown", lineterm=""))
        result = 1
        if os.environ.get("ZEL_UPDATE_EXPECTED") == "1":
            # A deliberate change of output: the transcript becomes the new
            # expectation, to be reviewed in the diff before it is committed.
            with open(os.path.join(args.case, "expected"), "w", encoding="utf-8") as handle:
                handle.write("".join(line + "\n" for line in normalized(shown)))
    status_file = os.path.join(args.case, "status")
    if os.path.exists(status_file):
        with open(status_file, encoding="utf-8") as handle:
            wanted = int(handle.read().strip())
        if run.returncode != wanted:
            print(f"RunShellCase: zelhost ended with {run.returncode}, expected {wanted}")
            result = 1
    if result:
        sys.stdout.write(run.stdout.decode("utf-8", "replace")[-2000:])
    return result


if __name__ == "__main__":
    sys.exit(main())
