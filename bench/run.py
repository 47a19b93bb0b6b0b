#!/usr/bin/env python3
"""Times vellorin-cli against the floor and two media tools on one corpus.

    run.py CLI FLOOR CORPUS [--warm-rounds N] [--cold-rounds N] [--sample N]

Every tool runs once in each round, the rounds interleaved, and the median of
its runs is kept. Warm: the corpus read once before. Cold: the page cache
dropped before every run (as root; skipped with a note where it cannot be).
ffprobe starts one process per file, so it runs on a sample of the corpus and
its time is scaled to the whole. Writes docs/benchmarks.md and
docs/images/benchmark.svg.
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("cli")
parser.add_argument("floor")
parser.add_argument("corpus")
parser.add_argument("--warm-rounds", type=int, default=7)
parser.add_argument("--cold-rounds", type=int, default=3)
parser.add_argument("--sample", type=int, default=100)
args = parser.parse_args()

files = sorted(os.path.join(d, f) for d, _, names in os.walk(args.corpus) for f in names if f.endswith(".avi"))
sample = files[:: max(1, len(files) // args.sample)][: args.sample]
cores = os.cpu_count() or 1


def cli(*flags):
    return [args.cli, *flags, "-r", args.corpus]


# name, how it runs, command (or a function), runs in every round (slow tools only in the first ones)
TOOLS = [
    ("floor", "open, read 32768 bytes, close; one thread", [args.floor, args.corpus], True),
    ("floor, 8 KiB", "the same, reading 8192 bytes", [args.floor, "--read", "8192", args.corpus], True),
    (f"floor, {cores} threads", "32768 bytes, the files shared out", [args.floor, "--threads", str(cores), args.corpus],
     True),
    (f"floor, 8 KiB, {cores} threads", "8192 bytes, the files shared out: the least this way of reading can do",
     [args.floor, "--read", "8192", "--threads", str(cores), args.corpus], True),
    ("vellorin-cli --json", f"`--json -r`, {cores} threads (the default)", cli("--json"), True),
    ("vellorin-cli --json -j 1", "`--json -r -j 1`", cli("--json", "-j", "1"), True),
    ("vellorin-cli", f"text, `-r`, {cores} threads", cli(), True),
    ("vellorin-cli -j 1", "text, `-r -j 1`", cli("-j", "1"), True),
    ("mediainfo", "one process for all files, `--Output=JSON`", ["mediainfo", "--Output=JSON", *files], False),
    ("ffprobe", f"one process per file, `-show_streams` JSON; {len(sample)} files, scaled",
     [["ffprobe", "-v", "quiet", "-print_format", "json", "-show_streams", f] for f in sample], False),
]


def run_once(command):
    """Seconds of one run; a list of commands (one per file of the sample) is scaled to the corpus."""
    many = isinstance(command[0], list)
    start = time.perf_counter()
    for c in command if many else [command]:
        subprocess.run(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    took = time.perf_counter() - start
    return took * len(files) / len(sample) if many else took


def can_drop_caches():
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def drop_caches():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def measure(rounds, cold):
    times = {name: [] for name, *_ in TOOLS}
    slow_rounds = max(1, min(rounds, 3 if not cold else 2))
    for r in range(rounds):
        for name, _, command, every in TOOLS:
            if not every and r >= slow_rounds:
                continue
            if cold:
                drop_caches()
            times[name].append(run_once(command))
        print(f"  {'cold' if cold else 'warm'} round {r + 1}/{rounds}", file=sys.stderr)
    return {name: statistics.median(t) for name, t in times.items()}


def max_rss_kb(command):
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=False)
    return int(done.stderr.strip().splitlines()[-1])


def link_tree(count):
    """A tree of count hard links to the corpus files, in folders of 100."""
    root = os.path.join(os.path.dirname(os.path.abspath(args.corpus)), f"links-{count}")
    if not os.path.isdir(root) or sum(len(n) for _, _, n in os.walk(root)) != count:
        subprocess.run(["rm", "-rf", root], check=True)
        for i in range(count):
            folder = os.path.join(root, "f%04d" % (i // 100))
            if i % 100 == 0:
                os.makedirs(folder)
            os.link(files[i % len(files)], os.path.join(folder, "%06d.avi" % i))
    return root


print(f"corpus: {len(files)} files; {cores} cores", file=sys.stderr)
subprocess.run(["cat", *files], stdout=subprocess.DEVNULL, check=True)
warm = measure(args.warm_rounds, cold=False)
cold = None
if can_drop_caches():
    cold = measure(args.cold_rounds, cold=True)
else:
    print("  cold runs skipped: the page cache cannot be dropped here (not root)", file=sys.stderr)

memory = []
for count in (100, 10000, 100000):
    root = link_tree(count)
    memory.append((count, max_rss_kb([args.cli, "--json", "-r", "--summary", root])))


def row(name, how, t_warm, t_cold):
    cells = [name, how]
    for t, floor in ((t_warm, warm["floor"]), (t_cold, cold["floor"] if cold else None)):
        if t is None:
            cells += ["–", "–", "–"]
        else:
            cells += ["%.3f" % t, "%.0f" % (len(files) / t), "%.2f" % (t / floor)]
    return "| " + " | ".join(cells) + " |"


table = ["| tool | how it runs | warm s | warm files/s | warm ÷ floor | cold s | cold files/s | cold ÷ floor |",
         "|---|---|---:|---:|---:|---:|---:|---:|"]
for name, how, *_ in TOOLS:
    table.append(row(name, how, warm[name], cold[name] if cold else None))
print("\n".join(table))

# ---- the chart: files per second, warm and cold, on a log scale ---------------
bar_h, gap, left, width = 14, 10, 210, 560
top = 40
rows = len(TOOLS)
height = top + rows * (2 * bar_h + gap) + 50
highest = max(len(files) / t for t in list(warm.values()) + (list(cold.values()) if cold else []))
lowest = min(len(files) / t for t in list(warm.values()) + (list(cold.values()) if cold else []))
lo = 10 ** math.floor(math.log10(lowest))
hi = 10 ** math.ceil(math.log10(highest))


def x(v):
    return left + width * (math.log10(v) - math.log10(lo)) / (math.log10(hi) - math.log10(lo))


svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 90}" height="{height}" '
       'font-family="sans-serif" font-size="12">',
       f'<text x="{left}" y="20" font-size="14">Files per second, {len(files)} AVI files, {cores} cores '
       '(log scale)</text>']
decade = lo
while decade <= hi:
    svg.append(f'<line x1="{x(decade):.1f}" y1="{top - 5}" x2="{x(decade):.1f}" y2="{height - 40}" stroke="#ddd"/>')
    svg.append(f'<text x="{x(decade):.1f}" y="{height - 25}" text-anchor="middle">{decade:g}</text>')
    decade *= 10
for i, (name, *_rest) in enumerate(TOOLS):
    y = top + i * (2 * bar_h + gap)
    svg.append(f'<text x="{left - 8}" y="{y + bar_h + 4}" text-anchor="end">{name}</text>')
    for j, (times, colour) in enumerate(((warm, "#d95f02"), (cold, "#1b9e77"))):
        if times is None:
            continue
        v = len(files) / times[name]
        svg.append(f'<rect x="{left}" y="{y + j * bar_h}" width="{x(v) - left:.1f}" height="{bar_h - 2}" '
                   f'fill="{colour}"/>')
        svg.append(f'<text x="{x(v) + 4:.1f}" y="{y + j * bar_h + bar_h - 4}">{v:.0f}</text>')
svg.append(f'<rect x="{left}" y="{height - 15}" width="12" height="10" fill="#d95f02"/>'
           f'<text x="{left + 16}" y="{height - 6}">warm cache</text>')
if cold:
    svg.append(f'<rect x="{left + 110}" y="{height - 15}" width="12" height="10" fill="#1b9e77"/>'
               f'<text x="{left + 126}" y="{height - 6}">cold cache</text>')
svg.append("</svg>")
os.makedirs("docs/images", exist_ok=True)
with open("docs/images/benchmark.svg", "w") as f:
    f.write("\n".join(svg) + "\n")

cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
ratio_warm = warm["vellorin-cli --json"] / warm["floor"]
ratio_cold = cold["vellorin-cli --json"] / cold["floor"] if cold else None
best = warm[f"floor, 8 KiB, {cores} threads"] / warm["floor"]
goals = ("met warm" if ratio_warm <= 0.6 else f"not met warm ({ratio_warm:.2f})") + (
    "" if ratio_cold is None else (", met cold" if ratio_cold <= 0.8 else f", not met cold ({ratio_cold:.2f})"))
prefix_section = ""
if os.path.exists("docs/benchmarks.md"):
    old = open("docs/benchmarks.md").read()
    at = old.find("## Wine prefixes")
    if at >= 0:
        prefix_section = old[at:].rstrip() + "\n"
doc = f"""# Benchmarks

`bench/run.sh [FILES]` builds a corpus of real AVI files with ffmpeg (MPEG-4 with MP3 and AC-3,
MS MPEG-4 v2, Motion JPEG, Cinepak, MS Video 1, HuffYUV, raw, H.264, FFV1; PCM and ADPCM; the
audio stream first in one layout; 1 and 3 seconds at 64 × 48 and 160 × 120), copied to FILES
files (default 3000) in folders of 100, and times each tool on the whole corpus. Every tool runs
once a round, the rounds interleaved, and the median of its runs counts: {args.warm_rounds} warm
rounds (the corpus read once before), {args.cold_rounds} cold ones (the page cache dropped before
every run){'' if cold else ' — skipped on this run: the cache could not be dropped'}; mediainfo
and ffprobe run in the first three and two rounds only. ffprobe starts a process per file, so it
runs on {len(sample)} files of the corpus and its time is scaled to the whole.

The floor is a small program of the benchmark's own that only opens each file, reads its first
32768 bytes and closes it, one file after another: what a tool that reads the stream headers
the plain way must at least do. Its two variants show what reading less, or reading on several
threads, gains; vellorin-cli does both.

Run on {time.strftime('%Y-%m-%d')}, {cores} cores ({cpu}), {len(files)} files:

{chr(10).join(table)}

![Files per second of each tool, warm and cold](images/benchmark.svg)

vellorin-cli `--json -r` takes {ratio_warm:.2f} times the floor's time with a warm cache{'' if ratio_cold is None else f' and {ratio_cold:.2f} times with a cold one'}:
it reads 8 KiB of most files instead of 32 KiB, reads more only when a file's headers run on,
and analyses the files on {cores} threads while it prints them in order. The goals are at most
0.6 times the floor warm and 0.8 times cold: {goals}. What limits the warm figure is the reading
itself: the floor that reads 8 KiB on {cores} threads and does nothing else takes {best:.2f} times
the floor, and listing the folders, walking the headers and writing the JSON come on top.

Memory stays flat as the corpus grows: the largest resident size of `vellorin-cli --json -r
--summary` over trees of hard links to the corpus was {', '.join(f'{kb} kB for {n:,} files' for n, kb in memory)}.

{prefix_section}"""
with open("docs/benchmarks.md", "w") as f:
    f.write(doc)
print(f"vellorin-cli --json: {ratio_warm:.2f} × the floor warm" +
      ("" if ratio_cold is None else f", {ratio_cold:.2f} × cold"))
print("memory: " + ", ".join(f"{n}: {kb} kB" for n, kb in memory))
print("written to docs/benchmarks.md and docs/images/benchmark.svg")
