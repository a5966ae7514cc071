#!/usr/bin/env python3
"""Runs Brindle on zelhost, headless on the virtual clock, with the form
browser, Velmont and Corvane (the platform's PCD database), answered by a
case's keys, and compares its screens with the expected ones.

    RunBrindleCase.py --zelhost Z --build BUILD --case DIR

DIR holds `keys` (a key script; {Snapshot "NAME.screen"} writes a screen
beside the run) and the expected NAME.screen files, and may hold
  machine   more zelhost options, one line; ${ZEL_SOURCE_DIR} and
            ${ZEL_BUILD_DIR} name the source and build trees
  status    the exit status zelhost must end with (default 0; 10 is a cold
            reset)
  expected  the transcript's lines that must appear, in order
  banner    NAME.screen whose banner must show what dmidecode decodes from
            the --smbios table of the machine
  pcd       the PCD database Corvane serves (default the platform's), a path
            as in machine
  drivers   the drivers started before Brindle, by image name (default
            FormBrowserDxe.efi Velmont.efi) or by a path as in machine
  setup     a key script for the shell, run first on the same machine and
            variable store (to set variables or add options; it ends with
            reset)
  again     a key script for a second run of the same image on the same
            variable store, after the first (it must end with status 0)
  arguments the booted image's arguments, one line
  app       the application booted instead of Brindle, a path as in machine
  disk      files for a FAT disk the run gets, one "FILE=\\PATH" a line
            (FILE an image name of the build, or a path as in machine),
            made with MakeBootDisk.py
  stored    every boot and driver option and order the variable store
            holds after the runs, as StoredOptions.py reads them
A run also fails when zelhost reports an image that left pool blocks
behind. ZEL_UPDATE_GOLDEN=1 rewrites the expected screens that differ.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Forms"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from RunFormsCase import compare  # noqa: E402
from StoredOptions import describe  # noqa: E402

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CORVANE_FILE = "80CF7257-87AB-47F9-A3FE-D50B76D89541"


def dmidecode_banner(table):
    """The banner texts dmidecode's decoding of the table gives: product,
    processor version and speed of the first populated socket, firmware
    version and the memory ranges' total."""
    text = subprocess.run(["dmidecode", "--from-dump", table], capture_output=True, text=True, check=True).stdout
    records = [block for block in text.split("\nHandle ")[1:]]
    banner, memory = {}, 0
    for record in records:
        kind = int(re.search(r"DMI type (\d+)", record).group(1))
        fields = dict(re.findall(r"^\t([^:\n]+): (.*)$", record, re.M))
        # dmidecode's words for a string number 0, which the banner leaves empty.
        fields = {key: "" if value == "Not Specified" else value for key, value in fields.items()}
        if kind == 0 and "firmware" not in banner:
            banner["firmware"] = fields.get("Version", "")
        elif kind == 1:
            banner["product"] = fields.get("Product Name", "")
        elif kind == 4 and "processor" not in banner and fields.get("Status", "").startswith("Populated"):
            banner["processor"] = fields.get("Version", "")
            speed = re.match(r"(\d+) MHz", fields.get("Current Speed", ""))
            if speed:
                mhz = int(speed.group(1))
                banner["speed"] = f"{mhz // 1000}.{mhz % 1000 // 10:02d} GHz"
        elif kind == 19:
            size = re.match(r"(\d+) (kB|MB|GB|TB)", fields.get("Range Size", ""))
            if size:
                memory += int(size.group(1)) * {"kB": 1 / 1024, "MB": 1, "GB": 1024, "TB": 1024 * 1024}[size.group(2)]
    banner["memory"] = f"{int(memory)} MB RAM"
    return banner


def check_banner(screen, table):
    rows = [line[1:-1] for line in screen.splitlines() if line.startswith("|")]
    expected = dmidecode_banner(table)
    wanted = [(1, expected.get("product", "")), (2, expected.get("processor", "")), (2, expected.get("speed", "")),
              (3, expected.get("firmware", "")), (3, expected["memory"])]
    ok = True
    for row, text in wanted:
        if text and text not in rows[row]:
            print(f"banner row {row} lacks dmidecode's '{text}': '{rows[row]}'")
            ok = False
    return ok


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
    def expand(text):
        return text.replace("${ZEL_SOURCE_DIR}", SOURCE_DIR).replace("${ZEL_BUILD_DIR}", args.build)

    extra = []
    machine = os.path.join(args.case, "machine")
    if os.path.exists(machine):
        extra = expand(open(machine, encoding="utf-8").read()).split()
    pcd_file = os.path.join(args.case, "pcd")
    database = expand(open(pcd_file, encoding="utf-8").read().strip()) if os.path.exists(pcd_file) \
        else os.path.join(args.build, "gen", "pcd", "gPcdDxeDatabase.bin")
    drivers_file = os.path.join(args.case, "drivers")
    drivers = expand(open(drivers_file, encoding="utf-8").read()).split() if os.path.exists(drivers_file) \
        else ["FormBrowserDxe.efi", "Velmont.efi"]
    with tempfile.TemporaryDirectory() as work:
        transcript = os.path.join(work, "transcript")
        disk_file = os.path.join(args.case, "disk")
        if os.path.exists(disk_file):
            disk = os.path.join(work, "disk.img")
            files = []
            for line in expand(open(disk_file, encoding="utf-8").read()).split():
                image, _, path = line.partition("=")
                files += ["--file", f"{os.path.join(images, image)}={path}"]
            subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "Tools", "MakeBootDisk.py"), "--out", disk,
                            *files], check=True, capture_output=True)
            extra += ["--disk", disk]
        setup = os.path.join(args.case, "setup")
        if os.path.exists(setup):
            run = subprocess.run([args.zelhost, "--headless", "--virtual-clock", "--nic", "none",
                                  "--vars", os.path.join(work, "vars"), *extra, "--boot", os.path.join(images, "Shell.efi"),
                                  "--keys", setup], cwd=work, capture_output=True, text=True, timeout=120)
            if run.returncode != 10:
                print(f"the setup run ended with {run.returncode}, not a reset\n{run.stdout}\n{run.stderr}")
                return 1
        app_file = os.path.join(args.case, "app")
        app = expand(open(app_file, encoding="utf-8").read().strip()) if os.path.exists(app_file) \
            else os.path.join(images, "Brindle.efi")
        command = [args.zelhost, "--headless", "--virtual-clock", "--nic", "none",
                   "--vars", os.path.join(work, "vars"),
                   "--fv-driver", f"{CORVANE_FILE}:{os.path.join(images, 'Corvane.efi')}:{database}",
                   *[argument for image in drivers for argument in ("--driver", os.path.join(images, image))],
                   *extra,
                   "--boot", app,
                   "--keys", os.path.join(args.case, "keys"), "--transcript", transcript]
        arguments_file = os.path.join(args.case, "arguments")
        if os.path.exists(arguments_file):
            command += ["--", *open(arguments_file, encoding="utf-8").read().split()]
        run = subprocess.run(command, cwd=work, capture_output=True, text=True, timeout=120)
        again = os.path.join(args.case, "again")
        if os.path.exists(again):
            keys_at = command.index("--keys")
            second = subprocess.run([*command[:keys_at], "--keys", again, *command[keys_at + 2:]], cwd=work,
                                    capture_output=True, text=True, timeout=120)
            if second.returncode != 0:
                print(f"the second run ended with {second.returncode}\n{second.stdout}\n{second.stderr}")
                return 1
        status_file = os.path.join(args.case, "status")
        status = int(open(status_file).read()) if os.path.exists(status_file) else 0
        text = open(transcript, encoding="utf-8", errors="replace").read().replace("\r\n", "\n") \
            if os.path.exists(transcript) else ""
        ok = True
        if run.returncode != status:
            print(f"zelhost ended with {run.returncode}, not {status}\n{run.stdout}\n{run.stderr}\n{text[-3000:]}")
            ok = False
        # zelhost names every image that left pool blocks behind when it ended.
        for line in (run.stderr + (second.stderr if os.path.exists(again) else "")).splitlines():
            if " leaked " in line:
                print(line)
                ok = False
        expected = os.path.join(args.case, "expected")
        if os.path.exists(expected):
            at = 0
            for line in open(expected, encoding="utf-8").read().splitlines():
                found = text.find(line, at)
                if found < 0:
                    print(f"the transcript lacks '{line}' (after offset {at})")
                    ok = False
                    break
                at = found + len(line)
        shots = sorted(set(glob.glob(os.path.join(work, "*.screen"))) |
                       {os.path.join(work, os.path.basename(p)) for p in glob.glob(os.path.join(args.case, "*.screen"))})
        for shot in shots:
            actual = open(shot, encoding="utf-8").read() if os.path.exists(shot) else "(not written)\n"
            ok = compare(os.path.basename(shot), os.path.join(args.case, os.path.basename(shot)), actual, update) and ok
        stored = os.path.join(args.case, "stored")
        if os.path.exists(stored):
            wanted = open(stored, encoding="utf-8").read().splitlines()
            held = describe(os.path.join(work, "vars"))
            if held != wanted:
                print("the store holds:\n" + "\n".join(held) + "\nnot:\n" + "\n".join(wanted))
                ok = False
        banner = os.path.join(args.case, "banner")
        if os.path.exists(banner):
            shot = os.path.join(work, open(banner, encoding="utf-8").read().strip())
            table = extra[extra.index("--smbios") + 1]
            ok = os.path.exists(shot) and check_banner(open(shot, encoding="utf-8").read(), table) and ok
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
