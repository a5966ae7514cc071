#!/usr/bin/env python3
"""How fast the shell runs a script loop on zelhost: a 10,000-pass `for`
loop whose body echoes its counter to NUL, beside dash (Debian's /bin/sh)
running the same loop with its output sent to /dev/null, in the same run.

The shell's run boots headless with a startup script that turns command
echo off, runs the loop and exits; the baseline run only exits, so the
difference is the loop alone. Before timing, one run sends the loop's
output to a file, which must hold every pass in order; dash's output is
checked the same way.

    ForLoopEcho.py --build build/host-release [--passes 10000] [--runs 5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from BenchTiming import machine, read_shell_text, run_samples  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--passes", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    zelhost = os.path.join(args.build, "zelhost")
    shell = os.path.join(args.build, "images", "Shell.efi")
    dash = shutil.which("dash") or "/bin/sh"
    for needed in (zelhost, shell, dash):
        if not os.path.exists(needed):
            print(f"ForLoopEcho: skipped, {needed} is missing")
            return 0

    print(f"machine: {machine()}")
    print(f"peer: {os.path.realpath(dash)}")
    wanted = [str(number) for number in range(1, args.passes + 1)]
    with tempfile.TemporaryDirectory(prefix="zel-bench-for-") as work:
        volume = os.path.join(work, "volume")
        os.mkdir(volume)
        shutil.copy(shell, volume)
        keys = os.path.join(work, "keys")
        open(keys, "w").close()
        startup = os.path.join(volume, "startup.nsh")

        def boot(target):
            with open(startup, "w", encoding="utf-8") as handle:
                handle.write(f"echo -off\r\nfor %i run (1 {args.passes})\r\n  echo %i >> {target}\r\n"
                             "endfor\r\nexit\r\n" if target else "exit\r\n")
            return [zelhost, "--headless", "--virtual-clock", "--volume", volume,
                    "--boot", os.path.join(volume, "Shell.efi"), "--keys", keys,
                    "--", "-nomap", "-noversion", "-delay", "0"]

        def dash_loop(target):
            return [dash, "-c", f'i=1; while [ "$i" -le {args.passes} ]; do echo "$i" >> {target}; '
                    'i=$((i + 1)); done']

        shown = os.path.join(volume, "passes.txt")
        run_samples("ForLoopEcho", boot("fs0:\\passes.txt"), 1)
        if read_shell_text(shown).split() != wanted:
            sys.exit("ForLoopEcho: the shell's loop did not echo every pass in order")
        os.remove(shown)
        run_samples("ForLoopEcho", dash_loop(shown), 1)
        if read_shell_text(shown).split() != wanted:
            sys.exit("ForLoopEcho: dash's loop did not echo every pass in order")
        os.remove(shown)

        baseline = statistics.median(run_samples("ForLoopEcho", boot(None), args.runs))
        shell_total = statistics.median(run_samples("ForLoopEcho", boot("nul"), args.runs))
        peer = statistics.median(run_samples("ForLoopEcho", dash_loop("/dev/null"), args.runs))
        bare = statistics.median(run_samples("ForLoopEcho", [dash, "-c", ":"], args.runs))

    shell_loop = max(shell_total - baseline, 1e-6)
    dash_alone = max(peer - bare, 1e-6)
    print(f"{'shell start and exit':30} median {baseline * 1e3:9.1f} ms")
    print(f"{'shell loop (alone)':30} median {shell_loop * 1e3:9.1f} ms   "
          f"{shell_loop / args.passes * 1e6:7.2f} us a pass")
    print(f"{'dash start and exit':30} median {bare * 1e3:9.1f} ms")
    print(f"{'dash loop (alone)':30} median {dash_alone * 1e3:9.1f} ms   "
          f"{dash_alone / args.passes * 1e6:7.2f} us a pass")
    print(f"the shell's loop takes {shell_loop / dash_alone:.2f} times dash's for {args.passes} passes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
