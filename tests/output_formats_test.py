#!/usr/bin/env python3
"""Every output format read back by its own reader, over names that are hard
to carry (quotes, backslashes, line ends, shell characters, bytes that are
not UTF-8): JSON by json, CSV by Python's csv and by a spreadsheet
(LibreOffice headless, its default import), flat by a shell's eval, compact
by grep and cut. Also --fields, --ext, the error of a file not analysed,
the file's size and INFO texts, and the columns a stream's type has.

    output_formats_test.py VELLORIN_CLI
"""
import csv
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from stream_edges_test import audio, avi, chunk, lst, video

CLI = None
HEAD = 32768

# Names a scan meets: each must come back as its bytes from every format.
AWKWARD = [
    b'huff "q" .avi', b"back\\slash.avi", b"two\nlines.avi", b"cr\rlf.avi", b"comma, here.avi",
    b" leading blank.avi", b"trailing blank .avi", b"\xf0\x9f\x8e\xac film.avi", b"caf\xc3\xa9.avi",
    b"dollar $HOME.avi", b"$(touch pwned).avi", b"back`tick`.avi", b"pipe|bar.avi", b"eq=ual.avi",
    b"semi;colon.avi", b"tab\there.avi", b"'single'.avi", b"\"\".avi", b"x\\\".avi",
]
NOT_UTF8 = [b"latin\xe9.avi", b"bad\xff\xfe.avi"]


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([CLI] + args, check=False, timeout=120, **kwargs)


def info(*tags):
    # Each chunk padded to an even size, as RIFF writers do.
    return lst(b"INFO", b"".join(chunk(tag, text) + b"\0" * (len(text) % 2) for tag, text in tags))


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vellorin-formats-")
        cls.awkward = os.path.join(os.fsencode(cls.folder), b"awkward")
        os.makedirs(cls.awkward)
        cls.divx_mp3 = avi(video(b"XVID"), audio(0x55))
        for name in AWKWARD + NOT_UTF8:
            with open(os.path.join(cls.awkward, name), "wb") as f:
                f.write(cls.divx_mp3)
        cls.names = sorted(os.path.join(cls.awkward, n) for n in AWKWARD + NOT_UTF8)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def json_lines(self, args):
        return [json.loads(line) for line in run(["--json"] + args).stdout.splitlines()]


class EachFormatReadBack(Fixture):
    def test_json_names_come_back_as_their_bytes(self):
        lines = self.json_lines(["--"] + self.names)
        self.assertEqual([os.fsencode(line["path"]) for line in lines], self.names)

    def test_csv_read_by_pythons_csv_gives_each_name_its_bytes(self):
        done = run(["--csv", "--"] + self.names)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn(b"\\udc", done.stdout, "no JSON escapes in a table")
        rows = list(csv.reader(io.StringIO(done.stdout.decode("utf-8", "surrogateescape"), newline="")))
        self.assertEqual([os.fsencode(row[0]) for row in rows[1:]], self.names)
        self.assertTrue(all(row[2] == "Unknown FourCC : XVID" for row in rows[1:]))

    def test_flat_set_by_a_shells_eval_gives_each_name_its_bytes(self):
        for name in self.names:
            with self.subTest(name=name):
                # The name reaches the shell as its argument, the output through eval.
                script = f'eval "$("$0" --format flat -- "$1")" && printf %s "$file_path"'
                done = subprocess.run(["bash", "-c", script, CLI, name], capture_output=True, cwd=self.folder,
                                      check=False, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, name)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "pwned")), "a name ran a command")
        done = subprocess.run(["bash", "-c", f'eval "$("$0" --format flat -- "$1")" && echo "$file_video"', CLI,
                               self.names[0]], capture_output=True, check=False, timeout=60)
        self.assertEqual(done.stdout, b"Unknown FourCC : XVID\n")

    def test_compact_is_a_line_per_file_that_grep_finds_and_cut_splits(self):
        done = subprocess.run(f"'{CLI}' --format compact -r . | grep -i xvid | cut -d'|' -f2", shell=True,
                              cwd=self.awkward, capture_output=True, check=False, timeout=60)
        paths = done.stdout.split(b"\n")[:-1]
        self.assertEqual(len(paths), len(self.names), done.stdout)
        self.assertTrue(all(p.startswith(b"path=./") for p in paths), paths)
        # Every line the same fields, whatever the name holds.
        lines = run(["--format", "compact", "--"] + self.names).stdout.split(b"\n")[:-1]
        self.assertEqual(len(lines), len(self.names))
        self.assertEqual(len({len(line.split(b"|")) for line in lines}), 1, lines)
        self.assertIn(b"|path=pipe\\x7Cbar.avi|" .replace(b"path=", b"path=" + self.awkward + b"/"),
                      b"|".join(lines) + b"|")


class Spreadsheet(Fixture):
    """LibreOffice opens the CSV as a double-click does (no import options), and saves it again."""

    def convert(self, table, *infilter):
        soffice = shutil.which("soffice") or shutil.which("libreoffice")
        self.assertIsNotNone(soffice, "LibreOffice is needed (scripts/setup.sh installs libreoffice-calc-nogui)")
        profile = "file://" + os.path.join(self.folder, "profile")
        converted = os.path.join(self.folder, "back")
        done = subprocess.run([soffice, f"-env:UserInstallation={profile}", "--headless", *infilter, "--convert-to",
                               "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", converted, table],
                              capture_output=True, check=False, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(converted, os.path.basename(table)), "rb") as f:
            back = f.read().decode("utf-8")
        return [os.fsencode(row[0].lstrip("\ufeff")) for row in csv.reader(io.StringIO(back, newline=""))][1:]

    def test_a_spreadsheet_reads_every_name_back(self):
        names = [n for n in self.names if os.path.basename(n) not in NOT_UTF8]
        table = os.path.join(self.folder, "codecs.csv")
        with open(table, "wb") as f:
            done = run(["--csv", "--bom", "--"] + names, stdout=f)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(table, "rb") as f:
            self.assertTrue(f.read().startswith(b"\xef\xbb\xbfpath,"))
        # Its own import, as a double-click: quotes, backslashes, line ends, commas and blanks
        # come back. (This LibreOffice takes a table without import options as Windows-1252
        # whatever its byte-order mark, so its names beyond ASCII are asked for as UTF-8.)
        # A cell's lone carriage return is a line end to a spreadsheet.
        names = [n.replace(b"\r", b"\n") for n in names]
        back = self.convert(table)
        self.assertEqual([n for n in back if n.isascii()], [n for n in names if n.isascii()])
        self.assertEqual(self.convert(table, "--infilter=CSV:44,34,76"), names)


class Fields(Fixture):
    def test_fields_choose_the_columns_and_their_order_in_every_format(self):
        path = self.names[0]
        given = ["--fields", "video,path,audio_tag"]
        rows = list(csv.reader(io.StringIO(run(["--csv"] + given + ["--", path]).stdout.decode(), newline="")))
        self.assertEqual(rows[0], ["video", "path", "audio_tag"])
        self.assertEqual(rows[1][2], "85")
        line = json.loads(run(["--json"] + given + ["--", path]).stdout)
        self.assertEqual(list(line), ["video", "path", "audio_tag"])
        compact = run(["--format", "compact"] + given + ["--", path]).stdout.decode()
        self.assertTrue(compact.startswith("file|video=Unknown FourCC : XVID|path="), compact)
        flat = run(["--format", "flat"] + given + ["--", path]).stdout.decode().splitlines()
        self.assertEqual([l.split("=")[0] for l in flat], ["file_video", "file_path", "file_audio_tag"])
        text = run(["--format", "text"] + given + ["--", path]).stdout.decode().splitlines()
        self.assertEqual(text[1:], ["  video : Unknown FourCC : XVID", text[2], "  audio_tag : 85"])

    def test_the_header_depends_on_the_options_alone(self):
        missing = os.path.join(self.folder, "missing.avi")
        first = run(["--csv", "--", missing, self.names[0]]).stdout.splitlines()[0]
        second = run(["--csv", "--", self.names[0], missing]).stdout.splitlines()[0]
        self.assertEqual(first, second)

    def test_an_unknown_field_is_a_usage_error_that_names_the_one_meant(self):
        done = run(["--fields", "path,vidoe", self.names[0]])
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"vidoe", done.stderr)
        self.assertIn(b"did you mean video?", done.stderr)
        self.assertEqual(done.stdout, b"")

    def test_a_stream_row_has_only_the_columns_its_type_has(self):
        rows = list(csv.DictReader(io.StringIO(run(["--csv", "--streams", "--", self.names[0]]).stdout.decode(),
                                               newline="")))
        video_row, audio_row = rows
        self.assertEqual(audio_row["type"], "audio")
        self.assertEqual(audio_row["frame_rate"], "", "the JSON has no frame_rate for audio")
        self.assertEqual(video_row["frame_rate"], "25")
        self.assertEqual(video_row["channels"], "")
        self.assertEqual(audio_row["channels"], "2")
        streams = self.json_lines(["--", self.names[0]])[0]["streams"]
        self.assertNotIn("frame_rate", streams[1])

    def test_the_tables_audio_format_is_the_summarys(self):
        # Two audio streams before the video: the walk names the second.
        path = self.write("two-audio.avi", avi(audio(0x55), audio(0x2000), video(b"XVID")))
        row = next(csv.DictReader(io.StringIO(run(["--csv", path]).stdout.decode(), newline="")))
        summary = json.loads(run(["--json", "--summary=format", path]).stdout.splitlines()[-1])["summary"]
        self.assertEqual(row["audio_format"], summary["audio"][0]["format"])
        self.assertEqual(row["audio_format"], "AC-3")


class FileFacts(Fixture):
    def test_a_file_not_analysed_says_why_in_every_format(self):
        missing = os.path.join(self.folder, "missing.avi")
        fifo = os.path.join(self.folder, "pipe.avi")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        past = self.write("past.avi", avi(video(b"XVID", extra=chunk(b"JUNK", bytes(HEAD)))))
        lines = self.json_lines(["--", missing, fifo, past])
        self.assertEqual([l["error"] for l in lines[:2]], ["No such file or directory", "not a regular file (a FIFO)"])
        self.assertEqual([l["message"] for l in lines[:2]], ["Can't open file...", "Can't open file..."])
        # Headers past the head are no failure: no error, and streams_complete says it.
        self.assertEqual((lines[2]["error"], lines[2]["message"], lines[2]["streams_complete"]), (None, None, False))
        compact = run(["--format", "compact", "--", missing]).stdout
        self.assertIn(b"|error=No such file or directory|", compact)
        row = next(csv.DictReader(io.StringIO(run(["--csv", "--", missing]).stdout.decode(), newline="")))
        self.assertEqual(row["error"], "No such file or directory")
        self.assertIn(b"  error : No such file or directory",
                      run(["--fields", "path,error", "--", missing]).stdout)

    def test_size_bit_rate_and_the_info_texts_in_the_head(self):
        tags = info((b"ISFT", b"Lavf58.76.100\0"), (b"INAM", b'A "title"\\ \xe9\0'), (b"ICMT", b"\0"))
        data = avi(video(b"XVID"), audio(0x55))
        data = data[:4] + struct.pack("<I", len(data) - 8 + len(tags)) + data[8:] + tags
        path = self.write("tagged.avi", data)
        line = self.json_lines(["--", path])[0]
        self.assertEqual(line["size"], len(data))
        self.assertEqual(line["bit_rate"], len(data) * 8 // 10)
        self.assertEqual(line["software"], "Lavf58.76.100")
        self.assertEqual(os.fsencode(line["title"]), b'A "title"\\ \xe9')
        self.assertEqual(line["comment"], "")
        self.assertNotIn("artist", line, "a text the file has not is left out")
        # An INFO text that the end of the head cuts is not given.
        pad = chunk(b"JUNK", bytes(HEAD - len(data) - 8 - 12 - 8 - 4))
        cut = data + pad + info((b"IART", b"x" * 64 + b"\0"))
        self.assertEqual(len(data + pad) + 12 + 8 + 4, HEAD)
        line = self.json_lines(["--", self.write("cut-tag.avi", cut)])[0]
        self.assertNotIn("artist", line)
        self.assertEqual(line["software"], "Lavf58.76.100")


class Extensions(Fixture):
    def test_ext_takes_a_folders_files_by_their_endings_case_ignored(self):
        folder = os.path.join(self.folder, "exts")
        os.makedirs(folder, exist_ok=True)
        for name in ("a.avi", "b.DivX", "c.wav", "d.txt", "e.xvid.bak"):
            self.write(os.path.join("exts", name), self.divx_mp3)
        found = [os.path.basename(l["path"]) for l in self.json_lines(["--ext", "avi,divx,WAV", folder])]
        self.assertEqual(found, ["a.avi", "b.DivX", "c.wav"])
        self.assertEqual([os.path.basename(l["path"]) for l in self.json_lines([folder])], ["a.avi"])
        done = run(["--ext", "bak", "--all-files", folder])
        self.assertEqual(done.returncode, 2)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
