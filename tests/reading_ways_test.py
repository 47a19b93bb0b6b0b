#!/usr/bin/env python3
"""Every way vellorin-cli can read a tree shows what reading one file after
another shows: the same bytes on standard output and standard error, in the
same order, notes included, and the same exit status. The ways: reads and
analyses on the scanning thread alone (-j 1 --reads 1), few and many reads in
flight with one or several analysing at once, each on a warm page cache and
on a cold one (the tree's pages dropped first, so that reads wait on the
device and more reading threads are taken on).

    reading_ways_test.py VELLORIN_CLI VELLORIN_SAMPLES
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CLI = None
SAMPLES = None

PLAIN = ["-j", "1", "--reads", "1"]
WAYS = [
    ["-j", "1", "--reads", "2"],
    [],  # the defaults
    ["-j", "2", "--reads", "64"],
    ["-j", "4", "--reads", "256"],
]
OUTPUTS = [
    ["--streams", "--summary"],
    ["--json", "--summary"],
]


def run(args):
    return subprocess.run([CLI] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, timeout=300)


def drop_cached_pages(root):
    """Drops the tree's pages from the page cache (its files were synced when
    written), so that the next run's reads wait on the device."""
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)


class ReadingWays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vellorin-ways-")
        samples = os.path.join(cls.folder, "samples")
        os.mkdir(samples)
        subprocess.run([SAMPLES, samples], check=True, stdout=subprocess.DEVNULL)
        kinds = []
        for name in sorted(os.listdir(samples)):
            with open(os.path.join(samples, name), "rb") as f:
                kinds.append(f.read())
        # Headers that run past the first read, and files shorter than it.
        kinds.append(kinds[0][:12] + b"JUNK" + (20000).to_bytes(4, "little") + bytes(20000) + kinds[0][12:])
        kinds += [b"", b"RIFF", kinds[0][:100]]
        cls.tree = os.path.join(cls.folder, "tree")
        n = 0
        for d in range(40):
            sub = os.path.join(cls.tree, f"d{d:02}")
            os.makedirs(sub)
            # Folders of every size, the empty one and one far larger than the window.
            for i in range(0 if d == 7 else 700 if d == 20 else 3 + d * 3 % 50):
                path = os.path.join(sub, f"f{i:03}.avi")
                with open(path, "wb") as f:
                    f.write(kinds[n % len(kinds)])
                    f.flush()
                    os.fsync(f.fileno())
                n += 1
            if d % 9 == 4:
                os.mkfifo(os.path.join(sub, "pipe.avi"))
                os.symlink("nowhere.avi", os.path.join(sub, "gone.avi"))
                os.symlink("..", os.path.join(sub, "up"))  # a folder reached again
        cls.args = ["-r", cls.tree, os.path.join(cls.folder, "missing.avi"), os.path.join(cls.tree, "d03")]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_every_way_shows_what_one_file_after_another_shows(self):
        for output in OUTPUTS:
            plain = run(PLAIN + output + self.args)
            self.assertEqual(plain.returncode, 1, plain.stderr)  # the missing file
            self.assertIn(b"skipped: a FIFO", plain.stderr)
            self.assertIn(b"skipped: a folder already scanned", plain.stderr)
            self.assertGreater(plain.stdout.count(b"\n"), 1000)
            for way in WAYS:
                for cache in ("warm", "cold"):
                    with self.subTest(output=output, way=way, cache=cache):
                        if cache == "cold":
                            drop_cached_pages(self.tree)
                        done = run(way + output + self.args)
                        self.assertEqual(done.returncode, plain.returncode, done.stderr[-2000:])
                        self.assertEqual(done.stderr, plain.stderr)
                        self.assertEqual(done.stdout, plain.stdout)


if __name__ == "__main__":
    CLI, SAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
