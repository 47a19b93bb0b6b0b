#!/usr/bin/env python3
"""vellorin-cli --json at the edges of the head: the stream descriptions
give what the header bytes say and nothing else. Files made by hand and by
ffmpeg: streams whose lists run past the head, a format chunk whose header
is the last 8 bytes of the head, files cut short, a read that fails where
only the descriptions need bytes, durations.

    stream_edges_test.py VELLORIN_CLI FAILING_CALLS_LIBRARY
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

CLI = None
SHIM = None  # tests/support/failing_calls.cpp
HEAD = 32768


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body


def lst(kind, body):
    return chunk(b"LIST", kind + body)


def strh(kind, handler=b"\0\0\0\0", scale=1, rate=25, length=250):
    body = kind + handler + bytes(12) + struct.pack("<IIII", scale, rate, 0, length)
    return chunk(b"strh", body.ljust(56, b"\0"))


def video(code=b"DIVX", scale=1, rate=25, length=250, extra=b"", height=240):
    bitmap = struct.pack("<IiiHH", 40, 320, height, 1, 24) + code
    return lst(b"strl", strh(b"vids", code, scale, rate, length) + chunk(b"strf", bitmap.ljust(40, b"\0")) + extra)


def audio(tag=0x55, scale=1, rate=44100, length=441000, extra=b""):
    wave = struct.pack("<HHIIHHH", tag, 2, 44100, 16000, 1, 0, 0)
    return lst(b"strl", strh(b"auds", b"\0\0\0\0", scale, rate, length) + chunk(b"strf", wave) + extra)


def avi(*streams, main_size=56):
    header = lst(b"hdrl", chunk(b"avih", bytes(main_size)) + b"".join(streams))
    body = b"AVI " + header + lst(b"movi", chunk(b"00dc", bytes(16)))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def run(args, **kwargs):
    return subprocess.run([CLI] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, timeout=60,
                          **kwargs)


class StreamEdges(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vellorin-edges-")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.folder], check=True)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def describe(self, path, env=None):
        done = run(["--json", path], env=env)
        return done, json.loads(done.stdout)

    def ffmpeg(self, name, *arguments):
        path = os.path.join(self.folder, name)
        subprocess.run(["ffmpeg", "-v", "error", "-y", *arguments, path], check=True)
        return path

    def test_a_stream_is_described_when_its_own_headers_are_in_the_head(self):
        # ffmpeg reserves index space in every stream list: raw 1080p pushes
        # the header list past the head, but each stream header lies early.
        raw = self.ffmpeg("raw1080.avi", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25:duration=0.08",
                          "-c:v", "rawvideo", "-pix_fmt", "bgr24")
        eight = self.ffmpeg("eight.avi", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1",
                            *[a for _ in range(7) for a in ("-f", "lavfi", "-i", "sine=duration=1")],
                            *[a for i in range(8) for a in ("-map", str(i))], "-c:v", "mpeg4", "-c:a", "pcm_s16le")
        reserve = chunk(b"JUNK", bytes(40000))
        handmade = self.write("reserve.avi", avi(video(extra=reserve), audio()))
        cases = [  # path, streams described, complete
            (raw, [("video", "\0\0\0\0")], False),
            (handmade, [("video", "DIVX")], False),
        ]
        for path, streams, complete in cases:
            with self.subTest(os.path.basename(path)):
                _, line = self.describe(path)
                self.assertEqual([(s["type"], s["code"]) for s in line["streams"]], streams)
                self.assertIs(line["streams_complete"], complete)
                self.assertIsNone(line["duration"])
        _, line = self.describe(eight)
        headers = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", eight],
                                 capture_output=True, check=True).stdout
        self.assertEqual(len(line["streams"]), len(json.loads(headers)["streams"]), "every stream ffprobe finds")
        self.assertEqual(line["declared_streams"], 8)

    def test_a_format_chunk_header_that_ends_the_head_gives_no_values(self):
        # The audio stream list ends at byte 32768 with its format chunk's
        # header as the last 8 bytes: its fields lie past the head.
        first = video()
        at_end = lst(b"strl", strh(b"auds") + b"strf" + struct.pack("<I", 18))
        main = HEAD - 12 - 12 - 8 - len(first) - len(at_end)
        data = avi(first, at_end, main_size=main)[:HEAD] + bytes(64)
        path = self.write("edge.avi", data)
        runs = [self.describe(path)[1] for _ in range(3)]
        self.assertEqual(runs[0], runs[1])
        self.assertEqual(runs[0], runs[2])
        stream = runs[0]["streams"][1]
        self.assertEqual(stream["type"], "audio")
        for key in ("code", "name", "channels", "sample_rate", "bits_per_sample", "bit_rate", "block_align"):
            self.assertIsNone(stream[key], key)
        self.assertEqual(runs[0]["streams"][0]["width"], 320)

    def test_nothing_is_invented_past_the_end_of_a_cut_file(self):
        whole = self.ffmpeg("whole.avi", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi",
                            "-i", "sine=duration=2", "-c:v", "mpeg4", "-c:a", "libmp3lame")
        with open(whole, "rb") as f:
            data = f.read()
        for size, streams in ((110, []), (4300, ["video"])):
            with self.subTest(size=size):
                _, line = self.describe(self.write(f"cut{size}.avi", data[:size]))
                self.assertEqual([s["type"] for s in line["streams"]], streams)
                self.assertIs(line["streams_complete"], False)
                self.assertIsNone(line["duration"])

    def test_a_read_error_only_the_descriptions_meet_keeps_the_codecs(self):
        # The walk finds both codecs in the first 16 KiB; a third stream lies
        # past them, and reads there fail.
        path = self.write("eio.avi", avi(video(), audio(), chunk(b"JUNK", bytes(20000)), audio(0x2000)))
        env = dict(os.environ, LD_PRELOAD=SHIM, VELLORIN_EIO="eio.avi:16384")
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        plain = run([path], env=env)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertIn(b"Audio Codec : MPEG Layer-3", plain.stdout)
        for args in (["--json"], ["--streams"]):
            with self.subTest(args=args):
                done = run(args + [path], env=env)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, f"vellorin-cli: {path}: Input/output error\n".encode())
                if args == ["--json"]:
                    line = json.loads(done.stdout)
                    self.assertEqual((line["audio"], line["video"]), ("MPEG Layer-3", "Open DivX;-) Codec"))
                    self.assertEqual(len(line["streams"]), 2)
                    self.assertIs(line["streams_complete"], False)
                else:
                    self.assertIn(b"Video Codec : Open DivX;-) Codec\n", done.stdout)

    def test_a_duration_is_one_exact_division_of_every_streams_length(self):
        ntsc = self.write("ntsc.avi", avi(video(scale=1001, rate=30000, length=60)))
        _, line = self.describe(ntsc)
        self.assertEqual(line["duration"], 2.002)
        self.assertEqual(line["streams"][0]["duration"], 2.002)
        # A 10 s audio stream after a gap that the head cuts off: not guessed.
        gap = self.write("gap.avi", avi(video(length=50), chunk(b"JUNK", bytes(33000)), audio()))
        _, line = self.describe(gap)
        self.assertIsNone(line["duration"])
        self.assertEqual(line["streams"][0]["duration"], 2)

    def test_the_largest_header_values_are_shown_exactly(self):
        # The longest time the header can say: (2^32 - 1)^2 seconds; the
        # slowest rate: one frame in 2^32 - 1 seconds; the tallest picture
        # stored top down: a height of -2^31.
        largest = 0xFFFFFFFF
        path = self.write("largest.avi", avi(video(scale=largest, rate=1, length=largest, height=-2**31),
                                             video(scale=largest, rate=1, length=0),
                                             video(scale=3, rate=1000, length=59999),
                                             video(scale=1, rate=1000000, length=59999999)))
        done = run(["--streams", path])
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.decode().splitlines()[3:]
        self.assertEqual(lines, [
            "    video: Open DivX;-) Codec (DIVX) \u2014 MPEG-4 Visual, 320x2147483648, 24 bit, "
            "0.000000000233 fps (1/4294967295), 5124095573644338:03:45",
            "    video: Open DivX;-) Codec (DIVX) \u2014 MPEG-4 Visual, 320x240, 24 bit, "
            "0.000000000233 fps (1/4294967295), 0 s",
            "    video: Open DivX;-) Codec (DIVX) \u2014 MPEG-4 Visual, 320x240, 24 bit, "
            "333.333 fps (1000/3), 2:59.997",
            "    video: Open DivX;-) Codec (DIVX) \u2014 MPEG-4 Visual, 320x240, 24 bit, 1000000 fps, 1:00",
        ])
        line = json.loads(run(["--json", path]).stdout)
        self.assertEqual(line["streams"][0]["height"], 2**31)
        self.assertEqual(line["streams"][0]["duration"], float(largest * largest))
        self.assertEqual(line["streams"][1]["frame_rate"], 1 / largest)


if __name__ == "__main__":
    CLI, SHIM = (os.path.abspath(a) for a in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
