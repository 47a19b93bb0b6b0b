#!/usr/bin/env python3
"""The examples of the manual page and of the README, run as they are
written: in a home of their own whose ~/Videos holds AVI files, with
vellorin-cli first on the PATH. Each analysis example runs again with
--summary added: an example must hold for both. The web example reaches the
files through a small HTTP proxy of the test's own (curl takes http_proxy);
the HTTPS example of both reaches nginx over TLS (tests/web/servers.py)
through the same proxy's tunnel, with the server's certificate authority in
~/server-ca.pem; the README's GNU parallel example runs with local jobs for
its hosts. The bucket example's server is the tests' S3 server
(tests/web/s3.py), reached through the same proxy under the example's host
name.

    examples_test.py VELLORIN_CLI VELLORIN_SAMPLES MANUAL README
"""
import csv
import http.client
import http.server
import io
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "web"))
try:
    import servers
except ImportError:
    servers = None
from s3 import S3Server  # noqa: E402

CLI = SAMPLES = MANUAL = README = None
# Where the HTTPS example's addresses point; the proxy's tunnel takes them to
# the test's nginx.
EXAMPLE_SERVER = "localhost:8443"
# The S3-compatible server the bucket example names.
S3_HOST = "storage.vellorin.example:9000"


def manual_examples(path):
    """The commands of the manual's EXAMPLES, as a shell reads them."""
    text = open(path).read()
    section = text[text.index(".SH EXAMPLES"):text.index(".SH \"SEE ALSO\"")]
    commands = []
    for block in re.findall(r"^\.nf\n(.*?)^\.fi$", section, re.S | re.M):
        commands.append(block.replace("\\-", "-").replace("\\e", "\\").strip())
    return commands


def readme_example(path, marker):
    """The shell block of the README after the marker comment."""
    text = open(path).read()
    after = text[text.index(marker):]
    return re.search(r"```sh\n(.*?)```", after, re.S).group(1).strip()


class Proxy(http.server.BaseHTTPRequestHandler):
    """Serves GET http://any.host/NAME from the folder, with ranges; passes
    requests for the bucket example's host on to the S3 server as they are."""
    folder = None
    s3 = None

    def do_GET(self):
        if self.path.startswith("http://" + S3_HOST + "/"):
            self.pass_to_s3()
            return
        name = os.path.basename(self.path)
        with open(os.path.join(self.folder, name), "rb") as f:
            data = f.read()
        match = re.match(r"bytes=(\d+)-(\d+)", self.headers.get("Range", ""))
        if match:
            data = data[int(match.group(1)):int(match.group(2)) + 1]
        self.send_response(206 if match else 200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_CONNECT(self):
        """A tunnel to the test's nginx for the HTTPS example's server."""
        if self.path != EXAMPLE_SERVER or not self.tunnel_port:
            self.send_error(502)
            return
        with socket.create_connection(("127.0.0.1", self.tunnel_port)) as server:
            self.send_response(200, "Connection established")
            self.end_headers()
            ends = [self.connection, server]
            while True:
                ready, _, _ = select.select(ends, [], [], 30)
                if not ready:
                    return
                for end in ready:
                    data = end.recv(65536)
                    if not data:
                        return
                    (server if end is self.connection else self.connection).sendall(data)

    tunnel_port = None

    def pass_to_s3(self):
        connection = http.client.HTTPConnection(self.s3.endpoint[len("http://"):], timeout=60)
        try:
            connection.request("GET", self.path[len("http://" + S3_HOST):], headers=dict(self.headers.items()))
            answer = connection.getresponse()
            body = answer.read()
        finally:
            connection.close()
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() not in ("content-length", "connection", "transfer-encoding", "date", "server"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Examples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="vellorin-examples-")
        videos = os.path.join(cls.home, "Videos")
        subprocess.run([SAMPLES, videos], check=True, stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(videos, "more"))
        shutil.copy(os.path.join(videos, "divx-mp3.avi"), os.path.join(videos, "more", "clip.avi"))
        shutil.copy(os.path.join(videos, "unknown-codecs.avi"), os.path.join(videos, "film.avi"))
        prefix = os.path.join(cls.home, ".wine-films")
        os.makedirs(os.path.join(prefix, "drive_c", "windows"))
        with open(os.path.join(prefix, "system.reg"), "w") as f:
            f.write('WINE REGISTRY Version 2\n\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32] 1\n'
                    '"vidc.iv50"="ir50_32.dll"\n')
        bin_folder = os.path.join(cls.home, "bin")
        os.makedirs(bin_folder)
        shutil.copy(CLI, os.path.join(bin_folder, "vellorin-cli"))
        Proxy.folder = videos
        # The bucket of the example, signed for with the key of its environment.
        cls.s3 = S3Server(keys={"AKIAVELLORINEXAMPLE": "example/secret+key"}, anonymous=False)
        cls.s3.make_bucket("archive")
        for name in sorted(os.listdir(videos)):
            if os.path.isfile(os.path.join(videos, name)):
                with open(os.path.join(videos, name), "rb") as f:
                    cls.s3.put("archive", "films/" + name, f.read())
        Proxy.s3 = cls.s3
        cls.proxy = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
        threading.Thread(target=cls.proxy.serve_forever, daemon=True).start()
        proxy = f"http://127.0.0.1:{cls.proxy.server_port}"
        cls.env = dict(os.environ, HOME=cls.home, PATH=bin_folder + os.pathsep + os.environ["PATH"],
                       http_proxy=proxy, https_proxy=proxy,
                       AWS_ACCESS_KEY_ID="AKIAVELLORINEXAMPLE", AWS_SECRET_ACCESS_KEY="example/secret+key")
        for name in ("WINEPREFIX", "no_proxy", "NO_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                     "AWS_SESSION_TOKEN", "AWS_ENDPOINT_URL_S3", "AWS_REGION", "AWS_DEFAULT_REGION"):
            cls.env.pop(name, None)
        cls.nginx = None
        if servers is not None:
            cls.nginx = servers.Nginx(videos, tls=True)
            cls.nginx.__enter__()
            shutil.copy(cls.nginx.ca_file, os.path.join(cls.home, "server-ca.pem"))
            Proxy.tunnel_port = int(cls.nginx.url.rstrip("/").rsplit(":", 1)[1])

    @classmethod
    def tearDownClass(cls):
        if cls.nginx is not None:
            cls.nginx.__exit__(None, None, None)
        cls.proxy.shutdown()
        cls.proxy.server_close()
        cls.s3.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    def shell(self, command):
        return subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=self.home, env=self.env,
                              capture_output=True, timeout=120, check=False)

    def test_the_manuals_examples_run_as_written(self):
        commands = manual_examples(MANUAL)
        self.assertEqual(len(commands), 7)
        for command in commands:
            if "https://" in command:
                continue  # the HTTPS example's own test
            ways = [command]
            # A table with --summary is the summary's table alone: a way of its own.
            if "--installed" not in command and "--summary" not in command and "--csv" not in command:
                ways.append(command.replace("vellorin-cli ", "vellorin-cli --summary ", 1))
            results = []
            for way in ways:
                with self.subTest(way):
                    done = self.shell(way)
                    # The samples hold a file that is no AVI file: status 1.
                    self.assertIn(done.returncode, (0, 1), done.stderr)
                    self.assertNotIn(b"error", done.stderr.lower(), done.stderr)
                    results.append(done)
            if "jq" in command:
                self.assertEqual(results[0].stdout, results[1].stdout, "with --summary, the same paths")
                self.assertIn(b"unknown-codecs.avi", results[0].stdout)
            if "curl" in command:
                line = json.loads(results[0].stdout.splitlines()[0])
                self.assertEqual((line["path"], line["video"]), ("-", "Unknown FourCC : XVID"))
            if "--installed" in command:
                self.assertIn(b"vidc.iv50 : ir50_32.dll", results[0].stdout)
            if "s3://" in command:
                with open(os.path.join(self.home, "films.csv")) as f:
                    rows = list(csv.reader(f))
                self.assertIn(["s3://archive/films/unknown-codecs.avi", "Unknown Audio Sign : 8193",
                               "Unknown FourCC : XVID"], [row[:3] for row in rows])
                self.assertTrue(all(row[0].startswith("s3://archive/films/") for row in rows[1:]), rows)
        with open(os.path.join(self.home, "codecs.csv"), "rb") as f:
            self.assertTrue(f.read().startswith(b"path,audio,video,"))

    @unittest.skipIf(servers is None, "tests/web/servers.py is not in this tree")
    def test_the_https_example_reads_the_servers_files_as_the_local_scan_does(self):
        https = [command for command in manual_examples(MANUAL) if "https://" in command]
        self.assertEqual(len(https), 1)
        command = https[0]
        self.assertEqual(readme_example(README, "<!-- example: https -->").split(), command.split(),
                         "the README shows the manual's HTTPS example")
        names = re.findall(r"https://" + re.escape(EXAMPLE_SERVER) + r"/(\S+)", command)
        self.assertTrue(names)
        local = self.shell("vellorin-cli " + " ".join("~/Videos/" + name for name in names))
        self.assertEqual(local.returncode, 0, local.stderr)
        before = len(self.nginx.requests())
        for way in (command, command.replace("vellorin-cli ", "vellorin-cli --summary ", 1)):
            with self.subTest(way):
                done = self.shell(way)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                if "--summary" not in way:
                    shown = done.stdout.replace(b"https://" + EXAMPLE_SERVER.encode() + b"/", b"")
                    self.assertEqual(shown, local.stdout.replace(os.path.join(self.home, "Videos/").encode(), b""))
        served = [path for path, status, _, _ in self.nginx.requests()[before:] if status == 206]
        self.assertEqual(sorted(set(served)), sorted("/" + name for name in names))
        # Without the certificate authority the server is not trusted.
        done = self.shell(command.replace("--cacert ~/server-ca.pem", ""))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.count(b"Can't open file..."), len(names), done.stdout)

    def test_the_readmes_bucket_gives_what_the_same_files_give(self):
        command = readme_example(README, "<!-- example: s3 -->")
        self.assertIn("s3://", command)
        done = self.shell(command)
        local = self.shell("vellorin-cli --csv ~/Videos")
        self.assertEqual((done.returncode, done.stderr), (local.returncode, b""))
        with open(os.path.join(self.home, "films.csv"), "rb") as f:
            self.assertEqual(f.read(), local.stdout.replace(self.home.encode() + b"/Videos/", b"s3://archive/films/"))

    def test_the_readmes_scan_over_many_hosts_gives_what_one_run_gives(self):
        command = readme_example(README, "<!-- example: parallel -->")
        # The hosts of the example, here local jobs.
        local = re.sub(r"-S \S+", "-S :", command)
        self.assertNotEqual(local, command, "the example names its hosts with -S")
        merged = self.shell(local)
        self.assertEqual(merged.returncode, 0, merged.stderr)
        with open(os.path.join(self.home, "codecs.jsonl"), "rb") as f:
            lines = f.read()
        one = self.shell("find ~/Videos -name '*.avi' -print0 | vellorin-cli --files-from - -0 --json")
        self.assertEqual(lines, one.stdout, "the JSON lines of the hosts concatenate to one run's")
        summary = self.shell("vellorin-cli -r --json ~/Videos | jq -s 'map(select(.path)) | group_by(.video) | "
                             "map({video: .[0].video, files: length}) | sort_by(-.files)'")
        self.assertEqual(merged.stdout, summary.stdout)
        self.assertIn(b'"files"', merged.stdout)


if __name__ == "__main__":
    CLI, SAMPLES, MANUAL, README = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1], verbosity=2)
