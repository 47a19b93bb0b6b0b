#!/usr/bin/env python3
"""The web sources' goals, measured: 2,000 files from a local nginx against
the same scan of the local files (warm), and 2,000 files from a server that
holds back each answer by 20 ms (the requests must overlap: at most
2,000 x 20 ms / 32); requests and bytes a file, counted at the server.

    bench/web.py VELLORIN_CLI VELLORIN_SAMPLES [FILES]

Beside each, the server's own pace without vellorin-cli: curl's command line,
and for nginx a load generator (h2load, from Debian's nghttp2-client) that
does nothing but ask.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import servers  # noqa: E402


def timed(args, cwd=None, rounds=3):
    times = []
    for _ in range(rounds):
        start = time.monotonic()
        done = subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        times.append(time.monotonic() - start)
        if done.returncode not in (0, 1) or done.stderr:
            raise SystemExit(f"{args[0]}: {done.returncode} {done.stderr[:300]!r}")
    return statistics.median(times)


def server_pace(url, names, folder):
    """The server's own pace, measured without vellorin-cli: curl's command
    line fetching the same first blocks, 64 transfers at once (None without
    curl)."""
    if not shutil.which("curl"):
        return None
    config = os.path.join(folder, "curl.config")
    with open(config, "w") as f:
        f.write("".join(f'url = "{url}{n}"\noutput = "/dev/null"\n' for n in names))
    return timed(["curl", "-s", "-S", "--no-progress-meter", "-Z", "--parallel-max", "64", "-r", "0-16383", "-K", config])


def load_generator_pace(url, names, folder):
    """The fastest the server answers the same first blocks to a client that
    does nothing else: h2load (Debian's nghttp2-client) over HTTP/1.1, the
    best of 8, 32 and 64 connections (None without h2load)."""
    if not shutil.which("h2load"):
        return None
    listed = os.path.join(folder, "h2load.list")
    with open(listed, "w") as f:
        f.write("".join(f"{url}{n}\n" for n in names))
    return min(timed(["h2load", "--h1", "-n", str(len(names)), "-c", str(connections),
                      "-H", "Range: bytes=0-16383", "-i", listed])
               for connections in (8, 32, 64))


def per_file(requests, files):
    return len(requests) / files, sum(sent for _, _, sent, _ in requests) / files


def main():
    cli, samples = sys.argv[1], sys.argv[2]
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    folder = tempfile.mkdtemp(prefix="vellorin-bench-web-")
    try:
        made = os.path.join(folder, "samples")
        os.mkdir(made)
        subprocess.run([samples, made], check=True, stdout=subprocess.DEVNULL)
        kinds = sorted(os.listdir(made))
        root = os.path.join(folder, "root")
        os.mkdir(root)
        names = []
        for i in range(files):
            name = f"{i:05d}-{kinds[i % len(kinds)]}"
            shutil.copy(os.path.join(made, kinds[i % len(kinds)]), os.path.join(root, name))
            names.append(name)
        lst = os.path.join(folder, "local.list")
        with open(lst, "w") as f:
            f.write("".join(os.path.join(root, n) + "\n" for n in names))
        local = timed([cli, "--files-from", lst])
        print(f"local files, warm: {local:.3f} s")
        with servers.Nginx(root) as nginx:
            urls = os.path.join(folder, "nginx.list")
            with open(urls, "w") as f:
                f.write("".join(nginx.url + n + "\n" for n in names))
            timed([cli, "--files-from", urls], rounds=1)  # warm the server's cache
            web = timed([cli, "--files-from", urls])
            requests, sent = per_file(nginx.requests()[-files:], files)
            print(f"local nginx: {web:.3f} s ({web / local:.2f}x local; goal <= 1.5x); "
                  f"{requests:.2f} requests and {sent:.0f} body bytes a file")
            pace = server_pace(nginx.url, names, folder)
            if pace is not None:
                print(f"  the server's own pace (curl, 64 at once, first blocks only): {pace:.3f} s")
            pace = load_generator_pace(nginx.url, names, folder)
            if pace is not None:
                print(f"  the server's pace for a load generator (h2load, first blocks only): {pace:.3f} s "
                      f"({pace / local:.2f}x local)")
        with servers.Delayed(root, delay_ms=20) as delayed:
            urls = os.path.join(folder, "delayed.list")
            with open(urls, "w") as f:
                f.write("".join(delayed.url + n + "\n" for n in names))
            slow = timed([cli, "--files-from", urls], rounds=1)
            requests, sent = per_file(delayed.requests(), files)
            pace = server_pace(delayed.url, names, folder)
            goal = files * 0.020 / 32
            print(f"20 ms a request: {slow:.3f} s (goal <= {goal:.2f} s, {files * 0.020 / slow:.0f} requests in flight on "
                  f"average); {requests:.2f} requests and {sent:.0f} body bytes a file")
            if pace is not None:
                print(f"  the server's own pace (curl, 64 at once, first blocks only): {pace:.3f} s")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
