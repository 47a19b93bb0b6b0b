#!/usr/bin/env python3
"""The web servers the tests start do what they say, as curl and Python's
http.client see them: nginx with ranges honoured and ignored, over TLS
verified against its own authority and refused without it; each failure
shape; the delayed server's ranges, keep-alive and many connections at once;
what each counts; and nothing listening, no file left, once a test is done
with them, however it ended.

    servers_test.py
"""
import http.client
import json
import os
import signal
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import servers  # noqa: E402

ODD = b"with blank, \xc3\xa9 and bad\xff.avi"


def curl(*args, timeout=60):
    """curl's exit status, the body, and the last status and protocol
    version it saw ("000" and "0" for none)."""
    done = subprocess.run(["curl", "-sS", "--max-time", "30", "-w", "%{stderr}\n%{http_code} %{http_version}", *args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, check=False)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace").rsplit("\n", 1)[-1]


def get(url, range_header=None, connection=None, context=None):
    """(status, headers, body) of a GET, on `connection` when given."""
    parts = urllib.parse.urlsplit(url)
    own = connection is None
    if own:
        kind = http.client.HTTPSConnection if parts.scheme == "https" else http.client.HTTPConnection
        connection = kind(parts.hostname, parts.port, timeout=30,
                          **({"context": context} if parts.scheme == "https" else {}))
    try:
        connection.request("GET", parts.path, headers={"Range": range_header} if range_header else {})
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        if own:
            connection.close()


def read_and_leave_later(url, range_header, count):
    """Asks for url with the Range header, reads `count` bytes of the body and
    closes the connection half a second later, while the server still sends:
    (status, Content-Length, the bytes read, the thread that closes)."""
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
    connection.request("GET", parts.path, headers={"Range": range_header})
    response = connection.getresponse()
    closer = threading.Timer(0.5, connection.close)
    closer.start()
    return response.status, response.headers["Content-Length"], response.read(count), closer


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vellorin-servers-")
        cls.data = {"plain.avi": os.urandom(200_000), "big.avi": os.urandom(3 * servers.MIB), "empty.avi": b""}
        for name, data in cls.data.items():
            with open(os.path.join(cls.root, name), "wb") as f:
                f.write(data)
        with open(os.path.join(os.fsencode(cls.root), ODD), "wb") as f:
            f.write(cls.data["plain.avi"][:5000])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)


# What a single-range server answers, on plain.avi: (Range, status, the body's first and end offsets).
RANGES = [
    ("bytes=0-32767", 206, 0, 32768),
    ("bytes=100-", 206, 100, 200_000),
    ("bytes=-10", 206, 199_990, 200_000),
    ("bytes=199999-250000", 206, 199_999, 200_000),
    (None, 200, 0, 200_000),
    ("bytes=200000-", 416, 0, 0),
    ("bytes=500-100", 416, 0, 0),
]


class Ranges(Fixture):
    def check_ranges(self, url, prefix="/"):
        """Each range of RANGES through curl and through one kept-alive
        connection; the error page of a 416 is the server's to choose."""
        data = self.data["plain.avi"]
        for range_header, status, first, end in RANGES:
            with self.subTest(range=range_header):
                rc, body, written = curl(*(["-H", "Range: " + range_header] if range_header else []), url + "plain.avi")
                self.assertEqual((rc, written.split()[0]), (0, str(status)))
                if status != 416:
                    self.assertEqual(body, data[first:end])
        parts = urllib.parse.urlsplit(url)
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
        for range_header, status, first, end in RANGES:
            got, headers, body = get(url + "plain.avi", range_header, connection)
            self.assertEqual(got, status)
            if status == 206:
                self.assertEqual(headers["Content-Range"], f"bytes {first}-{end - 1}/200000")
                self.assertEqual(body, data[first:end])
            if status == 416:
                self.assertEqual(headers["Content-Range"], "bytes */200000")
        connection.close()
        status, _, body = get(url + urllib.parse.quote(ODD), "bytes=0-9")
        self.assertEqual((status, body), (206, data[:10]))
        self.assertEqual(get(url + "missing.avi")[0], 404)
        self.assertEqual(get(url + "empty.avi")[:3:2], (200, b""))
        expected = [(prefix + "plain.avi", status, None if status == 416 else end - first, range_header)
                    for range_header, status, first, end in RANGES] * 2
        expected += [(prefix + os.fsdecode(ODD), 206, 10, "bytes=0-9")]
        log = self.server.log()
        self.assertEqual([(path, status, None if status == 416 else sent, range_header)
                          for path, status, sent, range_header, *_ in log[:len(expected)]], expected)
        self.assertEqual([entry[:2] for entry in log[len(expected):]],
                         [(prefix + "missing.avi", 404), (prefix + "empty.avi", 200)])
        # The connection kept alive carried the second round.
        kept = {entry.connection for entry in log[len(RANGES):2 * len(RANGES)]}
        self.assertEqual(len(kept), 1)
        self.assertNotIn(kept.pop(), {entry.connection for entry in log[:len(RANGES)]})

    def test_nginx_honours_ranges(self):
        with servers.Nginx(self.root) as self.server:
            self.check_ranges(self.server.url)

    def test_delayed_honours_ranges_each_answer_held_back(self):
        with servers.Delayed(self.root, delay_ms=100) as self.server:
            start = time.monotonic()
            self.check_ranges(self.server.url)
            # Every answer waited: 2 rounds of ranges, the odd name, the missing and the empty file.
            self.assertGreaterEqual(time.monotonic() - start, 0.1 * (2 * len(RANGES) + 3))

    def test_failures_serves_files_as_a_sound_server_does(self):
        with servers.Failures(self.root) as self.server:
            self.check_ranges(self.server.url("file/"), "/file/")

    def test_nginx_without_ranges_sends_the_whole_file_until_the_client_leaves(self):
        with servers.Nginx(self.root, ranges=False) as server:
            rc, body, written = curl("-r", "0-99", server.url + "plain.avi")
            self.assertEqual((rc, body, written.split()[0]), (0, self.data["plain.avi"], "200"))
            status, length, head, closer = read_and_leave_later(server.url + "big.avi", "bytes=0-32767", 32768)
            self.assertEqual((status, length, head), (200, str(3 * servers.MIB), self.data["big.avi"][:32768]))
            requests = server.requests()  # waits for the client to leave
            closer.join()
            self.assertEqual(requests[0], ("/plain.avi", 200, 200_000, "bytes=0-99"))
            path, status, sent, range_header = requests[1]
            self.assertEqual((path, status, range_header), ("/big.avi", 200, "bytes=0-32767"))
            self.assertGreaterEqual(sent, 32768)
            self.assertLess(sent, 3 * servers.MIB)


class Tls(Fixture):
    def test_verified_against_its_own_authority_and_refused_without_it(self):
        with servers.Nginx(self.root, tls=True) as server:
            port = urllib.parse.urlsplit(server.url).port
            self.assertEqual(server.url, f"https://127.0.0.1:{port}/")
            for host in ("127.0.0.1", "localhost"):
                with self.subTest(host=host):
                    rc, body, written = curl("--cacert", server.ca_file, "-r", "0-9", f"https://{host}:{port}/plain.avi")
                    self.assertEqual((rc, body, written), (0, self.data["plain.avi"][:10], "206 2"))
            rc, _, written = curl(server.url + "plain.avi")
            self.assertEqual(rc, 60, written)  # the peer's certificate not verified
            context = ssl.create_default_context(cafile=server.ca_file)
            self.assertEqual(get(server.url + "plain.avi", "bytes=0-9", context=context)[0::2],
                             (206, self.data["plain.avi"][:10]))
            with self.assertRaises(ssl.SSLCertVerificationError):
                get(server.url + "plain.avi", context=ssl.create_default_context())
            self.assertEqual([entry.protocol for entry in server.log()], ["HTTP/2.0", "HTTP/2.0", "HTTP/1.1"])


class FailureShapes(Fixture):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = servers.Failures(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        super().tearDownClass()

    def entries(self, shape):
        return [entry[:4] for entry in self.server.log() if entry.path == "/" + shape]

    def test_holding_shapes_time_out_and_hold_up_nothing_else(self):
        for shape, written, body in [("slow-headers", "000", b""),
                                     ("slow-body", "206", servers.Failures.FILLER[:1024]),
                                     ("slow-body/plain.avi", "206", self.data["plain.avi"][:1024])]:
            with self.subTest(shape=shape):
                start = time.monotonic()
                rc, got, out = curl("--max-time", "1", "-r", "0-32767", self.server.url(shape))
                self.assertEqual((rc, out.split()[0], got), (28, written, body))  # 28: timed out
                self.assertLess(time.monotonic() - start, 20)
        # A connection held, another answered meanwhile, and the held one logged once it leaves.
        held = socket.create_connection(("127.0.0.1", self.server.port))
        held.sendall(b"GET /slow-headers/held HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertEqual(get(self.server.url("file/plain.avi"), "bytes=0-9")[0::2], (206, self.data["plain.avi"][:10]))
        held.close()
        # The held answer may not have begun when the other ended (its thread
        # not yet run on a busy machine): its entry is waited for.
        deadline = time.monotonic() + 30
        while not self.entries("slow-headers/held") and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(self.entries("slow-headers/held"), [("/slow-headers/held", 0, 0, None)])
        self.assertEqual(self.entries("slow-body"), [("/slow-body", 206, 1024, "bytes=0-32767")])

    def test_cut_says_a_length_and_sends_half(self):
        rc, got, written = curl("-r", "0-32767", self.server.url("cut/plain.avi"))
        self.assertEqual((rc, written.split()[0], got), (18, "206", self.data["plain.avi"][:16384]))  # 18: partial
        parts = urllib.parse.urlsplit(self.server.url("cut"))
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
        connection.request("GET", "/cut")
        response = connection.getresponse()
        self.assertEqual(response.headers["Content-Length"], str(servers.Failures.BIG))
        with self.assertRaises(http.client.IncompleteRead):
            response.read()
        connection.close()
        self.assertEqual(self.entries("cut/plain.avi"), [("/cut/plain.avi", 206, 16384, "bytes=0-32767")])
        self.assertEqual(self.entries("cut"), [("/cut", 200, servers.Failures.BIG // 2, None)])

    def test_lying_range_sends_other_bytes_than_asked(self):
        for shape, data in [("lying-range/plain.avi", self.data["plain.avi"]), ("lying-range", servers.Failures.FILLER)]:
            with self.subTest(shape=shape):
                status, headers, body = get(self.server.url(shape), "bytes=0-99")
                self.assertEqual((status, headers["Content-Range"]), (206, f"bytes 1-100/{len(data)}"))
                self.assertEqual(body, data[1:101])

    def test_shrinks_gives_the_first_bytes_then_a_416_where_the_next_begin(self):
        data = self.data["plain.avi"]
        status, headers, body = get(self.server.url("shrinks/plain.avi"), "bytes=0-99")
        self.assertEqual((status, headers["Content-Range"], body), (206, f"bytes 0-99/{len(data)}", data[:100]))
        status, headers, body = get(self.server.url("shrinks/plain.avi"), "bytes=16384-32767")
        self.assertEqual((status, headers["Content-Range"], body), (416, "bytes */16384", b""))

    def test_redirects_loop_or_end_at_the_file(self):
        rc, _, written = curl("-L", "--max-redirs", "5", self.server.url("redirect-loop"))
        self.assertEqual((rc, written.split()[0]), (47, "302"))  # 47: too many redirects
        self.assertEqual(len(self.entries("redirect-loop")), 6)
        rc, got, written = curl("-L", "-r", "0-999", self.server.url("redirect-chain/3/plain.avi"))
        self.assertEqual((rc, written.split()[0], got), (0, "206", self.data["plain.avi"][:1000]))
        chain = [entry[:2] for entry in self.server.log() if "plain.avi" in entry.path and "chain" in entry.path]
        self.assertEqual(chain, [(f"/redirect-chain/{n}/plain.avi", 302) for n in (3, 2, 1, 0)])
        rc, _, _ = curl("-L", "--max-redirs", "3", self.server.url("redirect-chain/4"))
        self.assertEqual(rc, 47)

    def test_statuses(self):
        for code in ("404", "403", "500"):
            with self.subTest(code=code):
                rc, _, written = curl("-f", self.server.url("status/" + code))
                self.assertEqual((rc, written.split()[0]), (22, code))  # 22: an error status

    def test_ignore_range_counts_what_it_sent_before_the_client_left(self):
        big = servers.Failures.BIG
        status, length, head, closer = read_and_leave_later(self.server.url("ignore-range/plain.avi"),
                                                            "bytes=0-32767", 32768)
        self.assertEqual((status, length, head), (200, str(big), self.data["plain.avi"][:32768]))
        sent = self.server.sent("ignore-range/plain.avi")  # waits for the client to leave
        closer.join()
        self.assertGreaterEqual(sent, 32768)
        self.assertLess(sent, big // 4)
        rc, got, written = curl("-r", "0-99", self.server.url("ignore-range/whole"))
        self.assertEqual((rc, written.split()[0], got), (0, "200", servers.Failures.FILLER))
        self.assertEqual(self.server.sent("/ignore-range/whole"), big)
        rc, got, _ = curl(self.server.url("ignore-range/plain.avi"))
        self.assertEqual(got, self.data["plain.avi"] + bytes(big - 200_000))

    def test_endless_416_names_no_bytes_and_sends_until_the_client_leaves(self):
        url = self.server.url("endless-416/")
        parts = urllib.parse.urlsplit(url)
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
        connection.request("GET", parts.path, headers={"Range": "bytes=0-16383"})
        response = connection.getresponse()
        status, content_range, body = response.status, response.headers["Content-Range"], response.read(65536)
        response.close()
        connection.close()
        self.assertEqual((status, content_range, body), (416, "bytes */0", (servers.Failures.FILLER[:16384] * 4)))
        self.assertGreaterEqual(self.server.sent("endless-416/"), 65536)  # waits for the client to leave

    def test_refused(self):
        url = self.server.url("refused")
        rc, _, _ = curl(url)
        self.assertEqual(rc, 7)  # 7: could not connect
        port = urllib.parse.urlsplit(url).port
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=10)
        with socket.socket() as other, self.assertRaises(OSError):
            other.bind(("127.0.0.1", port))  # kept for the server's life

    def test_unknown_shape(self):
        self.assertEqual(get(self.server.url("no-such-shape"))[0], 404)


class ManyConnections(Fixture):
    def test_delayed_answers_many_connections_at_once(self):
        count, delay = 96, 1.0
        with servers.Delayed(self.root, delay_ms=delay * 1000) as server:
            results = [None] * count
            barrier = threading.Barrier(count)

            def client(i):
                barrier.wait()
                results[i] = get(server.url + "plain.avi", f"bytes={i}-{i + 999}")[0::2]

            threads = [threading.Thread(target=client, args=(i,)) for i in range(count)]
            start = time.monotonic()
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            elapsed = time.monotonic() - start
            self.assertEqual(results, [(206, self.data["plain.avi"][i:i + 1000]) for i in range(count)])
            # One after another they would take count seconds.
            self.assertLess(elapsed, count * delay / 8)
            self.assertGreaterEqual(elapsed, delay)
            self.assertEqual(len({entry.connection for entry in server.log()}), count)


CHILD = """
import json, os, signal, sys
sys.path.insert(0, {here!r})
import servers
root, how = sys.argv[1], sys.argv[2]
started = [servers.Nginx(root), servers.Nginx(root, ranges=False, tls=True), servers.Failures(root), servers.Delayed(root)]
with servers.Failures(root) as inner:
    print(json.dumps({{"ports": [s.port for s in started] + [inner.port],
                       "folders": [s.folder for s in started[:2]],
                       "pids": [s.process.pid for s in started[:2]]}}), flush=True)
    if how == "fail":
        raise RuntimeError("a test failed")
    sys.stdin.read()
"""


class NothingLeft(Fixture):
    def check_gone(self, facts, folders=True):
        for pid in facts["pids"]:  # nginx ends when the test process does, even killed
            deadline = time.monotonic() + 30
            while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
                time.sleep(0.01)
        for port in facts["ports"]:
            self.assertFalse(servers.listening(port), port)
        for folder in facts["folders"]:
            self.assertEqual(os.path.exists(folder), not folders, folder)
            shutil.rmtree(folder, ignore_errors=True)

    def test_stopped_when_the_block_ends(self):
        with servers.Nginx(self.root, tls=True) as nginx, servers.Failures() as failures, \
                servers.Delayed(self.root) as delayed:
            facts = {"ports": [nginx.port, failures.port, delayed.port], "folders": [nginx.folder],
                     "pids": [nginx.process.pid]}
            # Connections held, kept alive and idle, and just opened, all closed by the server.
            clients = [socket.create_connection(("127.0.0.1", port)) for port in facts["ports"] * 2]
            clients[1].sendall(b"GET /slow-body HTTP/1.1\r\n\r\n")
            for client, path in zip(clients[3:], ("/plain.avi", "/file/plain.avi", "/plain.avi")):
                client.sendall(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0\r\n\r\n")
            for client in clients[1:2] + clients[3:]:
                client.recv(100)
            for port in facts["ports"]:
                self.assertTrue(servers.listening(port))
            start = time.monotonic()
        self.assertLess(time.monotonic() - start, 60)  # a handler waits 120 s for a silent client
        self.check_gone(facts)
        for client in clients:
            client.settimeout(30)
            while client.recv(65536):
                pass
            client.close()

    def test_stopped_however_the_test_process_ends(self):
        for how in ("fail", "interrupt", "terminate", "kill"):
            with self.subTest(how=how):
                child = subprocess.Popen([sys.executable, "-c", CHILD.format(here=HERE), self.root, how],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                facts = json.loads(child.stdout.readline())
                for port in facts["ports"]:
                    self.assertTrue(servers.listening(port))
                if how != "fail":
                    child.send_signal({"interrupt": signal.SIGINT, "terminate": signal.SIGTERM,
                                       "kill": signal.SIGKILL}[how])
                _, errors = child.communicate(timeout=60)
                self.assertNotEqual(child.returncode, 0)
                if how == "fail":
                    self.assertIn(b"a test failed", errors)
                self.check_gone(facts, folders=how != "kill")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
