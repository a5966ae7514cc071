#!/usr/bin/env python3
"""Runs one end-to-end case of the shell (a folder of Tests/Shell/Cases, see
Tests/Shell/RunShellCase.py) on the aarch64 Shell.efi under U-Boot and QEMU,
and compares the serial console with the case's expected transcript.

    RunShellCaseOnUBoot.py --shell Shell.efi --driver HiiCompletionDxe.efi
                           --probe ShellProbe.efi --case DIR [--log FILE]

The disk is laid out as zelhost lays out its boot volume: the shell, probe.efi
and startup.nsh at the root, then the case's files/ and folders. A case's
disk.sh image (or its volume2/, on a disk of its own) is the second disk, as
it is on zelhost, and its check.sh looks at that image after the run, as
RunShellCase.py has it. boot.scr
starts the HII completion driver, sets the shell's load options from the
case's options file (U-Boot hands "bootargs" to the image as they are, so
they begin with the image's name, as zelhost's do) and starts /Shell.efi.

The transcript is what the console shows after U-Boot's "Booting /\\Shell.efi"
line, without terminal escape sequences and carriage returns. The case's
keys are typed on the serial console in the order its key script gives,
each {Wait "text"} holding the rest until the text has appeared. The
console's screen is the same stream rendered by SerialScreen.py (80x25):
{WaitScreen "text"} holds the rest until a row of it shows the text, and
{Snapshot "NAME"} waits until the console has been quiet for a moment
(a serial line has no sign that the program is waiting for its next key)
and writes the screen's snapshot; the snapshots must equal the case's
screens/, as on zelhost. zelhost ends
a run when the shell waits for a key the script does not have; here a marker
word is typed after the last key instead, and the transcript ends where the
shell echoes it. A run also ends when the shell returns to U-Boot or QEMU
stops (a reset).

A case whose folder holds a file named "uboot" has a platform difference
that file explains; its first word says what to do:
  skip REASON        the case does not run here (exit status 77: skipped)
  drop REGEX REASON  lines matching REGEX (a Python pattern without blanks:
                     write \\s for one) are left out of both transcripts
  mask REGEX REASON  the text matching REGEX is replaced by "*" in both
                     transcripts' lines and in the text rows of both
                     sides' screens
  attribute XX=YY REASON
                     zelhost's text attribute XX (two hex digits) shows as
                     YY on U-Boot's console: the case's screens are compared
                     with XX read as YY
Several drop, mask and attribute lines are allowed.
The case's status file is not checked: zelhost's exit status has no
counterpart on U-Boot.
"""

import argparse
import difflib
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "Shell"))
from RunOnUBoot import DEBUG_UART_FLAGS, TOOLS, UBOOT  # noqa: E402
from RunShellCase import check_case_disk, compare_screens, make_case_disk, normalized  # noqa: E402
from SerialScreen import QUIET_SECONDS, SerialScreen  # noqa: E402
from UBootScreens import map_attributes  # noqa: E402

sys.path.insert(0, TOOLS)
from MakeBootDisk import PARTITION_START  # noqa: E402

SHELL_STARTED = b"Booting /\\Shell.efi\r\n"
SHELL_ENDED = b"Zel: the shell ended"
APPLICATION_FAILED = re.compile(rb"## Application failed, r = \d+\r?\n$")
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests
RESET_ANNOUNCED = re.compile(rb"(resetting|poweroff) \.\.\.\s*$")
# Typed after the case's keys; no case's transcript holds it.
END_MARKER = "zelcaseendmarker"

BOOT_COMMANDS = """\
load ${{devtype}} ${{devnum}}:${{distro_bootpart}} ${{kernel_addr_r}} /EFI/Zel/HiiCompletionDxe.efi
bootefi ${{kernel_addr_r}} || echo Zel: the firmware has its own configuration routing
setenv bootargs '{options}'
load ${{devtype}} ${{devnum}}:${{distro_bootpart}} ${{kernel_addr_r}} /Shell.efi
bootefi ${{kernel_addr_r}}
echo {ended}
"""

# What the serial console sends for zelhost's named keys.
NAMED_KEYS = {
    "enter": "\r", "esc": "\x1b", "tab": "\t", "backspace": "\x08",
    "up": "\x1b[A", "down": "\x1b[B", "right": "\x1b[C", "left": "\x1b[D",
    "home": "\x1b[H", "end": "\x1b[F", "insert": "\x1b[2~", "delete": "\x1b[3~",
    "pgup": "\x1b[5~", "pgdn": "\x1b[6~",
    "f1": "\x1bOP", "f2": "\x1bOQ", "f3": "\x1bOR", "f4": "\x1bOS",
    "f5": "\x1b[15~", "f6": "\x1b[17~", "f7": "\x1b[18~", "f8": "\x1b[19~",
    "f9": "\x1b[20~", "f10": "\x1b[21~", "f11": "\x1b[23~", "f12": "\x1b[24~",
}
# The key script's steps that take a quoted text, and what each waits for
# before the keys after it: the transcript to show the text, the screen to
# show it, or the console to go quiet (before a snapshot of the screen).
QUOTED_STEPS = {'{wait "': "text", '{waitscreen "': "screen", '{snapshot "': "quiet"}

# CSI sequences, the two-character ESC 7 / ESC 8 and friends, and OSC.
ESCAPES = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\x1b[@-Z\\-_0-9=>]")


def key_steps(script):
    """The key script as [wait, keys, snapshot] steps: each step's keys are
    typed once its wait (None: at once; ("text", TEXT), ("screen", TEXT) or
    ("quiet", None)) is over, after the screen's snapshot is written to the
    file named snapshot (None: no snapshot)."""
    steps = [[None, "", None]]
    index = 0
    while index < len(script):
        character = script[index]
        if character in "\r\n":
            index += 1
        elif script.startswith("{{", index):
            steps[-1][1] += "{"
            index += 2
        elif character == "{":
            quoted = next((start for start in QUOTED_STEPS if script[index:index + len(start)].lower() == start),
                          None)
            if quoted:
                close = script.index('"}', index + len(quoted))
                text = script[index + len(quoted):close]
                kind = QUOTED_STEPS[quoted]
                steps.append([(kind, None if kind == "quiet" else text), "", text if kind == "quiet" else None])
                index = close + 2
                continue
            close = script.index("}", index)
            name = script[index + 1:close].lower()
            if name in NAMED_KEYS:
                steps[-1][1] += NAMED_KEYS[name]
            elif re.fullmatch(r"ctrl-[a-z]", name):
                steps[-1][1] += chr(ord(name[-1]) - ord("a") + 1)
            else:
                raise ValueError(f"key {{{name}}} has no serial form here")
            index = close + 1
        else:
            steps[-1][1] += character
            index += 1
    return steps


def read_note(case):
    """The case's "uboot" note as (skip reason or None, {"drop": [...], "mask": [...]}
    compiled patterns, {zelhost attribute: U-Boot's} as hex texts)."""
    path = os.path.join(case, "uboot")
    patterns = {"drop": [], "mask": []}
    attributes = {}
    if not os.path.exists(path):
        return None, patterns, attributes
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            words = line.strip().split(None, 1)
            if not words:
                continue
            if words[0] == "skip":
                return words[1] if len(words) > 1 else "no reason given", patterns, attributes
            if words[0] in patterns and len(words) > 1:
                patterns[words[0]].append(re.compile(words[1].split()[0]))
            elif words[0] == "attribute" and len(words) > 1 and re.fullmatch(
                    r"[0-9A-F]{2}=[0-9A-F]{2}", words[1].split()[0]):
                zelhost, shown = words[1].split()[0].split("=")
                attributes[zelhost] = shown
            else:
                raise ValueError(f"{path}: cannot read {line.strip()!r}")
    return None, patterns, attributes


def as_compared(snapshot, masks, attributes):
    """The snapshot as the case's note has it compared: its text rows
    masked, its attributes read through the map."""
    lines = [mask_line(line, masks) if line.startswith("|") else line for line in snapshot.split("\n")]
    return map_attributes("\n".join(lines), attributes)


def mask_line(line, masks):
    for mask in masks:
        line = mask.sub("*", line)
    return line


def mask_shots(shots, masks):
    """The run's snapshots with their text rows masked as the note says."""
    for name in os.listdir(shots):
        path = os.path.join(shots, name)
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(as_compared(text, masks, {}))


def expected_screens(case, masks, attributes, work):
    """A copy of the case's screens/ as U-Boot's console should show them.
    The U-Boot run compares with the copy, so that ZEL_UPDATE_EXPECTED
    never rewrites zelhost's screens from it."""
    copy = os.path.join(work, "expected-screens")
    os.mkdir(copy)
    screens = os.path.join(case, "screens")
    for name in sorted(os.listdir(screens)) if os.path.isdir(screens) else []:
        with open(os.path.join(screens, name), encoding="utf-8") as handle:
            text = handle.read()
        with open(os.path.join(copy, name), "w", encoding="utf-8") as handle:
            handle.write(as_compared(text, masks, attributes))
    return copy


def copy_sorted(folder, image, target):
    """Copies a host folder onto the FAT image, each folder's entries made in
    the order zelhost lists a host folder (by upper-cased name), since FAT
    lists them in the order they were made."""
    for name in sorted(os.listdir(folder), key=lambda name: (name.upper(), name)):
        host = os.path.join(folder, name)
        if os.path.isdir(host):
            # A case's folder may be named as the boot files' folder is.
            subprocess.run(["mmd", "-D", "s", "-i", image, f"{target}/{name}"], check=False,
                           stderr=subprocess.DEVNULL)
            copy_sorted(host, image, f"{target}/{name}")
        else:
            subprocess.run(["mcopy", "-o", "-i", image, host, f"{target}/{name}"], check=True)


def make_disk(args, work):
    case = args.case
    options = "Shell.efi"
    options_file = os.path.join(case, "options")
    if os.path.exists(options_file):
        with open(options_file, encoding="utf-8") as handle:
            options += " " + " ".join(handle.read().split())
    if "'" in options:
        raise ValueError(f"{options_file}: a quote cannot go through boot.scr's quoted bootargs")
    commands = os.path.join(work, "boot.cmd")
    with open(commands, "w", encoding="ascii") as handle:
        handle.write(BOOT_COMMANDS.format(options=options, ended=SHELL_ENDED.decode()))
    script = os.path.join(work, "boot.scr")
    subprocess.run(["mkimage", "-A", "arm64", "-O", "linux", "-T", "script", "-C", "none",
                    "-d", commands, script], check=True, stdout=subprocess.DEVNULL)
    disk = os.path.join(work, "disk.img")
    subprocess.run([sys.executable, os.path.join(TOOLS, "MakeBootDisk.py"), "--out", disk,
                    "--file", f"{script}=/boot.scr", "--file", f"{args.driver}=/EFI/Zel/HiiCompletionDxe.efi"],
                   check=True)
    # The volume zelhost would see, staged on the host first.
    volume = os.path.join(work, "volume")
    tree = os.path.join(case, "files")
    if os.path.isdir(tree):
        shutil.copytree(tree, volume)
    else:
        os.mkdir(volume)
    folders = os.path.join(case, "folders")
    if os.path.exists(folders):
        with open(folders, encoding="utf-8") as handle:
            for line in handle:
                if line.strip():
                    os.makedirs(os.path.join(volume, *line.strip().split("/")), exist_ok=True)
    shutil.copy(args.shell, os.path.join(volume, "Shell.efi"))
    shutil.copy(args.probe, os.path.join(volume, "probe.efi"))
    startup = os.path.join(case, "startup.nsh")
    if os.path.exists(startup):
        shutil.copy(startup, os.path.join(volume, "startup.nsh"))
    copy_sorted(volume, f"{disk}@@{PARTITION_START * 512}", "::")
    disks = [disk]
    second = os.path.join(case, "volume2")
    if os.path.isdir(second):
        disks.append(os.path.join(work, "volume2.img"))
        subprocess.run([sys.executable, os.path.join(TOOLS, "MakeBootDisk.py"), "--out", disks[-1]], check=True)
        copy_sorted(second, f"{disks[-1]}@@{PARTITION_START * 512}", "::")
    if os.path.exists(os.path.join(case, "disk.sh")):
        disks.append(os.path.join(work, "case-disk.img"))
        if not make_case_disk(case, disks[-1]):
            return None
    return disks


def shown_text(raw):
    """The serial bytes as the transcript's text."""
    return ESCAPES.sub(b"", raw).replace(b"\r", b"").decode("utf-8", "replace")


def run(args, disks, steps, shots):
    """Boots the disk, types the keys, writes the snapshots into the folder
    shots and returns (the shell's raw output, complaint or None)."""
    command = [
        "qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a57", "-m", "2G", "-nographic",
        "-bios", UBOOT, "-nic", "none", "-no-reboot",
    ]
    # QEMU's virt machine numbers its virtio slots from the last device
    # given, and U-Boot boots from the first it finds: the boot disk goes last.
    for number, disk in reversed(list(enumerate(disks))):
        command += ["-drive", f"if=none,file={disk},format=raw,id=disk{number}",
                    "-device", f"virtio-blk-device,drive=disk{number}"]
    command += [
        "-device", f"loader,addr=0x{DEBUG_UART_FLAGS:X},data=0x80,data-len=4",
    ]
    qemu = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    everything = bytearray()
    deadline = time.monotonic() + args.timeout
    steps = list(steps) + [[None, END_MARKER, None]]
    typed_at = None  # where in the shell's output the last keys went in
    screen = SerialScreen()
    screened = 0  # how much of the shell's output the screen has been fed
    quiet_since = time.monotonic()
    complaint = None

    def waited(wait, shell):
        if wait is None:
            return True
        kind, text = wait
        if kind == "text":
            return text in shown_text(shell[typed_at:])
        if kind == "screen":
            return screen.shows(text)
        return time.monotonic() - quiet_since >= QUIET_SECONDS

    try:
        while True:
            start = everything.find(SHELL_STARTED)
            shell = everything[start + len(SHELL_STARTED):] if start >= 0 else None
            if shell is not None:
                if steps and typed_at is None:
                    typed_at = 0
                screen.feed(shell[screened:])
                screened = len(shell)
                while steps and waited(steps[0][0], shell):
                    _, keys, snapshot = steps.pop(0)
                    if snapshot:
                        with open(os.path.join(shots, snapshot), "w", encoding="utf-8") as shot:
                            shot.write(screen.snapshot())
                    if keys:
                        typed_at = len(shell)
                        qemu.stdin.write(keys.encode("utf-8"))
                        qemu.stdin.flush()
                        quiet_since = time.monotonic()
                text = shown_text(shell)
                if not steps and END_MARKER in text:
                    return shell, None
                if SHELL_ENDED in shell:
                    # U-Boot reports the shell's failing status on the
                    # console; that line is the firmware's, not the shell's.
                    return APPLICATION_FAILED.sub(b"", shell[:shell.index(SHELL_ENDED)]), None
            if qemu.poll() is not None:
                rest = qemu.stdout.read()
                everything += rest
                if shell is not None:
                    # A reset: U-Boot announces it on the console before QEMU stops.
                    return RESET_ANNOUNCED.sub(b"", bytes(everything[start + len(SHELL_STARTED):])), None
                complaint = "QEMU stopped before the shell started"
                break
            left = deadline - time.monotonic()
            if left <= 0:
                waiting = steps[0][0] if steps else None
                complaint = (f"waited in vain for {waiting} for {args.timeout} s" if waiting
                             else f"the run did not end in {args.timeout} s")
                break
            ready, _, _ = select.select([qemu.stdout], [], [], min(left, 0.1))
            if ready:
                chunk = os.read(qemu.stdout.fileno(), 65536)
                everything += chunk
                quiet_since = time.monotonic()
    finally:
        if qemu.poll() is None:
            qemu.kill()
        qemu.communicate()
        if args.log:
            with open(args.log, "wb") as log:
                log.write(bytes(everything))
    start = everything.find(SHELL_STARTED)
    return (everything[start + len(SHELL_STARTED):] if start >= 0 else bytes(everything)), complaint


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--timeout", type=float, default=150)
    parser.add_argument("--log")
    args = parser.parse_args()
    for needed in (UBOOT, args.shell, args.driver, args.probe):
        if not os.path.exists(needed):
            print(f"RunShellCaseOnUBoot: {needed} does not exist", file=sys.stderr)
            return 1
    skip, patterns, attributes = read_note(args.case)
    if skip:
        print(f"RunShellCaseOnUBoot: {os.path.basename(args.case)} does not run on U-Boot: {skip}")
        return SKIPPED
    if os.path.exists(os.path.join(args.case, "volume2-size")):
        print("RunShellCaseOnUBoot: the second volume is made at full size here; "
              "the case's uboot file must say whether it runs", file=sys.stderr)
        return 1
    if os.path.exists(os.path.join(args.case, "disk-options")):
        print("RunShellCaseOnUBoot: QEMU's disks take no zelhost disk options (faults); "
              "the case's uboot file must say whether it runs", file=sys.stderr)
        return 1
    steps = []
    keys = os.path.join(args.case, "keys")
    if os.path.exists(keys):
        with open(keys, encoding="utf-8") as handle:
            steps = key_steps(handle.read())
    with open(os.path.join(args.case, "expected"), encoding="utf-8") as handle:
        expected = normalized(handle.read())

    with tempfile.TemporaryDirectory(prefix="zel-uboot-case-") as work:
        disks = make_disk(args, work)
        if disks is None:
            return 1
        shots = os.path.join(work, "screens")
        os.mkdir(shots)
        raw, complaint = run(args, disks, steps, shots)
        mask_shots(shots, patterns["mask"])
        differ = compare_screens(expected_screens(args.case, patterns["mask"], attributes, work), shots)
        if os.path.exists(os.path.join(args.case, "check.sh")) and check_case_disk(args.case, disks[-1]):
            differ = True
    text = shown_text(raw)
    if END_MARKER in text:
        text = text[:text.index(END_MARKER)]
    def kept(lines):
        lines = [line for line in lines if not any(drop.search(line) for drop in patterns["drop"])]
        for mask in patterns["mask"]:
            lines = [mask.sub("*", line) for line in lines]
        return lines

    expected = kept(expected)
    actual = kept(normalized(text))
    result = 1 if differ else 0
    if actual != expected:
        sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
            expected, actual, "expected", "shown on U-Boot", lineterm=""))
        result = 1
    if complaint:
        print(f"RunShellCaseOnUBoot: {complaint}")
        result = 1
    return result


if __name__ == "__main__":
    sys.exit(main())
