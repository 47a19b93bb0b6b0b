#!/usr/bin/env python3
"""vellorin-cli reads heads from web servers the test starts: the output of
http:// and https:// addresses is the local scan's, byte for byte, but for the
names, with ranges honoured or ignored; each file costs one or two requests
and no more than the head's bytes; every way an answer goes wrong is that
address's "Can't open file..." with the reason, and the run goes on; no
credential of an address is ever shown; output that cannot be written and few
descriptors end or slow the run, never hang it.

    web_test.py VELLORIN_CLI VELLORIN_SAMPLES
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "web"))
import servers  # noqa: E402

CLI = None
SAMPLES = None
HEAD = 32768
# A run that takes longer than this has hung: the test fails.
HANG = 120


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    return subprocess.run([CLI] + args, stderr=subprocess.PIPE, check=False, timeout=HANG, **kwargs)


class WebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vellorin-web-")
        cls.root = os.path.join(cls.folder, "root")
        os.mkdir(cls.root)
        subprocess.run([SAMPLES, cls.root], check=True, stdout=subprocess.DEVNULL)
        # Beside the samples: files that end before, at and after the first
        # block and the head, and a long file that is no AVI.
        with open(os.path.join(cls.root, "empty.avi"), "wb"):
            pass
        sample = sorted(n for n in os.listdir(cls.root) if n != "empty.avi")[0]
        with open(os.path.join(cls.root, sample), "rb") as f:
            start = f.read()
        for name, size in (("first-block.avi", 16384), ("past-first.avi", 20000), ("whole-head.avi", HEAD),
                           ("long.avi", 5 * HEAD + 7)):
            with open(os.path.join(cls.root, name), "wb") as f:
                f.write((start + bytes(range(256)) * (size // 256 + 1))[:size])
        cls.names = sorted(os.listdir(cls.root))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def local(self, args):
        """Standard output and exit status of the same scan of the local files."""
        done = run(args + self.names, cwd=self.root)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        self.assertEqual(done.stderr, b"")
        return done.stdout, done.returncode

    def web(self, base, args, extra=()):
        done = run(list(args) + list(extra) + [base + name for name in self.names])
        return done

    def test_output_is_the_local_scans_but_for_the_names(self):
        outputs = [[], ["--json", "--streams"], ["--csv"]]
        with servers.Nginx(self.root) as ranged, servers.Nginx(self.root, ranges=False) as whole, \
                servers.Nginx(self.root, tls=True) as tls:
            for server, extra in ((ranged, []), (whole, []), (tls, ["--cacert", tls.ca_file])):
                for args in outputs:
                    with self.subTest(url=server.url, args=args):
                        done = self.web(server.url, args, extra)
                        self.assertEqual(done.stderr, b"")
                        names = done.stdout.replace(server.url.encode(), b"")
                        self.assertEqual((names, done.returncode), self.local(args))
        # Each file costs one request, two where the walk reads past the
        # first block, and no more than the head's bytes.
        with servers.Nginx(self.root) as ranged:
            self.web(ranged.url, [])
            requests = ranged.requests()
            by_path = {}
            for path, status, sent, asked in requests:
                by_path.setdefault(path, []).append((status, sent, asked))
            self.assertEqual(sorted(by_path), sorted("/" + name for name in self.names))
            for path, answers in by_path.items():
                self.assertLessEqual(len(answers), 2, (path, answers))
                self.assertLessEqual(sum(sent for _, sent, _ in answers), HEAD, (path, answers))
                self.assertTrue(all(asked and asked.startswith("bytes=") for _, _, asked in answers), answers)
                self.assertEqual(answers[0][2], "bytes=0-16383", path)
            single = sum(1 for answers in by_path.values() if len(answers) == 1)
            self.assertGreater(single, len(by_path) // 2, by_path)

    def test_a_server_that_ignores_ranges_is_read_to_the_head_and_left(self):
        with servers.Failures(self.root) as failures:
            big = failures.url("ignore-range/")
            done = run([big, failures.url("file/" + self.names[0])])
            self.assertEqual(done.returncode, 1, done.stderr)  # the filler is no AVI
            self.assertIn(b"No valid AVI file...", done.stdout)
            self.assertLess(failures.sent("ignore-range/"), failures.BIG // 4)

    def test_a_416_says_where_the_file_ends_whatever_its_body(self):
        # The body of a 416 is the server's words, never the file's bytes:
        # one that goes on and on is left at once, not read until a timeout.
        local = run(["empty.avi"], cwd=self.root)
        with servers.Failures(self.root) as failures:
            url = failures.url("endless-416/")
            done = run(["--max-time", "8", url])
            self.assertEqual((done.stdout.replace(url.encode(), b"empty.avi"), done.stderr, done.returncode),
                             (local.stdout, local.stderr, local.returncode))

    def test_every_failure_is_that_addresss_and_the_run_goes_on(self):
        good = self.names[1]
        with servers.Failures(self.root) as failures:
            shapes = [
                ("status/404", b"HTTP 404"),
                ("status/403", b"HTTP 403"),
                ("refused", b"Couldn't connect"),
                ("cut/", b"remaining"),
                ("lying-range/", b"other bytes than those asked for"),
                ("control-range", b"other bytes than those asked for"),
                # A head that needs a second request, whose answer says the
                # file now ends where that request begins: the bytes would
                # come from two files.
                ("shrinks/format-at-the-edge.avi", b"the file changed while it was read"),
                # A compressed file's bytes are not the file's: never taken for them.
                ("gzip/" + good, b"Content-Encoding: gzip"),
                ("redirect-loop", b"redirect"),
                ("redirect-chain/11", b"redirect"),
                ("slow-headers/", b"timed out"),
                ("slow-body/", b"timed out"),
            ]
            for shape, reason in shapes:
                with self.subTest(shape=shape):
                    url = failures.url(shape)
                    done = run(["--connect-timeout", "3", "--max-time", "4", url, failures.url("file/" + good)])
                    self.assertEqual(done.returncode, 1, done.stderr)
                    lines = done.stdout.split(b"\n")
                    self.assertEqual(lines[0], url.encode())
                    self.assertEqual(lines[1], b"  Can't open file...")
                    self.assertEqual(lines[2], failures.url("file/" + good).encode(), "the run goes on")
                    self.assertNotIn(b"Can't open", b"\n".join(lines[3:]))
                    stderr = done.stderr.decode()
                    self.assertTrue(stderr.startswith("vellorin-cli: " + url + ": "), stderr)
                    self.assertIn(reason.decode(), stderr)
                    # The server's words never reach the terminal as its controls.
                    self.assertFalse(any(ord(c) < 0x20 for c in stderr.rstrip("\n")), repr(stderr))
            # A chain within the limit is followed.
            done = run([failures.url("redirect-chain/3/" + good)])
            self.assertEqual(done.returncode, 0, done.stderr)
        # Where nobody answers for the host's name.
        done = run(["--connect-timeout", "3", "http://no-such-host.invalid/a.avi"])
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"resolve", done.stderr)
        # TLS against certificates that do not vouch for the server.
        with servers.Nginx(self.root, tls=True) as tls:
            done = run([tls.url + good])
            self.assertEqual(done.returncode, 1)
            self.assertIn(b"Can't open file...", done.stdout)
            self.assertIn(b"certificate", done.stderr)

    def test_no_credential_is_ever_shown(self):
        with servers.Nginx(self.root) as nginx, servers.Failures(self.root) as failures:
            port = nginx.url.split(":")[2].rstrip("/")
            secret = "s3cr3tw0rd"
            urls = [
                f"http://alice:{secret}@127.0.0.1:{port}/{self.names[1]}?X-Amz-Signature={secret}&a=1",
                f"http://alice:{secret}@127.0.0.1:{port}/missing.avi?x-amz-credential={secret}",
                failures.url("status/404").replace("http://", f"http://bob:{secret}@") + f"?X-Amz-Security-Token={secret}",
                failures.url("refused").replace("http://", f"http://bob:{secret}@"),
                failures.url("redirect-loop").replace("http://", f"http://bob:{secret}@"),
            ]
            for args in ([], ["--json"], ["--csv"], ["--streams", "--summary"]):
                done = run(args + urls)
                self.assertEqual(done.returncode, 1)
                for stream in (done.stdout, done.stderr):
                    self.assertNotIn(secret.encode(), stream, args)
                    self.assertNotIn(b"alice", stream, args)
                    self.assertNotIn(b"bob", stream, args)
            # Nor from a list, where the name cannot be taken as it stands:
            # one with a NUL byte, one in UTF-16 with half a surrogate pair.
            for listed in (urls[3].encode() + b"\0.avi\n",
                           b"\xff\xfe" + (urls[3] + "\ud800.avi\n").encode("utf-16-le", "surrogatepass")):
                done = run(["--files-from", "-"], input=listed)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(b"Can't open file...", done.stdout)
                for stream in (done.stdout, done.stderr):
                    self.assertNotIn(secret.encode(), stream, listed)
                    self.assertNotIn(b"bob", stream, listed)
            # Nor a proxy's, which libcurl's words for one it cannot use name.
            done = run(urls[:1], env=dict(os.environ, http_proxy=f"nosuch://bob:{secret}@127.0.0.1:9"))
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertNotIn(secret.encode(), done.stdout + done.stderr)
            done = run(urls[:1])
            self.assertEqual(done.stdout.split(b"\n")[0],
                             f"http://127.0.0.1:{port}/{self.names[1]}?X-Amz-Signature=&a=1".encode())

    def test_lists_of_names_take_addresses(self):
        with servers.Nginx(self.root) as nginx:
            for separator, args in ((b"\n", []), (b"\0", ["-0"])):
                listed = separator.join((nginx.url + name).encode() for name in self.names) + separator
                done = run(args + ["--files-from", "-"], input=listed)
                self.assertEqual((done.stdout.replace(nginx.url.encode(), b""), done.returncode), self.local([]))

    def test_output_that_cannot_be_written_and_few_descriptors(self):
        with servers.Nginx(self.root) as nginx:
            urls = [nginx.url + name for name in self.names] * 5
            with open("/dev/full", "wb") as full:
                done = run(urls, stdout=full)
            self.assertEqual(done.returncode, 4, done.stderr)
            self.assertIn(b"standard output", done.stderr)
            done = subprocess.run([CLI] + urls, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, close_fds=True,
                                  preexec_fn=lambda: os.close(1), timeout=HANG, check=False)
            self.assertEqual(done.returncode, 4, done.stderr)
            whole = run(urls)
            self.assertEqual(whole.stderr, b"")
            for limit in (8, 12, 20):
                with self.subTest(limit=limit):
                    done = subprocess.run(["sh", "-c", f'ulimit -n {limit} && exec "$0" "$@"', CLI] + urls,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=HANG, check=False)
                    self.assertEqual(done.stderr, b"")
                    self.assertEqual((done.stdout, done.returncode), (whole.stdout, whole.returncode))

    def test_a_run_of_local_files_starts_no_web_transfers(self):
        # No certificate is read, no thread started beyond the reading ones.
        # (A sanitizer's leak check cannot run under strace.)
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        done = subprocess.run(["strace", "-f", "-e", "trace=openat,clone,clone3", "-o", os.path.join(self.folder, "trace"),
                               CLI, "-j", "1", "--reads", "1"] + self.names, cwd=self.root, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=HANG, check=False, env=env)
        self.assertEqual(done.stderr, b"")
        with open(os.path.join(self.folder, "trace")) as f:
            trace = f.read()
        self.assertNotIn("libcurl", trace)
        self.assertNotIn("/etc/ssl", trace)
        self.assertNotIn("ca-certificates", trace)
        self.assertNotIn("clone", trace)

    def test_a_libcurl_that_cannot_be_loaded_is_each_addresss_failure(self):
        fake = os.path.join(self.folder, "fake-curl")
        os.makedirs(fake, exist_ok=True)
        library = os.path.join(fake, "libcurl.so.4")
        source = os.path.join(fake, "part.c")
        with open(source, "w") as f:
            f.write("int curl_global_init(long flags) { return 0; }\n")
        cases = [("not a library", b"not a shared object\n", b"libcurl could not be loaded: " + library.encode()),
                 ("a library without the functions", "cc", b"the libcurl loaded lacks curl_easy_init (7.85 or later is needed)")]
        for case, content, reason in cases:
            with self.subTest(case=case):
                if os.path.exists(library):
                    os.remove(library)
                if content == "cc":
                    subprocess.run(["cc", "-shared", "-fPIC", "-o", library, source], check=True)
                else:
                    with open(library, "wb") as f:
                        f.write(content)
                env = dict(os.environ, LD_LIBRARY_PATH=fake)
                urls = ["http://user:secret@127.0.0.1:1/a.avi", "https://127.0.0.1:1/b.avi"]
                done = run(urls[:1] + [self.names[0]] + urls[1:], cwd=self.root, env=env)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout.count(b"  Can't open file..."), 2, done.stdout)
                self.assertIn(b"Codec", done.stdout)
                for shown in (b"http://127.0.0.1:1/a.avi", b"https://127.0.0.1:1/b.avi"):
                    self.assertIn(b"vellorin-cli: " + shown + b": " + reason, done.stderr)
                self.assertNotIn(b"secret", done.stdout + done.stderr)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    SAMPLES = os.path.abspath(sys.argv.pop(1))
    unittest.main()
