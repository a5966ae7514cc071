"""What the whole-run benchmarks under Tests/Bench share: the machine's
name, timed runs of a command, the line that reports them, and reading
what the shell wrote to a file."""

import os
import platform
import statistics
import subprocess
import sys
import time


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as handle:
            for line in handle:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine() or "unknown"


def machine():
    return f"{cpu_model()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}"


def run_samples(who, command, runs, status=0, before=None, after=None, output=subprocess.DEVNULL):
    """Runs command `runs` times and returns the wall times in seconds; a run
    that does not end with `status` ends the benchmark. `before` and `after`
    run around each timed run, outside the time."""
    samples = []
    for _ in range(runs):
        if before is not None:
            before()
        start = time.perf_counter()
        result = subprocess.run(command, stdout=output, stderr=subprocess.DEVNULL)
        samples.append(time.perf_counter() - start)
        if result.returncode != status:
            sys.exit(f"{who}: {' '.join(command)} exited with {result.returncode}, expected {status}")
        if after is not None:
            after()
    return samples


def describe(name, samples):
    """Prints the median, minimum and 90th percentile; returns the median."""
    samples = sorted(samples)
    p90 = samples[max(int(len(samples) * 0.9) - 1, 0)]
    print(f"{name:32} median {statistics.median(samples) * 1e3:8.2f} ms   "
          f"min {samples[0] * 1e3:8.2f} ms   p90 {p90 * 1e3:8.2f} ms")
    return statistics.median(samples)


def read_shell_text(path):
    """A file the shell wrote: UCS-2 behind its tag unless told otherwise."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", "replace")
    return data.decode("utf-8", "replace")


def shell_file_bench(doc, name, size_mib):
    """The arguments of a benchmark of the shell on one large file
    (--build, --size-mib, --runs), with the zelhost and Shell.efi of that
    build; None, after saying so, when either is not built."""
    import argparse

    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--size-mib", type=int, default=size_mib)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    zelhost = os.path.join(args.build, "zelhost")
    shell = os.path.join(args.build, "images", "Shell.efi")
    for needed in (zelhost, shell):
        if not os.path.exists(needed):
            print(f"{name}: skipped, {needed} is not built")
            return None
    print(f"machine: {machine()}")
    return args, zelhost, shell
