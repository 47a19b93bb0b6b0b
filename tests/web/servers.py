"""Web servers the tests start on 127.0.0.1, each on a free port, each
stopped with its files removed when the test leaves it (a `with` block,
stop(), or the interpreter's exit, also after a failure or an interrupt):

- Nginx(root, ranges=True, tls=False): Debian's nginx serving a folder, with
  ranges or without them, plainly or over TLS (HTTP/2 offered) with a
  certificate authority of its own;
- Failures(root=None): a threaded HTTP/1.1 server of the ways an answer goes
  wrong (url(shape), the shapes below);
- Delayed(root, delay_ms=20): a folder's files with single ranges, each
  answer held back as a slow network would, many connections at once.

Each tells what it was asked: requests() gives (path, status, bytes_sent,
range_header) per request, in the order the answers ended; log() the same
with the protocol and the connection that carried it. path is the request's
path with its %-escapes decoded (bytes that are not UTF-8 as os.fsdecode
gives them), bytes_sent the body's bytes the server managed to send, and
range_header None when the request had none. Both wait until no answer is
under way any more (a client that left has been noticed), for a while at
most.
"""
import asyncio
import atexit
import collections
import ctypes
import gzip
import http.server
import itertools
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse

Request = collections.namedtuple("Request", "path status bytes_sent range_header")
Entry = collections.namedtuple("Entry", "path status bytes_sent range_header protocol connection")

SETTLE_SECONDS = 10
MIB = 1 << 20


def request_path(target):
    """The path of a request target, %-escapes decoded, without the query."""
    path = urllib.parse.urlsplit(target).path if "://" in target else target.split("?", 1)[0]
    return urllib.parse.unquote(path, errors="surrogateescape")


def parse_range(header, size):
    """What a single-range server answers to a Range header on `size` bytes:
    None to send them all (no header, a header it does not take, several
    ranges), (first, last) inclusive for a 206, or "unsatisfiable" for a 416."""
    match = re.fullmatch(r"\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*", header or "")
    if not match or not (match.group(1) or match.group(2)):
        return None
    first, last = match.group(1), match.group(2)
    if not first:  # the last N bytes
        length = int(last)
        if length == 0 or size == 0:
            return "unsatisfiable"
        return max(0, size - length), size - 1
    first = int(first)
    if first >= size or last and int(last) < first:  # past the end, or backwards as nginx takes it
        return "unsatisfiable"
    return first, size - 1 if not last else min(int(last), size - 1)


def range_answer(size, read, header):
    """(status, headers, body) for a GET of `size` bytes read by
    read(offset, length), honouring a single range."""
    asked = parse_range(header, size)
    if asked is None:
        return 200, [("Content-Length", str(size))], read(0, size)
    if asked == "unsatisfiable":
        return 416, [("Content-Range", f"bytes */{size}"), ("Content-Length", "0")], b""
    first, last = asked
    return 206, [("Content-Range", f"bytes {first}-{last}/{size}"),
                 ("Content-Length", str(last - first + 1))], read(first, last - first + 1)


def filler(size):
    """Bytes whose value tells their offset: byte i is i % 251."""
    return (bytes(range(251)) * (size // 251 + 1))[:size]


def file_under(root, path):
    """The regular file `path` names under root, or None (outside root, a folder, missing)."""
    if root is None:
        return None
    full = os.path.realpath(os.path.join(root, path.lstrip("/")))
    base = os.path.realpath(root)
    if os.path.commonpath([full, base]) != base or not os.path.isfile(full):
        return None
    return full


def read_file(path):
    with open(path, "rb") as f:
        data = f.read()
    return len(data), lambda offset, length: data[offset:offset + length]


def listening_socket(backlog=1024):
    """A socket listening on a free port of 127.0.0.1."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(backlog)
    return sock


def free_port():
    """A port of 127.0.0.1 nobody used a moment ago (taken again by the caller,
    who must retry should someone else have taken it first)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def listening(port):
    """Whether anything accepts connections on the port of 127.0.0.1."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.settimeout(5)
        return sock.connect_ex(("127.0.0.1", port)) == 0


def _die_with_parent():
    """In a child before it runs: killed when the thread that started it ends
    (the test process killed outright), so no server outlives its test."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _interrupt_on_terminate():
    """A terminated test process unwinds as an interrupted one does, so that
    its servers are stopped at exit."""
    if threading.current_thread() is threading.main_thread() and signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
        signal.signal(signal.SIGTERM, signal.default_int_handler)


class _Log:
    """The requests a server answered, and how many answers are under way."""

    def __init__(self):
        self._entries = []
        self._busy = 0
        self._changed = threading.Condition()

    def begin(self):
        with self._changed:
            self._busy += 1

    def end(self, entry):
        with self._changed:
            self._entries.append(entry)
            self._busy -= 1
            self._changed.notify_all()

    def entries(self, settle=SETTLE_SECONDS):
        with self._changed:
            self._changed.wait_for(lambda: self._busy == 0, timeout=settle)
            return list(self._entries)


class _Server:
    """Started when made; stopped by stop(), the end of a `with` block or
    the interpreter's exit, whichever comes first."""

    def _started(self):
        _interrupt_on_terminate()
        atexit.register(self.stop)

    def stop(self):
        atexit.unregister(self.stop)
        self._stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def requests(self, settle=SETTLE_SECONDS):
        return [Request(*entry[:4]) for entry in self.log(settle)]


class Nginx(_Server):
    """Debian's nginx serving root: ranges as nginx gives them, or with
    ranges=False none (max_ranges 0: 200 and the whole file, and a small send
    buffer so that bytes_sent shows where a client stopped reading); with
    tls=True over TLS with HTTP/2 offered, its certificate for 127.0.0.1 and
    localhost signed by a certificate authority made for it (ca_file).
    One process (no master), killed should the test process die."""

    ATTEMPTS = 5

    def __init__(self, root, ranges=True, tls=False):
        self.folder = tempfile.mkdtemp(prefix="vellorin-nginx-")
        self.process = None
        self.ca_file = None
        self._started()
        try:
            if tls:
                self.ca_file, certificate, key = make_certificates(self.folder)
            for attempt in range(self.ATTEMPTS):
                self.port = free_port()
                self._write_config(os.path.abspath(root), ranges, tls and (certificate, key))
                if self._start():
                    break
                if attempt == self.ATTEMPTS - 1 or "Address already in use" not in self._errors():
                    raise RuntimeError("nginx did not start:\n" + self._errors())
        except BaseException:
            self.stop()
            raise
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}/"

    def _path(self, name):
        return os.path.join(self.folder, name)

    def _write_config(self, root, ranges, tls):
        def quoted(path):
            return '"' + path.replace("\\", "\\\\").replace('"', '\\"') + '"'
        listen = f"127.0.0.1:{self.port}"
        server = [f"root {quoted(root)};"]
        if not ranges:
            listen += " sndbuf=64k"
            server.append("max_ranges 0;")
        if tls:
            listen += " ssl http2"
            server += [f"ssl_certificate {quoted(tls[0])};", f"ssl_certificate_key {quoted(tls[1])};"]
        temp_paths = "\n".join(f"    {kind}_temp_path {quoted(self._path(kind))};"
                               for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        server_lines = "\n".join("        " + line for line in server)
        config = f"""daemon off;
master_process off;
pid {quoted(self._path('nginx.pid'))};
error_log {quoted(self._path('error.log'))} notice;
events {{
    worker_connections 4096;
}}
http {{
    log_format requests '$request_uri\\t$status\\t$body_bytes_sent\\t$http_range\\t$server_protocol\\t$connection';
    access_log {quoted(self._path('access.log'))} requests;
{temp_paths}
    types {{
        video/x-msvideo avi;
    }}
    default_type application/octet-stream;
    sendfile on;
    keepalive_requests 100000;
    server {{
        listen {listen};
{server_lines}
    }}
    server {{
        listen {quoted('unix:' + self._path('status.sock'))};
        access_log off;
        location / {{
            stub_status;
        }}
    }}
}}
"""
        with open(self._path("nginx.conf"), "w") as f:
            f.write(config)

    def _start(self):
        """Starts nginx; True once it listens (it writes its pid file after
        opening its sockets), False when it ended first."""
        pid_file = self._path("nginx.pid")
        for name in (pid_file, self._path("error.log")):
            if os.path.exists(name):
                os.remove(name)
        with open(self._path("stderr.txt"), "wb") as stderr:
            self.process = subprocess.Popen(
                ["nginx", "-p", self.folder + "/", "-c", self._path("nginx.conf"), "-e", self._path("error.log")],
                stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr, preexec_fn=_die_with_parent)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                with open(pid_file) as f:
                    if f.read().strip() == str(self.process.pid):
                        return True
            except FileNotFoundError:
                pass
            try:
                self.process.wait(timeout=0.005)
                return False
            except subprocess.TimeoutExpired:
                pass
        raise RuntimeError("nginx neither listened nor ended:\n" + self._errors())

    def _errors(self):
        text = ""
        for name in ("stderr.txt", "error.log"):
            try:
                with open(self._path(name), errors="replace") as f:
                    text += f.read()
            except FileNotFoundError:
                pass
        return text

    def _busy(self):
        """How many requests nginx is reading or answering, besides this one."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(10)
            sock.connect(self._path("status.sock"))
            sock.sendall(b"GET / HTTP/1.0\r\n\r\n")
            answer = b""
            while chunk := sock.recv(4096):
                answer += chunk
        match = re.search(rb"Reading: (\d+) Writing: (\d+)", answer)
        return int(match.group(1)) + int(match.group(2)) - 1

    def log(self, settle=SETTLE_SECONDS):
        deadline = time.monotonic() + settle
        while self._busy() > 0 and time.monotonic() < deadline:
            time.sleep(0.005)
        entries = []
        with open(self._path("access.log"), "rb") as f:
            for line in f.read().splitlines():
                # nginx writes ", \ and bytes outside printable ASCII as \xHH.
                line = re.sub(rb"\\x([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), line)
                target, status, sent, range_header, protocol, connection = line.decode("latin-1").split("\t")
                entries.append(Entry(request_path(target), int(status), int(sent),
                                     None if range_header == "-" else range_header, protocol, int(connection)))
        return entries

    def _stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def make_certificates(folder):
    """A certificate authority, and a server certificate it signed for
    127.0.0.1 and localhost: (ca_file, certificate, key)."""
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    csr, certificate, key = (os.path.join(folder, name) for name in ("server.csr", "server.pem", "server.key"))
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w") as f:
        f.write("subjectAltName = IP:127.0.0.1, DNS:localhost\nbasicConstraints = critical, CA:FALSE\n"
                "keyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for command in (
            ["req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "7", "-subj", "/CN=Vellorin test authority",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
            ["req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost"],
            ["x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", certificate,
             "-days", "7", "-extfile", extensions]):
        subprocess.run(["openssl", *command], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return ca, certificate, key


class _ThreadingServer(http.server.ThreadingHTTPServer):
    """Handler threads joined when the server closes, their connections
    shut first so that none waits on a client that stays."""
    daemon_threads = False
    block_on_close = True
    request_queue_size = 1024

    def __init__(self, handler):
        super().__init__(("127.0.0.1", 0), handler)
        self.connections = set()
        self.connection_numbers = itertools.count(1)
        self.lock = threading.Lock()
        self.wake_read, self.wake_write = os.pipe()

    def process_request(self, request, client_address):
        with self.lock:
            self.connections.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        with self.lock:
            self.connections.discard(request)
        super().shutdown_request(request)

    def close_all(self):
        os.write(self.wake_write, b"x")  # wakes the answers that hold
        with self.lock:
            for connection in self.connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        self.server_close()  # joins the handler threads
        os.close(self.wake_read)
        os.close(self.wake_write)


class Failures(_Server):
    """The ways an answer goes wrong, each at url(shape). A shape's optional
    /NAME picks the body: the file NAME of root, else bytes whose value tells
    their offset (filler); ranges are honoured as asked unless said otherwise.

    Shapes that hold keep the connection until the client leaves or the
    server stops (HOLD_SECONDS at most), holding up no other connection.
    requests() gives status 0 for a request left without an answer."""

    BIG = 10 * MIB
    FILLER = filler(BIG)
    HOLD_SECONDS = 300

    def __init__(self, root=None):
        self.root = root
        self._log = _Log()
        failures = self

        class Handler(_FailureHandler):
            server_of = failures

        self._server = _ThreadingServer(Handler)
        self.port = self._server.server_address[1]
        # Connections here are refused: the port is bound, never listened on.
        self._refusing = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._refusing.bind(("127.0.0.1", 0))
        self._thread = threading.Thread(target=self._server.serve_forever, name="failures", daemon=True)
        self._thread.start()
        self._started()

    def url(self, shape):
        """The address of a shape ("cut/NAME", "status/404"), its name %-escaped here."""
        if shape == "refused":
            return f"http://127.0.0.1:{self._refusing.getsockname()[1]}/refused"
        return f"http://127.0.0.1:{self.port}/" + urllib.parse.quote(shape.lstrip("/"), safe="/", errors="surrogateescape")

    def log(self, settle=SETTLE_SECONDS):
        return self._log.entries(settle)

    def sent(self, path, settle=SETTLE_SECONDS):
        """The body's bytes sent on path (a shape, as url takes it) over all
        its requests, once no answer is under way."""
        path = "/" + path.lstrip("/")
        return sum(entry.bytes_sent for entry in self.log(settle) if entry.path == path)

    def _stop(self):
        if self._thread.is_alive():
            self._server.shutdown()
            self._thread.join()
            self._server.close_all()
            self._refusing.close()

    # The shapes. Each takes the handler, the rest of the path (the name) and
    # answers; a docstring says what it does.

    def body(self, name):
        """The bytes a shape's NAME stands for: (size, read(offset, length))."""
        path = file_under(self.root, name) if name else None
        if path:
            return read_file(path)
        return len(self.FILLER), lambda offset, length: self.FILLER[offset:offset + length]

    def shape_file(self, answer, name):
        """NAME served as a sound server does, ranges honoured: the control."""
        if not file_under(self.root, name):
            return answer.reply(404, [], b"no such file\n")
        answer.reply(*range_answer(*self.body(name), answer.headers.get("Range")))

    def shape_slow_headers(self, answer, name):
        """No status line, no header: holds the connection from the start."""
        answer.hold()

    def shape_slow_body(self, answer, name):
        """Status and headers of the whole answer, its first KiB, then holds."""
        status, headers, body = range_answer(*self.body(name), answer.headers.get("Range"))
        answer.reply(status, headers, body[:1024], close=True)
        answer.hold()

    def shape_cut(self, answer, name):
        """Says the whole answer's length, sends half of it and closes."""
        status, headers, body = range_answer(*self.body(name), answer.headers.get("Range"))
        answer.reply(status, headers, body[:len(body) // 2], close=True)

    def shape_lying_range(self, answer, name):
        """206 with the bytes one past those asked, Content-Range naming
        those it sent (bytes=0-99 gets bytes 1-100)."""
        size, read = self.body(name)
        asked = parse_range(answer.headers.get("Range"), size)
        first, last = asked if isinstance(asked, tuple) else (0, size - 1)
        first, last = first + 1, min(last + 1, size - 1)
        answer.reply(206, [("Content-Range", f"bytes {first}-{last}/{size}"),
                           ("Content-Length", str(last - first + 1))], read(first, last - first + 1))

    def shape_control_range(self, answer, name):
        """206 whose Content-Range names no bytes asked for and carries a
        terminal's control sequences (a title set, red text)."""
        answer.reply(206, [("Content-Range", "bytes 5-9/100\x1b]0;owned\x07\x1b[31m")], b"xxxxx")

    def shape_gzip(self, answer, name):
        """NAME's bytes stored gzip-compressed, served as an object store
        serves such an object: Content-Encoding: gzip, ranges honoured over
        the compressed bytes."""
        size, read = self.body(name)
        packed = gzip.compress(read(0, size), mtime=0)
        status, headers, body = range_answer(len(packed), lambda offset, length: packed[offset:offset + length],
                                             answer.headers.get("Range"))
        answer.reply(status, headers + [("Content-Encoding", "gzip")], body)

    def shape_endless_416(self, answer, name):
        """416 naming a file of no bytes, then a body that does not end: a
        chunk of filler every 50 ms until the client leaves."""
        answer.send_response(416)
        answer.send_header("Content-Range", "bytes */0")
        answer.send_header("Connection", "close")
        answer.end_headers()
        answer.status = 416
        answer.close_connection = True
        deadline = time.monotonic() + Failures.HOLD_SECONDS
        while time.monotonic() < deadline:  # ends when a write finds the connection shut
            chunk = self.FILLER[:16 * 1024]
            answer.wfile.write(chunk)
            answer.wfile.flush()
            answer.bytes_sent += len(chunk)
            time.sleep(0.05)

    def shape_shrinks(self, answer, name):
        """shrinks/NAME: NAME's first bytes as a sound server sends them; a
        request for bytes past the first is a 416 that says the file ends
        where they begin, as though it had shrunk there since."""
        size, read = self.body(name)
        asked = parse_range(answer.headers.get("Range"), size)
        if isinstance(asked, tuple) and asked[0] > 0:
            return answer.reply(416, [("Content-Range", f"bytes */{asked[0]}")], b"")
        answer.reply(*range_answer(size, read, answer.headers.get("Range")))

    def shape_redirect_loop(self, answer, name):
        """302 to itself, for ever."""
        answer.reply(302, [("Location", answer.path), ("Content-Length", "0")], b"")

    def shape_redirect_chain(self, answer, name):
        """redirect-chain/N[/NAME]: N redirects (302), then file/NAME; every
        other one to an absolute address, the rest to a path."""
        count, _, name = name.partition("/")
        if int(count) == 0:
            target = "/file/" + name
        else:
            target = f"/redirect-chain/{int(count) - 1}" + (f"/{name}" if name else "")
            if int(count) % 2:
                target = f"http://127.0.0.1:{self.port}{target}"
        answer.reply(302, [("Location", urllib.parse.quote(target, safe="/:", errors="surrogateescape"))], b"moved\n")

    def shape_status(self, answer, name):
        """status/CODE: that status, with a line of text."""
        answer.reply(int(name), [], b"status %d\n" % int(name))

    def shape_ignore_range(self, answer, name):
        """ignore-range/NAME: 200 and BIG bytes whatever Range asks (NAME's
        file padded with zeros to BIG, else filler); sent(path) tells how many
        it sent before the client closed, its socket's send buffer small so
        that few are sent that nobody reads."""
        path = file_under(self.root, name)
        body = self.FILLER
        if path:
            with open(path, "rb") as f:
                body = f.read()
            body += bytes(max(0, self.BIG - len(body)))
        answer.reply(200, [("Content-Length", str(len(body)))], body)


class _FailureHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_of = None
    timeout = 120

    def setup(self):
        super().setup()
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 64 * 1024)
        self.number = next(self.server.connection_numbers)

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self.path_decoded = request_path(self.path)
        self.status, self.bytes_sent = 0, 0
        self.server_of._log.begin()
        try:
            shape, _, name = self.path_decoded.lstrip("/").partition("/")
            method = getattr(self.server_of, "shape_" + shape.replace("-", "_"), None)
            if method is None or not method.__doc__:
                self.reply(404, [], b"no such shape\n")
            else:
                method(self, name)
        except (ConnectionError, TimeoutError):
            self.close_connection = True
        finally:
            self.server_of._log.end(Entry(self.path_decoded, self.status, self.bytes_sent,
                                          self.headers.get("Range"), self.request_version, self.number))

    def reply(self, status, headers, body, close=False):
        """Sends the status, the headers (a Content-Length of the body's
        unless given) and the body, counting what the client took."""
        self.send_response(status)
        names = {name.lower() for name, _ in headers}
        for name, value in headers:
            self.send_header(name, value)
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
        self.end_headers()
        self.status = status
        if self.command == "HEAD":
            return
        chunk = 16 * 1024
        for offset in range(0, len(body), chunk):
            self.wfile.write(body[offset:offset + chunk])
            self.bytes_sent += len(body[offset:offset + chunk])

    def hold(self):
        """Keeps the connection, answering nothing more, until the client
        leaves or the server stops."""
        self.close_connection = True
        deadline = time.monotonic() + Failures.HOLD_SECONDS
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.connection, self.server.wake_read], [], [], deadline - time.monotonic())
            if self.server.wake_read in ready:
                return
            if ready:
                try:
                    if not self.connection.recv(65536):
                        return
                except OSError:
                    return


class Delayed(_Server):
    """root's files over HTTP/1.1 with keep-alive and single ranges (206,
    Content-Range; 200 without Range, 416 past the end, 404 for what is no
    file), each answer sent delay_ms after its request arrived without
    holding up any other connection (an event loop of its own thread), as
    many connections at once as clients open."""

    def __init__(self, root, delay_ms=20):
        self.root = root
        self.delay = delay_ms / 1000
        self._log = _Log()
        self._numbers = itertools.count(1)
        self._loop = asyncio.new_event_loop()
        self._ready = threading.Event()
        sock = listening_socket()
        self.port = sock.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self._thread = threading.Thread(target=self._run, args=(sock,), name="delayed", daemon=True)
        self._thread.start()
        self._ready.wait()
        self._started()

    def log(self, settle=SETTLE_SECONDS):
        return self._log.entries(settle)

    def _run(self, sock):
        asyncio.set_event_loop(self._loop)
        server = self._loop.run_until_complete(asyncio.start_server(self._serve, sock=sock, backlog=1024))
        self._ready.set()
        try:
            self._loop.run_forever()
        finally:
            # Connections accepted last get their task on the next turn; each
            # task closes its connection once cancelled.
            server.close()
            self._loop.run_until_complete(asyncio.sleep(0))
            while tasks := asyncio.all_tasks(self._loop):
                for task in tasks:
                    task.cancel()
                self._loop.run_until_complete(asyncio.gather(*tasks, return_exceptions=True))
            self._loop.run_until_complete(server.wait_closed())
            self._loop.run_until_complete(asyncio.sleep(0))
            self._loop.close()

    def _stop(self):
        if self._thread.is_alive():
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join()

    def _answer(self, method, path, headers):
        full = file_under(self.root, path)
        if not full:
            return 404, [("Content-Length", "8")], b"no file\n"
        with open(full, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            status, fields, body = range_answer(size, lambda offset, length: os.pread(f.fileno(), length, offset),
                                                headers.get("range"))
        return status, fields, b"" if method == "HEAD" else body

    async def _serve(self, reader, writer):
        try:
            await self._connection(reader, writer, next(self._numbers))
        except asyncio.CancelledError:
            pass  # the server stops
        finally:
            writer.close()

    async def _connection(self, reader, writer, number):
        """Answers the connection's requests one after the other."""
        while True:
            try:
                head = await reader.readuntil(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                method, target, version = (lines[0].split(" ") + ["", ""])[:3]
                headers = {}
                for line in lines[1:]:
                    name, colon, value = line.partition(":")
                    if colon:
                        headers[name.strip().lower()] = value.strip()
                if headers.get("content-length", "0").isdigit():
                    await reader.readexactly(int(headers.get("content-length", "0")))
            except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
                return
            self._log.begin()
            path = request_path(target)
            status, fields, body = self._answer(method, path, headers)
            keep = version == "HTTP/1.1" and headers.get("connection", "").lower() != "close"
            reason = http.server.BaseHTTPRequestHandler.responses.get(status, ("",))[0]
            out = [f"HTTP/1.1 {status} {reason}"] + [f"{name}: {value}" for name, value in fields]
            out.append("Connection: " + ("keep-alive" if keep else "close"))
            sent = 0
            try:
                await asyncio.sleep(self.delay)
                writer.write(("\r\n".join(out) + "\r\n\r\n").encode("latin-1") + body)
                await writer.drain()
                sent = len(body)
            except ConnectionError:
                keep = False
            finally:
                self._log.end(Entry(path, status, sent, headers.get("range"), version, number))
            if not keep:
                return
