#!/usr/bin/env python3
"""vellorin-cli against the floors, warm, cold and mixed, side by side in one run.

    pace.py CLI FLOOR CORPUS [--before CLI] [--rounds N] [--cold-rounds N] [--profile]

Warm: the corpus read once before; wall time and CPU time (user + system) of
each tool, the median of N interleaved rounds. Cold: the page cache dropped
before every run (as root; skipped with a note where it cannot be). Mixed: a
warm corpus with every hundredth file dropped from the cache on its own
(posix_fadvise POSIX_FADV_DONTNEED, which needs no root), beside the warm run
and the floor's cold read of those files alone: what the mixed run should
cost at most. With --before, a second build of the tool runs in the same
rounds, so that before and after are measured side by side. With --profile,
instructions (callgrind) and system calls (strace -f -c) of each build on the
corpus, which a busy machine does not change. Prints Markdown tables; writes
no file but the list of paths beside the corpus.

Timed tables are only worth reading on a quiet machine.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import can_drop_caches, drop_caches  # noqa: E402  (the same cache handling as run.py)


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("floor")
    parser.add_argument("corpus")
    parser.add_argument("--before", help="an earlier build of vellorin-cli, run in the same rounds")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--cold-rounds", type=int, default=5)
    parser.add_argument("--profile", action="store_true")
    return parser.parse_args()


def corpus_files(corpus):
    return sorted(os.path.join(d, f) for d, _, names in os.walk(corpus) for f in names if f.endswith(".avi"))


def write_list(path, files):
    with open(path, "w") as f:
        f.write("".join(p + "\n" for p in files))


def drop(files):
    """Drops the files' pages from the page cache, each on its own."""
    for path in files:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def run_once(command):
    """Wall, user and system seconds of one run of command."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_utime, usage.ru_stime


def measure(tools, rounds, before_each):
    """The median wall, user and system seconds of each tool, the rounds interleaved."""
    runs = {name: [] for name, _ in tools}
    for r in range(rounds):
        for name, command in tools:
            before_each()
            runs[name].append(run_once(command))
        print(f"  round {r + 1}/{rounds}", file=sys.stderr)
    return {name: tuple(statistics.median(t[i] for t in times) for i in range(3)) for name, times in runs.items()}


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def table(title, results, cpu=True):
    lines = [f"| {title} | time | CPU user + system |" if cpu else f"| {title} | time |",
             "|---|---:|---:|" if cpu else "|---|---:|"]
    for name, (wall, user, system) in results.items():
        lines.append(f"| {name} | {ms(wall)} | {user * 1000:.1f} + {system * 1000:.1f} ms |" if cpu
                     else f"| {name} | {ms(wall)} |")
    return "\n".join(lines)


def profile(cli, corpus, files):
    """Instructions a file (callgrind, --json -j 1 --reads 1) and system calls (strace -f -c)."""
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", cli, "--json", "-j", "1",
                        "--reads", "1", "-r", corpus], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        summary = subprocess.run(["callgrind_annotate", out], capture_output=True, text=True, check=True).stdout
        total = int(re.search(r"([\d,]+) \(100\.0%\)\s+PROGRAM TOTALS", summary).group(1).replace(",", ""))
        rows.append(f"instructions, `--json -j 1 --reads 1`: {total:,} ({total // len(files):,} a file)")
        for flags in (["--json"], [], ["--json", "-j", "1", "--reads", "1"]):
            trace = os.path.join(scratch, "strace")
            subprocess.run(["strace", "-f", "-c", "-o", trace, cli, *flags, "-r", corpus],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            counts = {}
            for line in open(trace):
                fields = line.split()
                if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                    counts[fields[-1]] = int(fields[3])
            per_file = {k: counts.get(k, 0) for k in ("openat", "newfstatat", "preadv2", "read", "close", "fadvise64",
                                                        "futex")}
            rows.append(f"system calls, `{' '.join(flags + ['-r'])}`: " +
                        ", ".join(f"{k} {v}" for k, v in per_file.items()) +
                        f"; all {sum(counts.values())} ({sum(counts.values()) / len(files):.2f} a file)")
    return rows


def main():
    args = parse_args()
    files = corpus_files(args.corpus)
    cold_files = files[::100]
    base = os.path.dirname(os.path.abspath(args.corpus))
    every, few = os.path.join(base, "pace-all.list"), os.path.join(base, "pace-cold.list")
    write_list(every, files)
    write_list(few, cold_files)
    builds = [("", args.cli)] + ([(" (before)", args.before)] if args.before else [])

    def cli_tools():
        tools = []
        for label, cli in builds:
            tools += [(f"`vellorin-cli --json -r`{label}", [cli, "--json", "-r", args.corpus]),
                      (f"`vellorin-cli -r` (text){label}", [cli, "-r", args.corpus]),
                      (f"`vellorin-cli --json -j 1 --reads 1 -r`{label}",
                       [cli, "--json", "-j", "1", "--reads", "1", "-r", args.corpus])]
        return tools

    floor = lambda *flags: [args.floor, *flags, "--list", every]
    print(f"corpus: {len(files)} files; {os.cpu_count()} cores", file=sys.stderr)
    subprocess.run(["cat", *files], stdout=subprocess.DEVNULL, check=True)

    warm_tools = [("floor, 1 thread, 32 KiB", floor()),
                  ("floor, 2 threads, 16 KiB", floor("--read", "16384", "--threads", "2"))] + cli_tools()
    warm = measure(warm_tools, args.rounds, lambda: None)
    print(table("warm cache", warm))

    if can_drop_caches():
        cold_tools = [("floor, 1 thread, 32 KiB", floor()),
                      ("floor, 64 in flight, 8 KiB", floor("--read", "8192", "--threads", "64")),
                      ("floor, 16 in flight, 16 KiB", floor("--read", "16384", "--threads", "16"))]
        for label, cli in builds:
            cold_tools += [(f"`vellorin-cli --json -r`{label}", [cli, "--json", "-r", args.corpus]),
                           (f"`vellorin-cli --json -r --reads 64`{label}",
                            [cli, "--json", "-r", "--reads", "64", args.corpus])]
        print()
        print(table("cold cache (caches dropped)", measure(cold_tools, args.cold_rounds, drop_caches), cpu=False))
    else:
        print("\ncold runs skipped: the page cache cannot be dropped here (not root)")

    # Mixed: every run starts from a warm corpus with 1% of its files cold.
    def mixed_start():
        subprocess.run(["cat", *files], stdout=subprocess.DEVNULL, check=True)
        drop(cold_files)

    mixed_tools = [(f"floor, 2 threads, 16 KiB, the {len(cold_files)} cold files alone",
                    [args.floor, "--read", "16384", "--threads", "2", "--list", few])]
    for label, cli in builds:
        mixed_tools.append((f"`vellorin-cli --json -r`{label}, 1% cold", [cli, "--json", "-r", args.corpus]))
    mixed = measure(mixed_tools, max(3, args.rounds // 3), mixed_start)
    print()
    print(table(f"mixed: warm, {len(cold_files)} of {len(files)} files dropped", mixed))
    for label, _ in builds:
        bound = warm[f"`vellorin-cli --json -r`{label}"][0] + mixed[mixed_tools[0][0]][0]
        print(f"\nat most (warm run + the cold files' own reads){label}: {ms(bound)}")

    if args.profile:
        for label, cli in builds:
            print(f"\nprofile{label or ' (this build)'}:")
            for row in profile(cli, args.corpus, files):
                print(f"- {row}")


if __name__ == "__main__":
    main()
