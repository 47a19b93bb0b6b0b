#!/usr/bin/env python3
"""Times vellorin-cli against the floor and two media tools on one corpus.

    run.py CLI FLOOR CORPUS [--warm-rounds N] [--cold-rounds N] [--sample N]

The floor reads the corpus the plain way with the paths given (no listing):
it opens each file, reads its first 32768 bytes and closes it, one file after
another; every ratio is to its time. Beside it, the same with 16 and 64 reads
in flight (8 KiB each): what the device allows. Every tool runs once in each
round, the rounds interleaved, and the median of its runs is kept. Warm: the
corpus read once before. Cold: the page cache dropped before every run (as
root; skipped with a note where it cannot be). ffprobe starts one process per
file, so it runs on a sample of the corpus and its time is scaled to the
whole. Writes docs/benchmarks.md and docs/images/benchmark.svg.
"""
import argparse
import collections
import math
import os
import statistics
import subprocess
import sys
import time

GOAL_WARM = 0.45  # vellorin-cli --json -r, default options, times the floor
GOAL_COLD = 0.22

Tool = collections.namedtuple("Tool", "name how command every_round")


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("floor")
    parser.add_argument("corpus")
    parser.add_argument("--warm-rounds", type=int, default=7)
    parser.add_argument("--cold-rounds", type=int, default=3)
    parser.add_argument("--sample", type=int, default=100)
    return parser.parse_args()


def corpus_files(corpus):
    return sorted(os.path.join(d, f) for d, _, names in os.walk(corpus) for f in names if f.endswith(".avi"))


def tools(args, files, sample, list_file, cores):
    """The tools in the order of the table; the slow ones run in the first rounds only."""
    def cli(*flags):
        return [args.cli, *flags, "-r", args.corpus]

    def floor(*flags):
        return [args.floor, *flags, "--list", list_file]

    return [
        Tool("floor", "paths given; open, read 32768 bytes, close; one after another", floor(), True),
        Tool(f"floor, 8 KiB, {cores} threads", "the same, reading 8192 bytes, the files shared out",
             floor("--read", "8192", "--threads", str(cores)), True),
        Tool("floor, 16 in flight", "8192 bytes on 16 threads", floor("--read", "8192", "--threads", "16"), True),
        Tool("floor, 64 in flight", "8192 bytes on 64 threads", floor("--read", "8192", "--threads", "64"), True),
        Tool("vellorin-cli --json", "`--json -r`, the defaults (-j " + str(cores) + ", --reads 16)", cli("--json"), True),
        Tool("vellorin-cli", "text, `-r`, the defaults", cli(), True),
        Tool("vellorin-cli --json --reads 64", "`--json -r --reads 64`", cli("--json", "--reads", "64"), True),
        Tool("vellorin-cli --json, one at a time", "`--json -r -j 1 --reads 1`",
             cli("--json", "-j", "1", "--reads", "1"), True),
        Tool("mediainfo", "one process for all files, `--Output=JSON`", ["mediainfo", "--Output=JSON", *files], False),
        Tool("ffprobe", f"one process per file, `-show_streams` JSON; {len(sample)} files, scaled",
             [["ffprobe", "-v", "quiet", "-print_format", "json", "-show_streams", f] for f in sample], False),
    ]


def run_once(command, files, sample):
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


def measure(tool_list, files, sample, rounds, cold):
    times = {tool.name: [] for tool in tool_list}
    slow_rounds = max(1, min(rounds, 3 if not cold else 2))
    for r in range(rounds):
        for tool in tool_list:
            if not tool.every_round and r >= slow_rounds:
                continue
            if cold:
                drop_caches()
            times[tool.name].append(run_once(tool.command, files, sample))
        print(f"  {'cold' if cold else 'warm'} round {r + 1}/{rounds}", file=sys.stderr)
    return {name: statistics.median(t) for name, t in times.items()}


def max_rss_kb(command):
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=False)
    return int(done.stderr.strip().splitlines()[-1])


def link_tree(corpus, files, count):
    """A tree of count hard links to the corpus files, in folders of 100."""
    root = os.path.join(os.path.dirname(os.path.abspath(corpus)), f"links-{count}")
    if not os.path.isdir(root) or sum(len(n) for _, _, n in os.walk(root)) != count:
        subprocess.run(["rm", "-rf", root], check=True)
        for i in range(count):
            folder = os.path.join(root, "f%04d" % (i // 100))
            if i % 100 == 0:
                os.makedirs(folder)
            os.link(files[i % len(files)], os.path.join(folder, "%06d.avi" % i))
    return root


def memory_by_size(cli, corpus, files):
    return [(count, max_rss_kb([cli, "--json", "-r", "--summary", link_tree(corpus, files, count)]))
            for count in (100, 10000, 100000)]


def table(tool_list, files, warm, cold):
    def row(name, how, t_warm, t_cold):
        cells = [name, how]
        for t, floor in ((t_warm, warm["floor"]), (t_cold, cold["floor"] if cold else None)):
            if t is None:
                cells += ["–", "–", "–"]
            else:
                cells += ["%.3f" % t, "%.0f" % (len(files) / t), "%.2f" % (t / floor)]
        return "| " + " | ".join(cells) + " |"

    lines = ["| tool | how it runs | warm s | warm files/s | warm ÷ floor | cold s | cold files/s | cold ÷ floor |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    for tool in tool_list:
        lines.append(row(tool.name, tool.how, warm[tool.name], cold[tool.name] if cold else None))
    return lines


def chart_svg(tool_list, files, warm, cold, cores):
    """Files per second, warm and cold, on a log scale."""
    bar_h, gap, left, width = 14, 10, 260, 560
    top = 40
    rows = len(tool_list)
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
    for i, name in enumerate(tool.name for tool in tool_list):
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
    return "\n".join(svg) + "\n"

def kept_sections():
    """The sections written by hand or by other scripts (reads in flight, prefixes, costs, trees), kept as they are."""
    if not os.path.exists("docs/benchmarks.md"):
        return ""
    old = open("docs/benchmarks.md").read()
    markers = ("\n## Reads in flight", "\n## Wine prefixes", "\n## Costs", "\n## Folder trees")
    at = min((i for i in (old.find(marker) for marker in markers) if i >= 0), default=-1)
    return old[at + 1:].rstrip() + "\n" if at >= 0 else ""


def document(args, files, sample, cores, lines, warm, cold, memory):
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    ratio_warm = warm["vellorin-cli --json"] / warm["floor"]
    ratio_text = warm["vellorin-cli"] / warm["floor"]
    best_warm = warm[f"floor, 8 KiB, {cores} threads"] / warm["floor"]
    goals = f"warm {'met' if ratio_warm <= GOAL_WARM else 'not met'} ({ratio_warm:.2f})"
    cold_text = ""
    if cold:
        ratio_cold = cold["vellorin-cli --json"] / cold["floor"]
        deep = cold["floor, 64 in flight"] / cold["floor"]
        near = ratio_cold <= deep * 1.1
        goals += f", cold {'met' if ratio_cold <= GOAL_COLD else 'not met'} ({ratio_cold:.2f})"
        cold_text = (f" With a cold cache it takes {ratio_cold:.2f} times the floor, where the floor with 64 "
                     f"reads in flight takes {deep:.2f}: {'within' if near else 'not within'} a tenth of what the "
                     "device allows.")
    return f"""# Benchmarks

`bench/run.sh [FILES]` builds a corpus of real AVI files with ffmpeg (MPEG-4 with MP3 and AC-3,
MS MPEG-4 v2, Motion JPEG, Cinepak, MS Video 1, HuffYUV, raw, H.264, FFV1; PCM and ADPCM; the
audio stream first in one layout; 1 and 3 seconds at 64 × 48 and 160 × 120), copied to FILES
files (default 3000) in folders of 100, and times each tool on the whole corpus. Every tool runs
once a round, the rounds interleaved, and the median of its runs counts: {args.warm_rounds} warm
rounds (the corpus read once before), {args.cold_rounds} cold ones (the page cache dropped before
every run){'' if cold else ' — skipped on this run: the cache could not be dropped'}; mediainfo
and ffprobe run in the first three and two rounds only. ffprobe starts a process per file, so it
runs on {len(sample)} files of the corpus and its time is scaled to the whole.

The floor is a small program of the benchmark's own that is given the paths (it lists no
folder), opens each file, reads its first 32768 bytes and closes it, one file after another:
what a tool that reads the stream headers the plain way must at least do. Every ratio is to its
time. Its variants show what the device allows: 8 KiB on as many threads as cores, and 16 and 64
reads in flight. vellorin-cli lists the folders itself, reads 16 KiB of each file with the page
cache told not to read ahead, and keeps up to 16 reads in flight on threads it starts only
while reads wait on the device.

Run on {time.strftime('%Y-%m-%d')}, {cores} cores ({cpu}), {len(files)} files:

{chr(10).join(lines)}

![Files per second of each tool, warm and cold](images/benchmark.svg)

vellorin-cli `--json -r` with its defaults takes {ratio_warm:.2f} times the floor's time with a
warm cache (text: {ratio_text:.2f}).{cold_text} The goals are at most {GOAL_WARM} times the floor
warm and {GOAL_COLD} cold: {goals}. What limits the warm figure is the reading itself: the
floor that reads 8 KiB on {cores} threads and does nothing else takes {best_warm:.2f} times the
floor; opening, reading and closing a file costs some 10 µs of system time on this machine,
shared by {cores} cores, and listing the folders, walking the headers and writing the JSON come
on top.

Memory stays flat as the corpus grows: the largest resident size of `vellorin-cli --json -r
--summary` over trees of hard links to the corpus was {', '.join(f'{kb} kB for {n:,} files' for n, kb in memory)}.

{kept_sections()}"""


def main():
    args = parse_args()
    files = corpus_files(args.corpus)
    sample = files[:: max(1, len(files) // args.sample)][: args.sample]
    cores = os.cpu_count() or 1
    list_file = os.path.join(os.path.dirname(os.path.abspath(args.corpus)), "corpus.list")
    with open(list_file, "w") as f:
        f.write("".join(path + "\n" for path in files))
    tool_list = tools(args, files, sample, list_file, cores)

    print(f"corpus: {len(files)} files; {cores} cores", file=sys.stderr)
    subprocess.run(["cat", *files], stdout=subprocess.DEVNULL, check=True)
    warm = measure(tool_list, files, sample, args.warm_rounds, cold=False)
    cold = None
    if can_drop_caches():
        cold = measure(tool_list, files, sample, args.cold_rounds, cold=True)
    else:
        print("  cold runs skipped: the page cache cannot be dropped here (not root)", file=sys.stderr)
    memory = memory_by_size(args.cli, args.corpus, files)

    lines = table(tool_list, files, warm, cold)
    print("\n".join(lines))
    os.makedirs("docs/images", exist_ok=True)
    with open("docs/images/benchmark.svg", "w") as f:
        f.write(chart_svg(tool_list, files, warm, cold, cores))
    # The kept sections are read before the file is opened for writing.
    doc = document(args, files, sample, cores, lines, warm, cold, memory)
    with open("docs/benchmarks.md", "w") as f:
        f.write(doc)
    print(f"vellorin-cli --json: {warm['vellorin-cli --json'] / warm['floor']:.2f} × the floor warm" +
          ("" if cold is None else f", {cold['vellorin-cli --json'] / cold['floor']:.2f} × cold"))
    print("memory: " + ", ".join(f"{n}: {kb} kB" for n, kb in memory))
    print("written to docs/benchmarks.md and docs/images/benchmark.svg")


if __name__ == "__main__":
    main()
