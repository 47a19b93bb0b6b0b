#!/usr/bin/env python3
"""vellorin-cli lists s3:// buckets and reads their keys' heads from an
S3-compatible server (s3rver behind a gate that checks signatures as S3
does, tests/web/s3.py): what it says of them is what a local scan of the
same files says, but for the names; credentials are used when the
environment has them, never shown; a listing that fails says why and keeps
what it found.

    s3_test.py VELLORIN_CLI VELLORIN_SAMPLES
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "web"))
from s3 import S3Server  # noqa: E402

CLI = None
SAMPLES = None

KEY_ID = "AKIDVELLORINTEST"
SECRET = "s3cr3t/with+odd=chars"
TOKEN = "FQoGZXIvYXdzE+token/with=="
# Keys whose bytes a URL, a signature and XML each carry differently, as
# local files of the same names; the listing's order (the keys' bytes) is
# the order -r visits the same tree.
CORPUS = [
    "a b.avi",
    "c+d.avi",
    "e&f<g>.avi",
    "h%20i.avi",
    "j'k\"l.AVI",
    "nested/deep/m~n.avi",
    "nested/o=p?q#r.avi",
    "s;t,u@v!.avi",
    "zz-\u00e9t\u00e9/\u65e5\u672c.avi",
    "zz-\U0001F3AC.avi",
]
NOT_TAKEN = ["notes.txt", "zz-not-an-avi.wav", "folder.avi/"]
OTHER_FILE = "notes.txt"


def clean_environment(**extra):
    environment = {name: value for name, value in os.environ.items() if not name.startswith("AWS_")}
    environment.update(extra)
    return environment


class S3Listing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vellorin-s3-test-")
        samples = os.path.join(cls.folder, "samples")
        os.mkdir(samples)
        subprocess.run([SAMPLES, samples], check=True, stdout=subprocess.DEVNULL)
        contents = []
        for name in sorted(os.listdir(samples)):
            with open(os.path.join(samples, name), "rb") as f:
                contents.append(f.read())
        # A file cut short and an empty one first, so that the corpus has them.
        contents = [contents[0][:100], b""] + contents
        cls.files = {key: contents[i % len(contents)] for i, key in enumerate(CORPUS)}
        cls.tree = os.path.join(cls.folder, "tree")
        for key, data in list(cls.files.items()) + [(OTHER_FILE, b"text")]:
            path = os.path.join(cls.tree, key)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        cls.server = S3Server(keys={KEY_ID: SECRET, "TEMPORARY": SECRET}, tokens={"TEMPORARY": TOKEN})
        cls.server.make_bucket("films")
        for key, data in cls.files.items():
            cls.server.put("films", key, data)
        for key in NOT_TAKEN:
            cls.server.put("films", key, b"not a film")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.server.anonymous = True
        self.server.page_size = None
        self.server.fail_listing_page = None
        self.server.stall_listing_page = None
        self.server.listing_answer = None
        self.server.clear()

    def run_cli(self, args, signed=True, given=None, **environment):
        if signed:
            environment.setdefault("AWS_ACCESS_KEY_ID", KEY_ID)
            environment.setdefault("AWS_SECRET_ACCESS_KEY", SECRET)
        environment.setdefault("AWS_ENDPOINT_URL", self.server.endpoint)
        done = subprocess.run([CLI] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, timeout=120,
                              env=clean_environment(**environment), input=given)
        for secret in (SECRET.encode(), TOKEN.encode()):
            self.assertNotIn(secret, done.stdout + done.stderr)
        return done

    def local(self, args):
        done = subprocess.run([CLI] + args + ["-r", self.tree + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              check=False, timeout=120, env=clean_environment())
        self.assertEqual(done.stderr, b"")
        return done.returncode, done.stdout.replace(self.tree.encode() + b"/", b"s3://films/")

    def test_output_is_a_local_scans_but_for_the_names(self):
        self.server.anonymous = False
        for args in (["--streams", "--summary"], ["--json", "--streams"], ["--csv"], ["-j", "1", "--reads", "1"]):
            with self.subTest(args=args):
                done = self.run_cli(args + ["s3://films"])
                self.assertEqual(done.stderr, b"")
                self.assertEqual((done.returncode, done.stdout), self.local(args))
        # Every request was signed with the key and answered (the empty
        # file's range as S3 answers it, 416), each file read by range
        # requests that stay within its first 32 KiB.
        requests = self.server.requests()
        self.assertTrue(all(r[4] == KEY_ID and r[3] in (200, 206, 416) for r in requests), requests)
        reads = [r for r in requests if r[2].get("list-type") != "2"]
        self.assertTrue(all(r[5] is not None and int(r[5].split("-")[1]) < 32768 for r in reads), reads)
        self.assertEqual(sorted({r[1] for r in reads}), sorted("/films/" + key for key in CORPUS))

    def test_anonymous_and_temporary_credentials(self):
        expected = self.local([])
        done = self.run_cli(["s3://films/"], signed=False)
        self.assertEqual((done.stderr, (done.returncode, done.stdout)), (b"", expected))
        self.assertTrue(all(r[4] is None for r in self.server.requests()))

        done = self.run_cli(["s3://films/"], AWS_ACCESS_KEY_ID="TEMPORARY", AWS_SESSION_TOKEN=TOKEN)
        self.assertEqual((done.stderr, (done.returncode, done.stdout)), (b"", expected))

        # A private bucket: no credentials, or a temporary key without its
        # token, is refused with the server's words.
        self.server.anonymous = False
        for args, environment, words in (
            ([], {"signed": False}, b"AccessDenied: Access Denied (HTTP 403)"),
            ([], {"AWS_ACCESS_KEY_ID": "TEMPORARY"}, b"InvalidToken"),
        ):
            done = self.run_cli(["s3://films/"], **environment)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stdout, b"")
            self.assertIn(b"s3://films/: cannot list the bucket: " + words, done.stderr)

    def test_refused_listings_say_why(self):
        cases = [
            (["s3://films"], {"AWS_SECRET_ACCESS_KEY": "not" + SECRET}, b"SignatureDoesNotMatch: The request signature"),
            (["s3://films"], {"AWS_ACCESS_KEY_ID": "NOSUCHKEY"}, b"InvalidAccessKeyId"),
            (["s3://no-such-bucket/x"], {}, b"NoSuchBucket: The specified bucket does not exist (HTTP 404)"),
        ]
        for args, environment, words in cases:
            with self.subTest(words=words):
                done = self.run_cli(args, **environment)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"")
                self.assertIn(args[0].encode() + b": cannot list the bucket: " + words, done.stderr)
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)

    def test_settings_and_addresses_that_cannot_be_used(self):
        done = self.run_cli(["s3://films"], signed=False, AWS_ACCESS_KEY_ID=KEY_ID)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"s3://films: cannot list the bucket: AWS_ACCESS_KEY_ID is set but AWS_SECRET_ACCESS_KEY is not",
                      done.stderr)
        for address in ("s3://Films", "s3://", "s3://fi"):
            done = self.run_cli([address, self.tree])
            self.assertEqual(done.returncode, 2)
            self.assertEqual(done.stdout, b"")
            self.assertIn(address.encode() + b": ", done.stderr)
            self.assertIn(b"--help", done.stderr)
        # Keys written into the address, as a web address takes them, are
        # refused for what they are and never shown: given, and in a list
        # (run_cli looks for SECRET in every output).
        address = f"s3://{KEY_ID}:{SECRET}@films/nested/"
        done = self.run_cli([address])
        self.assertEqual((done.returncode, done.stdout), (2, b""))
        self.assertIn(b"vellorin-cli: s3://films/nested/: an s3:// address names no user or password", done.stderr)
        done = self.run_cli(["--files-from", "-"], given=address.encode() + b"\n")
        self.assertEqual((done.returncode, done.stdout), (1, b"s3://films/nested/\n  Can't open file...\n"))
        self.assertIn(b"an s3:// address names no user or password", done.stderr)
        self.assertEqual(self.server.requests(), [])

    def test_a_proxy_that_cannot_be_used_shows_no_password(self):
        # libcurl's words for a proxy it cannot use name the proxy's address,
        # password and all (run_cli looks for SECRET in every output).
        proxy = f"nosuch://{KEY_ID}:{SECRET}@127.0.0.1:9"
        done = self.run_cli(["s3://films"], http_proxy=proxy, HTTP_PROXY=proxy, ALL_PROXY=proxy)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"vellorin-cli: s3://films: cannot list the bucket: ", done.stderr)

    def test_many_pages_and_a_page_that_fails(self):
        expected = self.local(["--json"])
        self.server.page_size = 2
        done = self.run_cli(["--json", "s3://films"])
        self.assertEqual((done.stderr, (done.returncode, done.stdout)), (b"", expected))
        pages = [r for r in self.server.requests() if r[2].get("list-type") == "2"]
        self.assertEqual(len(pages), (len(CORPUS) + len(NOT_TAKEN) + 1) // 2)
        # Each page after the first goes on from where the last one ended.
        self.assertTrue(all("continuation-token" in p[2] for p in pages[1:]))

        self.server.clear()
        self.server.fail_listing_page = 3
        done = self.run_cli(["s3://films", self.tree + "/" + OTHER_FILE])
        self.assertEqual(done.returncode, 1)
        found = [line for line in done.stdout.split(b"\n") if line.startswith(b"s3://")]
        listed = sorted(CORPUS + NOT_TAKEN)[:4]
        self.assertEqual(found, [b"s3://films/" + key.encode() for key in listed if key in CORPUS])
        self.assertIn(b"s3://films: cannot list the bucket: InternalError: We encountered an internal error."
                      b" Please try again. (HTTP 500)", done.stderr)
        # The run goes on after it.
        self.assertIn(self.tree.encode() + b"/" + OTHER_FILE.encode(), done.stdout)

    def test_a_listing_that_stalls_ends_at_the_time_given(self):
        self.server.page_size = 2
        self.server.stall_listing_page = 2
        started = time.monotonic()
        done = self.run_cli(["--max-time", "2", "s3://films"])
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"s3://films/a b.avi\n", done.stdout)
        self.assertRegex(done.stderr, rb"^vellorin-cli: s3://films: cannot list the bucket: Operation timed out after \d+ "
                                      rb"milliseconds with 0 bytes received\n$")

    def test_a_listing_that_never_ends_is_left(self):
        def page(keys, token, more=True):
            contents = "".join(f"<Contents><Key>{key}</Key></Contents>" for key in keys)
            return (f'<?xml version="1.0"?><ListBucketResult><IsTruncated>{str(more).lower()}</IsTruncated>'
                    f"{contents}<NextContinuationToken>{token}</NextContinuationToken></ListBucketResult>").encode()
        # Pages that lead back to one given before (first, A, B, A, ...),
        # one page of keys given again and again under new tokens, empty
        # pages each with a new token, pages that each begin with the last
        # key of the one before (an end that would show keys twice), and a
        # page that gives a key twice.
        cycle = {"": "A", "A": "B", "B": "A"}
        shapes = [
            ("overlap", lambda n, query: page([f"k{n}.avi", f"k{n + 1}.avi"], f"t{n}", more=n < 3),
             [b"s3://films/k1.avi", b"s3://films/k2.avi"], b"the listing goes round"),
            ("twice", lambda n, query: page(["k1.avi", "k2.avi", "k1.avi"], "", more=False),
             [], b"the listing goes round"),
            ("round", lambda n, query: page([f"k{n}.avi"], cycle[query.get("continuation-token", "")]),
             [b"s3://films/k1.avi", b"s3://films/k2.avi", b"s3://films/k3.avi"], b"the listing goes round"),
            ("again", lambda n, query: page(["k1.avi", "k2.avi"], f"t{n}"),
             [b"s3://films/k1.avi", b"s3://films/k2.avi"], b"the listing goes round"),
            ("empty", lambda n, query: page(["k1.avi"] if n == 1 else [], f"t{n}"),
             [b"s3://films/k1.avi"], rb"\d+ pages in a row hold no key"),
        ]
        for shape, answer, found, reason in shapes:
            with self.subTest(shape=shape):
                self.server.clear()
                self.server.listing_answer = answer
                done = self.run_cli(["s3://films", self.tree + "/" + OTHER_FILE])
                self.assertEqual(done.returncode, 1)
                self.assertEqual([line for line in done.stdout.split(b"\n") if line.startswith(b"s3://")], found)
                self.assertRegex(done.stderr, b"vellorin-cli: s3://films: cannot list the bucket: " + reason)
                self.assertIn(self.tree.encode() + b"/" + OTHER_FILE.encode(), done.stdout, "the run goes on")

    def test_pages_of_the_same_names_under_other_prefixes_are_no_round(self):
        # Each page holds the same two names under its own folder, as a
        # bucket of one folder a day does: every key is new.
        folders = ["2024-01-01", "2024-01-02", "2024-01-03"]
        self.server.make_bucket("days")
        for folder in folders:
            for name in ("cam.avi", "mic.avi"):
                self.server.put("days", f"{folder}/{name}", self.files["e&f<g>.avi"])
        self.server.page_size = 2
        done = self.run_cli(["s3://days"])
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual([line for line in done.stdout.split(b"\n") if line.startswith(b"s3://")],
                         [f"s3://days/{folder}/{name}".encode() for folder in folders for name in ("cam.avi", "mic.avi")])

    def test_keys_with_dot_segments_are_read_where_they_are(self):
        # "." and ".." are a key's characters, no step up: read within the
        # bucket, never from the object a path would lead to.
        keys = ["../other/up.avi", "a/./b.avi", "c/../d.avi"]
        self.server.anonymous = False
        self.server.listing_answer = lambda n, query: (
            '<?xml version="1.0"?><ListBucketResult><EncodingType>url</EncodingType><IsTruncated>false</IsTruncated>'
            + "".join(f"<Contents><Key>{key.replace('/', '%2F')}</Key></Contents>" for key in keys)
            + "</ListBucketResult>").encode()
        done = self.run_cli(["s3://films"])
        self.assertEqual([line for line in done.stdout.split(b"\n") if line.startswith(b"s3://")],
                         [b"s3://films/" + key.encode() for key in keys])
        reads = [(r[1], r[3]) for r in self.server.requests() if r[2].get("list-type") != "2"]
        self.assertEqual(sorted({path for path, _ in reads}), sorted("/films/" + key for key in keys))
        self.assertNotIn(403, [status for _, status in reads], "each read's signature holds")

    def test_prefixes_names_and_lists(self):
        done = self.run_cli(["s3://films/nested/"])
        self.assertEqual([line for line in done.stdout.split(b"\n") if line.startswith(b"s3://")],
                         [b"s3://films/nested/deep/m~n.avi", b"s3://films/nested/o=p?q#r.avi"])
        # A prefix need not end at a "/"; a key that ends in one marks a folder, and is no file.
        done = self.run_cli(["--all-files", "s3://films/zz-"])
        self.assertEqual([line for line in done.stdout.split(b"\n") if line.startswith(b"s3://")],
                         [b"s3://films/zz-not-an-avi.wav", "s3://films/zz-\u00e9t\u00e9/\u65e5\u672c.avi".encode(),
                          "s3://films/zz-\U0001F3AC.avi".encode()])
        done = self.run_cli(["--all-files", "--csv", "s3://films"])
        self.assertEqual([row[0] for row in csv.reader(io.StringIO(done.stdout.decode()))][1:],
                         ["s3://films/" + key for key in sorted(CORPUS + NOT_TAKEN) if not key.endswith("/")])
        done = self.run_cli(["--ext", "txt,wav", "--csv", "s3://films"])
        self.assertEqual([line.split(b",")[0] for line in done.stdout.split(b"\n")[1:] if line],
                         [b"s3://films/notes.txt", b"s3://films/zz-not-an-avi.wav"])
        # Nothing under a prefix is noted, as an empty folder is.
        done = self.run_cli(["s3://films/nothing-here"])
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, b"vellorin-cli: s3://films/nothing-here: nothing to analyse: no *.avi key under it\n")
        # Addresses in a list of names, a bad one among them.
        with tempfile.NamedTemporaryFile("wb", suffix=".txt") as names:
            names.write(b"s3://films/nested/deep\ns3://Bad\n")
            names.flush()
            done = self.run_cli(["--files-from", names.name])
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stdout.startswith(b"s3://films/nested/deep/m~n.avi\n"), done.stdout)
        self.assertIn(b"s3://Bad", done.stdout)
        self.assertIn(b"lower-case", done.stderr)


if __name__ == "__main__":
    CLI, SAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
