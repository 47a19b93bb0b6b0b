#!/usr/bin/env python3
"""Lists of names (--files-from) as the tools of both systems write them,
fed to a build of vellorin-cli: UTF-8 with or without its byte-order mark,
UTF-16 with its mark (PowerShell 5.1's >), lines or NUL-ended names, and
names a list cannot give (a code page that is not UTF-8, a NUL in a line).
The Windows build runs under Wine and must give what the list means, as the
POSIX build does: each name analysed or that name's failure, never the run's.

    name_lists_test.py [--emulator WINE_RUNNER] VELLORIN_CLI
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

CLI = []
WINDOWS = False


def chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def avi():
    """A small AVI file with one DivX video stream."""
    strl = chunk(b"strh", b"vids" + b"DIVX" + bytes(48)) + chunk(b"strf", struct.pack("<IiiHH", 40, 1, 1, 1, 24) +
                                                                 b"DIVX" + bytes(20))
    hdrl = chunk(b"LIST", b"hdrl" + chunk(b"avih", bytes(56)) + chunk(b"LIST", b"strl" + strl))
    return chunk(b"RIFF", b"AVI " + hdrl + chunk(b"LIST", b"movi"))


def report(name):
    return name.encode() + b"\n  Audio Codec : <none>\n  Video Codec : Open DivX;-) Codec\n"


class Lists(unittest.TestCase):
    NAMES = ["plain.avi", "caf\u00e9.avi", "\U0001F600 smile.avi"]

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vellorin-lists-")
        for name in cls.NAMES + ["other.avi"]:
            with open(os.path.join(cls.folder, name), "wb") as f:
                f.write(avi())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def run_with(self, list_bytes, *flags):
        with open(os.path.join(self.folder, "list.txt"), "wb") as f:
            f.write(list_bytes)
        done = subprocess.run(CLI + ["--files-from", "list.txt"] + list(flags), cwd=self.folder,
                              capture_output=True, timeout=300, check=False)
        # The Windows build ends its lines as the console does.
        return done.returncode, done.stdout.replace(b"\r\n", b"\n"), done.stderr.replace(b"\r\n", b"\n")

    def test_every_way_of_writing_a_list_gives_its_names(self):
        lines, crlf = "\n".join(self.NAMES) + "\n", "\r\n".join(self.NAMES) + "\r\n"
        nul = "\0".join(self.NAMES) + "\0"
        shapes = [
            ("UTF-8 lines", lines.encode(), []),
            ("UTF-8 with its mark, CR LF (Notepad)", b"\xef\xbb\xbf" + crlf.encode(), []),
            ("UTF-16 with its mark, CR LF (PowerShell 5.1's >)", crlf.encode("utf-16"), []),
            ("UTF-16 big-endian with its mark", b"\xfe\xff" + lines.encode("utf-16-be"), []),
            ("UTF-8, NUL-ended", nul.encode(), ["-0"]),
            ("UTF-16 with its mark, NUL-ended", b"\xff\xfe" + nul.encode("utf-16-le"), ["-0"]),
        ]
        for what, data, flags in shapes:
            with self.subTest(what):
                status, out, err = self.run_with(data, *flags)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, b"".join(report(n) for n in self.NAMES))

    def test_a_name_the_list_cannot_give_is_that_names_failure(self):
        # A list in a code page that is not UTF-8 (dir /b > list.txt), and
        # one from find -print0 whose -0 was forgotten: the names around are
        # analysed, the run ends with status 1, never with a crash.
        cases = [
            ("a code page's byte", b"plain.avi\n\x82t\x82.avi\nother.avi\n", b"\\x82t\\x82.avi",
             b"the name is not UTF-8 (save the list as UTF-8, or as UTF-16 with its byte-order mark)"
             if WINDOWS else b"No such file or directory"),
            ("a NUL in a line", b"plain.avi\nx.avi\0y.avi\0\nother.avi\n", b"x.avi\\x00",
             b"the name holds a NUL byte (names that end in NUL, as find -print0 writes them, need -0)"),
        ]
        for what, data, shown, why in cases:
            with self.subTest(what):
                status, out, err = self.run_with(data)
                self.assertEqual(status, 1, err)
                self.assertEqual(out, report("plain.avi") + shown + b"\n  Can't open file...\n" + report("other.avi"))
                self.assertEqual(err, b"vellorin-cli: " + shown + b": " + why + b"\n")


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--emulator"]:
        CLI, WINDOWS, args = [os.path.abspath(args[1])], True, args[2:]
    CLI = CLI + [os.path.abspath(args[0])]
    unittest.main(argv=sys.argv[:1], verbosity=2)
