"""An S3-compatible server the tests start on 127.0.0.1: npm's s3rver (put in
tests/web/s3rver/node_modules by scripts/setup.sh) on a free port with a
folder of its own, behind a gate of the tests' own on another free port.

s3rver takes any signature of a key it knows, so the gate checks SigV4 as S3
does: the canonical request rebuilt from the request as it came (its path and
query decoded and escaped anew as S3 does), signed by botocore, a peer, with
the key's secret; a wrong signature, a key it does not know, a missing
x-amz-content-sha256, an unsigned x-amz- header, a time far off or a missing
session token is S3's 403 with its <Error>; a range of an empty object is
S3's 416. Signed or anonymous requests that
pass go on to s3rver unsigned. The gate also counts what it was asked, can
ask s3rver for smaller pages than the client did, can fail a page of a
listing, and can answer listings with pages of a test's own.

    with S3Server(keys={"AKID": "secret"}) as s3:
        s3.make_bucket("films")
        s3.put("films", "a b.avi", data)
        s3.endpoint  # "http://127.0.0.1:PORT", for AWS_ENDPOINT_URL

Everything started is stopped and its files removed when the block ends, at
stop(), or at the interpreter's exit, also after a failure.
"""
import atexit
import ctypes
import datetime
import hmac
import http.client
import http.server
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

try:
    import botocore  # noqa: F401
except ImportError:
    # Debian's python3-botocore (scripts/setup.sh), for an interpreter of
    # another install that has none of its own.
    import sys
    sys.path.append("/usr/lib/python3/dist-packages")
from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

HERE = os.path.dirname(os.path.abspath(__file__))
S3RVER = os.path.join(HERE, "s3rver", "node_modules", "s3rver", "bin", "s3rver.js")
EMPTY_BODY_SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"


def _die_with_parent():
    # The server ends with the test even when the test is killed.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def s3_escaped(text):
    """RFC 3986: every byte but the unreserved ones escaped, as S3 escapes a
    path's segments and a query's names and values for a signature."""
    return urllib.parse.quote(text, safe="-_.~", encoding="utf-8", errors="surrogateescape")


def s3_error(code, message):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f"<Error><Code>{code}</Code><Message>{message}</Message></Error>").encode()


class Denied(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


class S3Server:
    """keys: access key id -> secret; tokens: access key id -> the session
    token its requests must carry; anonymous=False refuses unsigned
    requests as a private bucket does."""

    def __init__(self, keys=None, tokens=None, anonymous=True):
        self.keys = dict(keys or {})
        self.tokens = dict(tokens or {})
        self.anonymous = anonymous
        self.page_size = None       # max-keys the gate asks s3rver for, whatever the client asked
        self.fail_listing_page = None  # the listing request (1 for the first) answered 500
        self.stall_listing_page = None  # the listing request that gets no answer for a minute
        self.listing_answer = None  # listing_answer(request number, query): a page of XML in place of s3rver's
        self._requests = []
        self._listings = 0
        self._lock = threading.Lock()
        self._folder = tempfile.mkdtemp(prefix="vellorin-s3-")
        self._node = None
        self._gate = None
        atexit.register(self.stop)
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _start(self):
        if not os.path.exists(S3RVER):
            raise RuntimeError(f"{S3RVER} is missing: run scripts/setup.sh")
        data = os.path.join(self._folder, "data")
        os.mkdir(data)
        # s3rver's continuation tokens are DES, which node's OpenSSL 3 keeps
        # among its legacy ciphers.
        self._node = subprocess.Popen(
            ["node", "--openssl-legacy-provider", S3RVER, "-d", data, "-a", "127.0.0.1", "-p", "0", "--silent"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        said = b""
        while True:
            line = self._node.stdout.readline()
            if not line:
                raise RuntimeError(f"s3rver did not start: {said.decode(errors='replace')}")
            said += line
            match = re.search(rb"listening on 127\.0\.0\.1:(\d+)", line)
            if match:
                self.s3rver_port = int(match.group(1))
                break
        # What s3rver says later is read and dropped, so that it never blocks.
        threading.Thread(target=self._node.stdout.read, daemon=True).start()

        server = self

        class Handler(_GateHandler):
            gate = server

        self._gate = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._gate.daemon_threads = True
        self.endpoint = f"http://127.0.0.1:{self._gate.server_address[1]}"
        threading.Thread(target=self._gate.serve_forever, daemon=True).start()

    def stop(self):
        if self._gate is not None:
            self._gate.shutdown()
            self._gate.server_close()
            self._gate = None
        if self._node is not None:
            self._node.kill()
            self._node.wait()
            self._node.stdout.close()
            self._node = None
        shutil.rmtree(self._folder, ignore_errors=True)

    def _direct(self, method, path, body=b""):
        connection = http.client.HTTPConnection("127.0.0.1", self.s3rver_port, timeout=30)
        try:
            connection.request(method, path, body=body)
            answer = connection.getresponse()
            answer.read()
            if answer.status != 200:
                raise RuntimeError(f"s3rver: {method} {path}: {answer.status}")
        finally:
            connection.close()

    def make_bucket(self, bucket):
        self._direct("PUT", "/" + bucket)

    def put(self, bucket, key, data):
        """key: str, or bytes for a key's exact bytes."""
        raw = key if isinstance(key, bytes) else key.encode()
        self._direct("PUT", "/" + bucket + "/" + urllib.parse.quote(raw, safe="/"), data)

    def requests(self):
        """(method, path decoded, query dict, status, access key or None,
        Range header or None) for each request the gate answered."""
        with self._lock:
            return list(self._requests)

    def clear(self):
        with self._lock:
            self._requests.clear()
            self._listings = 0

    def _note(self, entry):
        with self._lock:
            self._requests.append(entry)

    def _next_listing(self):
        with self._lock:
            self._listings += 1
            return self._listings

    def check_signature(self, method, target, headers):
        """The access key of a request that passes; None for an anonymous one.
        Denied when S3 would refuse it."""
        authorization = headers.get("Authorization")
        if authorization is None:
            if not self.anonymous:
                raise Denied("AccessDenied", "Access Denied")
            return None
        algorithm, _, rest = authorization.partition(" ")
        if algorithm != "AWS4-HMAC-SHA256":
            raise Denied("InvalidArgument", "Unsupported Authorization Type")
        parts = dict(p.strip().split("=", 1) for p in rest.split(",") if "=" in p)
        try:
            key, day, region, service, ending = parts["Credential"].split("/")
            signed = parts["SignedHeaders"].split(";")
            given = parts["Signature"]
        except (KeyError, ValueError):
            raise Denied("AuthorizationHeaderMalformed", "The authorization header is malformed.")
        if key not in self.keys:
            raise Denied("InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records.")
        if service != "s3" or ending != "aws4_request":
            raise Denied("AuthorizationHeaderMalformed", "The authorization header is malformed.")
        if "x-amz-content-sha256" not in headers:
            raise Denied("InvalidRequest", "Missing required header for this request: x-amz-content-sha256")
        amz_date = headers.get("x-amz-date", "")
        try:
            when = datetime.datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
        except ValueError:
            raise Denied("AccessDenied", "AWS authentication requires a valid Date or x-amz-date header")
        if abs((datetime.datetime.now(datetime.timezone.utc) - when).total_seconds()) > 900 or day != amz_date[:8]:
            raise Denied("RequestTimeTooSkewed",
                         "The difference between the request time and the current time is too large.")
        for name in headers.keys():
            if name.lower().startswith("x-amz-") and name.lower() not in signed:
                raise Denied("AccessDenied", f"There were headers present in the request which were not signed: {name}")
        if "host" not in signed:
            raise Denied("AccessDenied", "The host header must be signed")
        if key in self.tokens and headers.get("x-amz-security-token") != self.tokens[key]:
            raise Denied("InvalidToken", "The provided token is malformed or otherwise invalid.")

        # The canonical request as S3 builds it: the path's segments and the
        # query's names and values decoded, then escaped anew.
        raw_path, _, raw_query = target.partition("?")
        path = "/".join(s3_escaped(urllib.parse.unquote(segment, errors="surrogateescape"))
                        for segment in raw_path.split("/"))
        pairs = []
        for item in raw_query.split("&") if raw_query else []:
            name, _, value = item.partition("=")
            pairs.append((s3_escaped(urllib.parse.unquote(name, errors="surrogateescape")),
                          s3_escaped(urllib.parse.unquote(value, errors="surrogateescape"))))
        query = "&".join(f"{name}={value}" for name, value in sorted(pairs))
        request = AWSRequest(method, "http://" + headers.get("Host", "") + path + ("?" + query if query else ""),
                             headers={name: headers.get(name, "") for name in signed})
        request.context["timestamp"] = amz_date
        signer = S3SigV4Auth(Credentials(key, self.keys[key]), "s3", region)
        canonical = signer.canonical_request(request)
        expected = signer.signature(signer.string_to_sign(request, canonical), request)
        if not hmac.compare_digest(expected, given):
            raise Denied("SignatureDoesNotMatch",
                         "The request signature we calculated does not match the signature you provided. "
                         "Check your key and signing method.")
        return key


class _GateHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    gate = None

    def log_message(self, *args):
        pass

    def _answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _serve(self):
        gate = self.gate
        target = self.path
        path, _, raw_query = target.partition("?")
        query = dict(urllib.parse.parse_qsl(raw_query, keep_blank_values=True))
        range_header = self.headers.get("Range")
        note = lambda status, key: gate._note((self.command, urllib.parse.unquote(path, errors="surrogateescape"),
                                               query, status, key, range_header))
        try:
            key = gate.check_signature(self.command, target, self.headers)
        except Denied as denied:
            note(403, None)
            self._answer(403, s3_error(denied.code, denied.message), [("Content-Type", "application/xml")])
            return
        listing = query.get("list-type") == "2"
        if listing:
            page = gate._next_listing()
            if gate.stall_listing_page == page:
                time.sleep(60)
                note(0, key)
                return
            if gate.fail_listing_page == page:
                note(500, key)
                self._answer(500, s3_error("InternalError", "We encountered an internal error. Please try again."),
                             [("Content-Type", "application/xml")])
                return
            if gate.listing_answer is not None:
                note(200, key)
                self._answer(200, gate.listing_answer(page, query), [("Content-Type", "application/xml")])
                return
            if gate.page_size is not None:
                pairs = [(n, v) for n, v in urllib.parse.parse_qsl(raw_query, keep_blank_values=True) if n != "max-keys"]
                target = path + "?" + urllib.parse.urlencode(pairs + [("max-keys", str(gate.page_size))],
                                                             quote_via=urllib.parse.quote)
        forwarded = {name: value for name, value in self.headers.items()
                     if name.lower() not in ("authorization", "host", "connection")
                     and not name.lower().startswith("x-amz-")}
        upstream = http.client.HTTPConnection("127.0.0.1", gate.s3rver_port, timeout=60)
        try:
            upstream.request(self.command, target, headers=forwarded)
            answer = upstream.getresponse()
            # A range of an empty object is S3's 416 without a total (s3rver
            # says a byte follows and sends none).
            if answer.status == 206 and (answer.getheader("Content-Range") or "").endswith("/0"):
                note(416, key)
                self._answer(416, s3_error("InvalidRange", "The requested range is not satisfiable"),
                             [("Content-Type", "application/xml")])
                return
            body = answer.read()
        finally:
            upstream.close()
        note(answer.status, key)
        kept = [(name, value) for name, value in answer.getheaders()
                if name.lower() in ("content-type", "content-range", "accept-ranges", "etag", "last-modified")]
        try:
            self._answer(answer.status, body, kept)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True  # the client took what it needed and left

    def do_GET(self):
        self._serve()

    def do_HEAD(self):
        self._serve()
