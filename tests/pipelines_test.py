#!/usr/bin/env python3
"""vellorin-cli among the tools of a pipeline, a terminal and a spreadsheet:
names from a list (find -print0 | ... --files-from - -0), a file's head
from standard input, CSV read back by Python's csv module, each file's lines
on a terminal as soon as they are known (through a pseudo-terminal), blocks
to a pipe that do not wait for a slow share, the progress line, -q.

    pipelines_test.py VELLORIN_CLI VELLORIN_SAMPLES FAILING_CALLS_LIBRARY
"""
import csv
import io
import json
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

CLI = SAMPLES = SHIM = None


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([CLI] + args, check=False, timeout=120, **kwargs)


def with_shim(**settings):
    env = dict(os.environ, LD_PRELOAD=SHIM, **settings)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def read_until(fd, wanted, seconds):
    """What the descriptor gives until `wanted` is among it or time is up."""
    got = b""
    end = time.monotonic() + seconds
    while wanted not in got and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the terminal's other end closed
            break
        if not chunk:
            break
        got += chunk
    return got


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vellorin-pipes-")
        samples = os.path.join(cls.folder, "samples")
        subprocess.run([SAMPLES, samples], check=True, stdout=subprocess.DEVNULL)
        cls.samples = sorted(os.path.join(samples, n) for n in os.listdir(samples) if n.endswith(".avi"))
        cls.tree = os.path.join(cls.folder, "tree")
        for d in ("a", "b", "c"):
            os.makedirs(os.path.join(cls.tree, d))
            for i, sample in enumerate(cls.samples):
                shutil.copy(sample, os.path.join(cls.tree, d, f"{i:02}.avi"))
        # Names a list must take as names: a leading dash, a blank, a comma,
        # a double quote, a byte that is not UTF-8.
        cls.odd = os.path.join(cls.folder, "odd")
        os.makedirs(cls.odd)
        for name in (b"-dash.avi", b"with blank.avi", b"comma,and\"quote.avi", b"a,comma.avi", b"bad\xff.avi"):
            shutil.copy(cls.samples[0], os.path.join(os.fsencode(cls.odd), name))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def names(self, root):
        return sorted(os.path.join(os.fsencode(d), n) for d, _, ns in os.walk(os.fsencode(root)) for n in ns)


class NamesFromAList(Fixture):
    def test_a_list_gives_what_the_same_names_as_arguments_give(self):
        names = self.names(self.tree) + self.names(self.odd)
        given = run(["--json", "--"] + names)
        for separator, flags in ((b"\0", ["-0"]), (b"\n", [])):
            with self.subTest(separator=separator):
                listed = run(["--json", "--files-from", "-"] + flags, input=separator.join(names) + separator)
                self.assertEqual(listed.returncode, given.returncode, listed.stderr)
                self.assertEqual(listed.stdout, given.stdout)
                self.assertEqual(listed.stderr, given.stderr)
        # find -print0 | ... as people write it.
        found = subprocess.run(f"find {self.tree} -name '*.avi' -print0 | sort -z | '{CLI}' --files-from - -0 --json",
                               shell=True, capture_output=True, check=False)
        self.assertEqual(found.stdout, run(["--json"] + self.names(self.tree)).stdout)

    def test_a_name_that_begins_with_a_dash_is_a_name(self):
        os.chdir(self.odd)
        listed = run(["--files-from", "-"], input=b"-dash.avi\n")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertTrue(listed.stdout.startswith(b"-dash.avi\n  Audio Codec : "), listed.stdout)

    def test_no_name_is_a_run_over_nothing(self):
        for args in (["--summary", "--files-from", "-"], ["--summary", "--json", "--files-from", "-", "-0"]):
            with self.subTest(args=args):
                done = run(args, input=b"")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                self.assertIn(b"ummary", done.stdout)
                self.assertIn(b"0 files" if "--json" not in args else b'"files":0', done.stdout)

    def test_a_list_that_cannot_be_read_is_said(self):
        done = run(["--files-from", os.path.join(self.folder, "no-such-list")])
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"cannot read the list of names", done.stderr)

    def test_a_head_on_standard_input_is_analysed_as_dash(self):
        with open(self.samples[0], "rb") as f:
            data = f.read()
        whole = json.loads(run(["--json", self.samples[0]]).stdout)
        done = run(["--json", "-"], input=data[:32768])
        self.assertEqual(done.returncode, 0, done.stderr)
        line = json.loads(done.stdout)
        self.assertEqual(line["path"], "-")
        for key in ("audio", "video", "audio_tag", "video_code", "streams"):
            self.assertEqual(line[key], whole[key], key)
        self.assertEqual(run(["-", "--files-from", "-"], input=b"").returncode, 2)

    def test_a_terminal_on_standard_input_is_not_read(self):
        leader, follower = pty.openpty()
        try:
            done = subprocess.run([CLI, "-"], stdin=follower, capture_output=True, timeout=30, check=False)
        finally:
            os.close(leader)
            os.close(follower)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"standard input is a terminal", done.stderr)


def csv_text(text):
    """A text of the file as the CSV holds it: control characters as \\xNN, a backslash doubled."""
    return "".join("\\\\" if c == "\\" else "\\x%02X" % ord(c) if ord(c) < 0x20 or c == "\x7f" else c
                   for c in text)


class Csv(Fixture):
    def read_csv(self, data):
        # Names are their own bytes: those that are not UTF-8 come back as Python's names do.
        return list(csv.reader(io.StringIO(data.decode("utf-8", "surrogateescape"), newline="")))

    def test_a_row_per_file_read_back_by_python(self):
        names = self.names(self.tree)[:6] + self.names(self.odd)
        done = run(["--csv", "--"] + names)
        self.assertEqual(done.returncode, run(["--json", "--"] + names).returncode)
        self.assertTrue(done.stdout.endswith(b"\r\n"))
        rows = self.read_csv(done.stdout)
        header, rows = rows[0], rows[1:]
        self.assertEqual(header, ["path", "audio", "video", "audio_tag", "video_code", "message", "error", "duration",
                                  "size", "bit_rate", "video_format", "audio_format"])
        self.assertEqual(len(rows), len(names))
        lines = [json.loads(line) for line in run(["--json", "--"] + names).stdout.splitlines()]
        for row, line, name in zip(rows, lines, names):
            record = dict(zip(header, row))
            # A name is its bytes; texts of the file each byte its character.
            self.assertEqual(os.fsencode(record["path"]), os.fsencode(name))
            self.assertEqual(record["video"], csv_text(line["video"]))
            self.assertEqual(record["audio_tag"], "" if line["audio_tag"] is None else str(line["audio_tag"]))
            self.assertEqual(record["message"], line["message"] or "")
            self.assertEqual(record["error"], line["error"] or "")
            self.assertEqual(record["video_format"], line["video_format"] or "")
            self.assertEqual(record["size"], "" if line["size"] is None else str(line["size"]))
            if line["duration"] is not None:
                self.assertAlmostEqual(float(record["duration"]), line["duration"])

    def test_a_row_per_stream_and_the_summary_as_a_table_alone(self):
        names = self.names(self.tree)[:6]
        rows = self.read_csv(run(["--csv", "--streams", "--"] + names).stdout)
        streams = sum(len(json.loads(l)["streams"] or [None]) for l in run(["--json"] + names).stdout.splitlines())
        self.assertEqual(len(rows) - 1, streams, "a row per stream, one for a file without streams")
        self.assertEqual(rows[0][:8], ["path", "audio", "video", "message", "error", "streams_complete", "stream", "type"])
        # With --summary, one table: the summary's, nothing a reader could take for a file's row.
        table = self.read_csv(run(["--csv", "--streams", "--summary", "--"] + names).stdout)
        self.assertEqual(table[0], ["list", "name", "code", "format", "files", "installed"])
        self.assertTrue(all(len(r) == 6 for r in table), table)
        self.assertEqual(sum(int(r[4]) for r in table[1:] if r[0] == "audio"), len(names))


class LinesAsTheyCome(Fixture):
    def test_on_a_terminal_the_first_files_lines_come_before_the_next_folder_is_listed(self):
        leader, follower = pty.openpty()
        scan = subprocess.Popen([CLI, "-r", self.tree], stdout=follower, stderr=subprocess.DEVNULL,
                                env=with_shim(VELLORIN_SLOW="/tree/b:3000"))
        os.close(follower)
        start = time.monotonic()
        got = read_until(leader, b"Video Codec", 10)
        took = time.monotonic() - start
        read_until(leader, b"\x00never", 10)
        scan.wait(timeout=30)
        os.close(leader)
        self.assertIn(b"Video Codec", got)
        self.assertLess(took, 2.5, "the first file waited for the slow folder b")

    def test_to_a_pipe_what_is_known_goes_out_while_a_read_waits(self):
        slow = os.path.join(self.folder, "slow")
        os.makedirs(slow, exist_ok=True)
        for i in range(3):
            shutil.copy(self.samples[0], os.path.join(slow, f"{i}.avi"))
        shutil.copy(self.samples[0], os.path.join(slow, "9-slow.avi"))
        for way in (["-j", "1", "--reads", "1"], []):
            with self.subTest(way=way):
                scan = subprocess.Popen([CLI] + way + [slow], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=with_shim(VELLORIN_SLOW="9-slow.avi:3000"))
                start = time.monotonic()
                got = read_until(scan.stdout.fileno(), b"2.avi\n  Audio Codec", 10)
                took = time.monotonic() - start
                scan.communicate(timeout=30)
                self.assertIn(b"2.avi\n", got)
                self.assertLess(took, 2.5, "the lines of the files before waited for the slow one")

    def test_the_progress_line_is_for_terminals_that_can_draw_it(self):
        slow = os.path.join(self.folder, "progress")
        os.makedirs(slow, exist_ok=True)
        for i in range(4):
            shutil.copy(self.samples[0], os.path.join(slow, f"{i}.avi"))
        for term, expected in (("xterm", True), ("dumb", False)):
            with self.subTest(term=term):
                leader, follower = pty.openpty()
                scan = subprocess.Popen([CLI, "-j", "1", "--reads", "1", slow], stdout=subprocess.DEVNULL,
                                        stderr=follower, env=with_shim(VELLORIN_SLOW="progress/:400", TERM=term))
                os.close(follower)
                got = read_until(leader, b"\x00never", 4)
                scan.wait(timeout=30)
                os.close(leader)
                self.assertEqual(b" files, " in got, expected, got)
        # Standard error that is no terminal: never.
        done = run(["-j", "1", "--reads", "1", slow], env=with_shim(VELLORIN_SLOW="progress/:400", TERM="xterm"))
        self.assertEqual(done.stderr, b"")


class Quiet(Fixture):
    def test_quiet_leaves_out_the_notes_but_never_an_error(self):
        empty = os.path.join(self.folder, "empty")
        os.makedirs(empty, exist_ok=True)
        missing = os.path.join(self.folder, "missing.avi")
        loud = run([empty, self.tree, self.tree, missing])
        quiet = run(["-q", empty, self.tree, self.tree, missing])
        self.assertIn(b"nothing to analyse", loud.stderr)
        self.assertIn(b"a folder already scanned", loud.stderr)
        self.assertEqual(quiet.stderr, f"vellorin-cli: {missing}: No such file or directory\n".encode())
        self.assertEqual(quiet.stdout, loud.stdout)
        self.assertEqual(quiet.returncode, loud.returncode)


if __name__ == "__main__":
    CLI, SAMPLES, SHIM = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
