#!/usr/bin/env python3
"""--catalog: a scan with a catalog shows what the same scan shows without
one, reads only new and changed files (a file it does not read is never
opened: opens of the collection fail under the shim, and nothing shows it),
finds a change made within the clock's tick of the last read, forgets files
that are gone under what it scanned and nothing else, keeps what it wrote
when killed or when the disk fills, lets one scan write at a time and every
reader read, and turns away files that are no catalog. Without a PATH it
answers from the catalog alone. The manual's queries run as written.

    catalog_test.py VELLORIN_CLI VELLORIN_SAMPLES FAILING_CALLS_LIBRARY MANUAL
"""
import fcntl
import json
import os
import pathlib
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CLI = SAMPLES = SHIM = MANUAL = None
# A row is trusted once its file's times are older than the clock's tick
# (two seconds) at the moment it is read.
SETTLE = 2.2


def run(args, env=None, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([CLI] + args, check=False, timeout=120, env=env, **kwargs)


def with_shim(**settings):
    env = dict(os.environ, LD_PRELOAD=SHIM, **settings)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def rows(catalog, sql="SELECT path FROM files ORDER BY path_bytes"):
    with sqlite3.connect(pathlib.Path(os.path.abspath(catalog)).as_uri() + "?mode=ro", uri=True) as db:
        return [r[0] if len(r) == 1 else r for r in db.execute(sql)]


def digest(path):
    with open(path, "rb") as f:
        return f.read()


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vellorin-catalog-")
        cls.samples = os.path.join(cls.folder, "samples")
        subprocess.run([SAMPLES, cls.samples], check=True, stdout=subprocess.DEVNULL)
        cls.names = sorted(n for n in os.listdir(cls.samples) if n.endswith(".avi"))
        # A collection: samples in a tree, a file that is no AVI file, an
        # empty one, a name that is not UTF-8, and a file cut in its headers.
        cls.tree = os.path.join(cls.folder, "tree")
        for sub in ("", "a", "a/deep", "b"):
            os.makedirs(os.path.join(cls.tree, sub), exist_ok=True)
            for name in cls.names:
                shutil.copy(os.path.join(cls.samples, name), os.path.join(cls.tree, sub, name))
        with open(os.path.join(cls.tree, "notes.avi"), "wb") as f:
            f.write(b"not an AVI file at all\n")
        open(os.path.join(cls.tree, "empty.avi"), "wb").close()
        shutil.copy(os.path.join(cls.samples, cls.names[0]), os.path.join(os.fsencode(cls.tree), b"bad\xff.avi"))
        with open(os.path.join(cls.samples, "divx-mp3.avi"), "rb") as f:
            head = f.read()
        with open(os.path.join(cls.tree, "cut.avi"), "wb") as f:
            f.write(head[:300])
        time.sleep(SETTLE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def fresh(self, name):
        """A new path for a catalog (in a folder of their own), or for a copy of the tree."""
        where = os.path.join(self.folder, "catalogs" if name.endswith(".db") else "trees")
        os.makedirs(where, exist_ok=True)
        path = os.path.join(where, f"{self.id().rsplit('.', 1)[-1]}-{name}")
        if os.path.lexists(path):
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        return path

    def copy_tree(self, name):
        path = self.fresh(name)
        shutil.copytree(self.tree, path)
        return path

    def settle(self):
        """The files' times are past the clock's tick: their rows are trusted."""
        time.sleep(SETTLE)

    def scan(self, catalog, args, env=None):
        return run(["--catalog", catalog] + args, env=env)

    def scanned_copy(self, name):
        """A copy of the tree, its files past the clock's tick, and a catalog of it."""
        tree = self.copy_tree(name)
        catalog = self.fresh(name + ".db")
        self.settle()
        self.scan(catalog, ["-r", tree])
        return tree, catalog

    def opened(self, catalog, tree):
        """The files of the tree a scan opens (opens fail under the shim), and what it wrote."""
        probe = self.scan(catalog, ["-r", "--json", tree], env=with_shim(VELLORIN_ENFILE=tree))
        return [json.loads(line)["path"] for line in probe.stdout.splitlines()
                if json.loads(line).get("message") == "Can't open file..."], probe.stdout

    def change(self, catalog, *statements):
        """Changes the catalog behind the program's back."""
        with sqlite3.connect(catalog) as db:
            for statement in statements:
                db.execute(statement)
        db.close()

    def assert_read_fails(self, catalog, said, unsaid):
        """Read without a PATH: status 1, with words said, and others not."""
        done = run(["--catalog", catalog])
        self.assertEqual(done.returncode, 1)
        self.assertIn(said, done.stderr)
        self.assertNotIn(unsaid, done.stderr + done.stdout)


class SameOutput(Fixture):
    def test_a_scan_with_a_catalog_shows_what_one_without_shows(self):
        ways = [["-r"], ["-r", "--json"], ["-r", "--csv", "--streams"], ["-r", "--streams", "--summary"],
                ["-r", "--summary=format"], ["-j", "1", "--reads", "1", "-r", "--csv"], [], ["--json", "-q"]]
        for way in ways:
            with self.subTest(way=way):
                catalog = self.fresh("same.db")
                plain = run(way + [self.tree])
                first = self.scan(catalog, way + [self.tree])
                again = self.scan(catalog, way + [self.tree])
                # Unchanged files are not opened again: opens under the
                # tree fail, and nothing shows it.
                unopened = self.scan(catalog, way + [self.tree], env=with_shim(VELLORIN_ENFILE=self.tree))
                for done in (first, again, unopened):
                    self.assertEqual((done.stdout, done.stderr, done.returncode),
                                     (plain.stdout, plain.stderr, plain.returncode))
                self.assertIn(b"No valid AVI file", plain.stdout)

    def test_files_named_one_by_one_from_several_folders_are_not_opened_again(self):
        # Files given as PATHs, from one folder to another and back, in and
        # out of their names' order, the same file twice.
        names = ["b/two-videos.avi", "a/divx-mp3.avi", "a/deep/no-streams.avi", "a/two-videos.avi",
                 "b/divx-mp3.avi", "divx-mp3.avi", "a/capital-ids.avi", "a/divx-mp3.avi", "cut.avi"]
        paths = [os.path.join(self.tree, name) for name in names]
        catalog = self.fresh("named.db")
        plain = run(["--json"] + paths)
        self.scan(catalog, ["--json"] + paths)
        unopened = self.scan(catalog, ["--json"] + paths, env=with_shim(VELLORIN_ENFILE=self.tree))
        self.assertEqual((unopened.stdout, unopened.stderr, unopened.returncode),
                         (plain.stdout, plain.stderr, plain.returncode))

    def test_rows_kept_by_one_way_of_writing_serve_every_other(self):
        # A catalog written by a text scan (streams not shown) answers a
        # JSON scan with every stream, and the other way round.
        for first_way, second_way in ((["-r"], ["-r", "--json"]), (["-r", "--json"], ["-r", "--streams"])):
            with self.subTest(first=first_way, second=second_way):
                catalog = self.fresh("ways.db")
                self.scan(catalog, first_way + [self.tree])
                plain = run(second_way + [self.tree])
                stored = self.scan(catalog, second_way + [self.tree], env=with_shim(VELLORIN_ENFILE=self.tree))
                self.assertEqual((stored.stdout, stored.stderr, stored.returncode),
                                 (plain.stdout, plain.stderr, plain.returncode))

    def test_one_changed_file_among_many_is_the_one_read(self):
        tree, catalog = self.scanned_copy("changed")
        changed = os.path.join(tree, "a", "divx-mp3.avi")
        with open(changed, "wb") as f:
            f.write(digest(os.path.join(self.samples, "pcm-first-mjpg.avi")))
        self.assertEqual(self.opened(catalog, tree)[0], [changed])
        # Read again without the shim, its row and its streams are those a
        # new catalog takes of it, and they serve the next scan.
        plain = run(["-r", tree])
        again = self.scan(catalog, ["-r", tree])
        self.assertEqual((again.stdout, again.stderr, again.returncode), (plain.stdout, plain.stderr, plain.returncode))
        fresh = self.fresh("changed-fresh.db")
        self.scan(fresh, ["-r", tree])
        columns = "SELECT * FROM files JOIN streams ON streams.file = files.id WHERE files.path = ? ORDER BY stream"
        def of(db):
            with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as connection:
                cursor = connection.execute(columns, (changed,))
                names = [d[0] for d in cursor.description]
                kept = [i for i, n in enumerate(names) if n not in ("id", "folder", "file", "trusted", "scanned_ns")]
                return [[row[i] for i in kept] for row in cursor]
        self.assertEqual(of(catalog), of(fresh))
        self.assertEqual(len(of(fresh)), 2)
        self.assertEqual(self.scan(catalog, ["-r", "--json", tree]).stdout, run(["-r", "--json", tree]).stdout)

    def test_files_that_cannot_be_opened_are_read_again_next_time(self):
        tree = self.copy_tree("unopened")
        catalog = self.fresh("unopened.db")
        self.settle()
        failed = self.scan(catalog, [tree], env=with_shim(VELLORIN_ENFILE="divx"))
        self.assertEqual(failed.returncode, 1)
        self.assertIn(b"Can't open file", failed.stdout)
        plain = run([tree])
        again = self.scan(catalog, [tree])
        self.assertEqual((again.stdout, again.returncode), (plain.stdout, plain.returncode))


class Racy(Fixture):
    def test_a_change_within_the_clocks_tick_of_the_last_read_is_found(self):
        # A file system whose clock ticks every two seconds: two writes
        # within one tick leave the same times.
        folder = self.fresh("racy")
        os.makedirs(folder)
        path = os.path.join(folder, "film.avi")
        first, second = (digest(os.path.join(self.samples, n)) for n in ("divx-mp3.avi", "pcm-first-mjpg.avi"))
        self.assertEqual(len(first), len(second))
        env = with_shim(VELLORIN_STAT_TICK="2")
        for attempt in range(5):
            catalog = self.fresh("racy.db")
            # Start just after a tick begins, so that both writes share it.
            time.sleep(2 - time.time() % 2 + 0.05)
            tick = int(time.time()) // 2
            with open(path, "r+b" if os.path.exists(path) else "wb") as f:
                f.write(first)
            before = self.scan(catalog, ["--json", path], env=env)
            with open(path, "r+b") as f:
                f.write(second)
            after = self.scan(catalog, ["--json", path], env=env)
            if int(time.time()) // 2 == tick:
                break
        else:
            self.skipTest("no two writes within one tick of the clock")
        self.assertNotEqual(json.loads(before.stdout)["video"], json.loads(after.stdout)["video"])
        self.assertEqual(after.stdout, run(["--json", path]).stdout)
        # Once the tick is over the row is trusted: the file is not opened.
        time.sleep(SETTLE)
        self.scan(catalog, ["--json", path], env=env)
        unopened = self.scan(catalog, ["--json", path], env=with_shim(VELLORIN_STAT_TICK="2", VELLORIN_ENFILE=folder))
        self.assertEqual(unopened.stdout, after.stdout)


class GoneFiles(Fixture):
    def catalog_of(self, tree, args=("-r",)):
        catalog = self.fresh("gone.db")
        done = self.scan(catalog, list(args) + [tree])
        self.assertIn(done.returncode, (0, 1), done.stderr)
        return catalog

    def test_what_is_gone_under_a_scanned_root_is_forgotten_and_nothing_else(self):
        # (what is removed, the scan after it, rows that must go, rows that must stay)
        cases = [
            ("a/divx-mp3.avi", ["-r"], ["a/divx-mp3.avi"], ["a/deep/divx-mp3.avi", "b/divx-mp3.avi"]),
            ("a/deep", ["-r"], ["a/deep/divx-mp3.avi"], ["a/divx-mp3.avi"]),
            ("a", ["-r"], ["a/divx-mp3.avi", "a/deep/divx-mp3.avi"], ["b/divx-mp3.avi", "divx-mp3.avi"]),
            # Without -r only the folder's own files are its.
            ("a/deep", [], [], ["a/deep/divx-mp3.avi"]),
            ("a", [], [], ["a/divx-mp3.avi", "a/deep/divx-mp3.avi"]),
            ("divx-mp3.avi", [], ["divx-mp3.avi"], ["a/divx-mp3.avi"]),
        ]
        for removed, args, gone, kept in cases:
            with self.subTest(removed=removed, args=args):
                tree = self.copy_tree("tree")
                catalog = self.catalog_of(tree)
                target = os.path.join(tree, removed)
                shutil.rmtree(target) if os.path.isdir(target) else os.remove(target)
                self.scan(catalog, args + [tree])
                left = set(rows(catalog))
                for name in gone:
                    self.assertNotIn(os.path.join(tree, name), left)
                for name in kept:
                    self.assertIn(os.path.join(tree, name), left)

    def test_a_folders_own_files_are_told_from_those_of_a_sub_folder_and_of_names_beside_it(self):
        # Names that sort just before, inside and just after a sub-folder's
        # files ("-" and "." come before "/", "0" after it).
        names = ["sub-x.avi", "sub.avi", "sub/in.avi", "sub/deeper/in.avi", "sub0.avi", "subway/z.avi", "z.avi"]
        # (the scan's way, what is removed, rows that must go)
        cases = [
            (["-r"], ["sub-x.avi", "sub0.avi", "sub/in.avi", "z.avi"], ["sub-x.avi", "sub0.avi", "sub/in.avi", "z.avi"]),
            (["-r"], ["sub.avi", "sub/deeper/in.avi", "subway/z.avi"], ["sub.avi", "sub/deeper/in.avi", "subway/z.avi"]),
            # Without -r the folder's own files only.
            ([], ["sub0.avi", "sub/in.avi", "subway/z.avi"], ["sub0.avi"]),
        ]
        for case, (args, removed, gone) in enumerate(cases):
            with self.subTest(args=args, removed=removed):
                tree = self.fresh(f"beside{case}")
                for name in names:
                    os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                    shutil.copy(os.path.join(self.samples, "divx-mp3.avi"), os.path.join(tree, name))
                catalog = self.fresh(f"beside{case}.db")
                self.scan(catalog, ["-r", tree])
                self.assertEqual(set(rows(catalog)), {os.path.join(tree, name) for name in names})
                for name in removed:
                    os.remove(os.path.join(tree, name))
                self.scan(catalog, args + [tree])
                self.assertEqual(set(rows(catalog)), {os.path.join(tree, name) for name in names if name not in gone})

    def test_a_folder_named_with_a_dot_part_after_one_of_its_files_is_the_folder_it_names(self):
        # A file of `a` named first, then a folder named from `a` ending in
        # "." or "..": the files gone from the folder that names are forgotten.
        # (the folder as named, what is removed, rows that must stay)
        cases = [
            ("a/..", "divx-mp3.avi", ["a/divx-mp3.avi", "b/divx-mp3.avi"]),
            ("a/.", "a/divx-mp3.avi", ["divx-mp3.avi", "a/deep/divx-mp3.avi"]),
        ]
        for folder, removed, kept in cases:
            with self.subTest(folder=folder):
                tree = self.copy_tree("dots")
                catalog = self.catalog_of(tree)
                os.remove(os.path.join(tree, removed))
                done = self.scan(catalog, [os.path.join(tree, "a", self.names[0]), os.path.join(tree, folder)])
                self.assertIn(done.returncode, (0, 1), done.stderr)  # the tree holds files that are no AVI file
                left = set(rows(catalog))
                self.assertFalse(os.path.join(tree, removed) in left, removed)
                for name in kept:
                    self.assertTrue(os.path.join(tree, name) in left, name)

    def test_rows_of_other_roots_and_of_files_the_scan_does_not_take_stay(self):
        tree = self.copy_tree("tree")
        other = self.copy_tree("other")
        catalog = self.catalog_of(tree, ["-r", "--all-files"])
        self.scan(catalog, ["-r", other])
        with open(os.path.join(tree, "a", "x.txt"), "w") as f:
            f.write("text")
        os.remove(os.path.join(other, "divx-mp3.avi"))
        shutil.rmtree(os.path.join(tree, "b"))
        # Only `other` is scanned, *.avi only: the tree's rows stay.
        self.scan(catalog, ["-r", other])
        left = set(rows(catalog))
        self.assertIn(os.path.join(tree, "b", "divx-mp3.avi"), left)
        self.assertNotIn(os.path.join(other, "divx-mp3.avi"), left)
        self.assertIn(os.path.join(other, "a", "divx-mp3.avi"), left)
        # A scan of the tree without --all-files keeps rows of other files.
        with open(os.path.join(tree, "a", "y.txt"), "w") as f:
            f.write("text")
        self.scan(catalog, ["-r", "--all-files", tree])
        os.remove(os.path.join(tree, "a", "y.txt"))
        self.scan(catalog, ["-r", tree])
        self.assertIn(os.path.join(tree, "a", "y.txt"), set(rows(catalog)))

    def test_a_scan_that_ends_early_forgets_nothing_it_could_not_see(self):
        # (how the scan ends early, what it could not see)
        tree = self.copy_tree("tree")
        catalog = self.catalog_of(tree)
        os.remove(os.path.join(tree, "a", "deep", "divx-mp3.avi"))
        os.remove(os.path.join(tree, "b", "divx-mp3.avi"))
        os.remove(os.path.join(tree, "divx-mp3.avi"))
        # A folder that cannot be read: what is under it stays; the rest goes.
        closed = self.scan(catalog, ["-r", tree], env=with_shim(VELLORIN_EACCES=os.path.join(tree, "a")))
        self.assertEqual(closed.returncode, 1)
        left = set(rows(catalog))
        self.assertIn(os.path.join(tree, "a", "deep", "divx-mp3.avi"), left)
        self.assertNotIn(os.path.join(tree, "b", "divx-mp3.avi"), left)
        # A scan whose output cannot be written removes nothing.
        with open("/dev/full", "wb") as full:
            stopped = run(["--catalog", catalog, "-r", tree], stdout=full)
        self.assertEqual(stopped.returncode, 4)
        self.assertIn(os.path.join(tree, "a", "deep", "divx-mp3.avi"), set(rows(catalog)))
        # Ended normally, it forgets what is gone.
        self.scan(catalog, ["-r", tree])
        self.assertNotIn(os.path.join(tree, "a", "deep", "divx-mp3.avi"), set(rows(catalog)))


class NothingLost(Fixture):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.big = os.path.join(cls.folder, "big")
        os.makedirs(cls.big)
        for i in range(400):
            shutil.copy(os.path.join(cls.samples, cls.names[i % len(cls.names)]), os.path.join(cls.big, f"{i:04}.avi"))
        time.sleep(SETTLE)

    def slow_scan(self, catalog, **settings):
        """A scan of the big folder at about 50 files a second."""
        return subprocess.Popen([CLI, "--catalog", catalog, "-j", "1", "--reads", "1", self.big],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=with_shim(VELLORIN_SLOW=f"{self.big}/:20", **settings))

    def integrity(self, catalog):
        return rows(catalog, "PRAGMA integrity_check")

    def test_a_scan_killed_at_any_moment_keeps_its_batches_and_the_next_goes_on(self):
        catalog = self.fresh("killed.db")
        for moment in (0.3, 1.6, 2.7):
            scan = self.slow_scan(catalog)
            time.sleep(moment)
            scan.send_signal(signal.SIGKILL)
            scan.wait()
            self.assertEqual(self.integrity(catalog), ["ok"])
        kept = len(rows(catalog))
        self.assertGreater(kept, 0, "a batch a second is committed")
        self.assertLess(kept, 400)
        # The next scan reads only what the killed ones did not keep.
        probe = run(["--catalog", catalog, "--json", self.big], env=with_shim(VELLORIN_ENFILE=self.big))
        unopened = [l for l in probe.stdout.splitlines() if b"Can't open file" not in l]
        self.assertEqual(len(unopened), kept)
        done = run(["--catalog", catalog, self.big])
        self.assertEqual(done.stdout, run([self.big]).stdout)
        self.assertEqual(len(rows(catalog)), 400)

    def test_one_scan_writes_at_a_time_and_readers_never_wait(self):
        catalog = self.fresh("busy.db")
        scan = self.slow_scan(catalog)
        try:
            time.sleep(1.5)
            # Readers: the SQLite shell and a second vellorin-cli without a PATH.
            started = time.monotonic()
            shell = subprocess.run(["sqlite3", catalog, "SELECT count(*) FROM files"], capture_output=True,
                                   timeout=60)
            self.assertEqual(shell.returncode, 0, shell.stderr)
            self.assertGreater(int(shell.stdout), 0)
            reader = run(["--catalog", catalog, "--json"])
            self.assertEqual(reader.returncode, 0, reader.stderr)
            self.assertLess(time.monotonic() - started, 1.5, "readers do not wait for the scan")
            # A second writer waits a bounded time, then says so.
            second = run(["--catalog", catalog, self.tree])
            self.assertEqual(second.returncode, 2)
            self.assertIn(b"another scan is writing it", second.stderr)
            self.assertEqual(second.stdout, b"")
            self.assertIsNone(scan.poll(), "the first scan is still going")
        finally:
            scan.wait(timeout=120)
        self.assertEqual(scan.returncode, 0)
        self.assertEqual(len(rows(catalog)), 400)

    def test_a_full_disk_says_so_and_keeps_what_was_written(self):
        catalog = self.fresh("full.db")
        # A new catalog on a full disk: said, and nothing scanned.
        full = run(["--catalog", catalog, self.tree], env=with_shim(VELLORIN_ENOSPC=catalog))
        self.assertEqual(full.returncode, 1)
        self.assertIn(b"full", full.stderr)
        self.assertEqual(full.stdout, b"")
        os.remove(catalog)
        # A disk that fills during a scan: the output is whole, the catalog
        # keeps what it held.
        run(["--catalog", catalog, os.path.join(self.tree, "a")])
        before = rows(catalog)
        plain = run(["-r", self.tree])
        filled = run(["--catalog", catalog, "-r", self.tree], env=with_shim(VELLORIN_ENOSPC=catalog))
        self.assertEqual(filled.stdout, plain.stdout)
        self.assertEqual(filled.returncode, 1)
        self.assertIn(b"cannot write the catalog", filled.stderr)
        self.assertEqual(self.integrity(catalog), ["ok"])
        self.assertEqual(rows(catalog), before)


    def test_a_full_disk_at_the_start_is_said_as_such_and_nothing_changed(self):
        folder = os.path.join(self.tree, "a")
        catalog = self.fresh("full-start.db")
        run(["--catalog", catalog, folder])
        # (the version it says, where writes fail): the log's index cannot be
        # made; the log cannot take the catalog of an older version made anew.
        for version, full in ((3, catalog), (2, catalog + "-wal")):
            with self.subTest(version=version, full=full):
                self.change(catalog, f"PRAGMA user_version = {version}")
                before = digest(catalog)
                done = run(["--catalog", catalog, folder], env=with_shim(VELLORIN_ENOSPC=full))
                self.assertEqual((done.stdout, done.returncode), (b"", 1))
                self.assertIn(b"full", done.stderr)
                for untrue in (b"cannot read", b"I/O", b"made anew"):
                    self.assertNotIn(untrue, done.stderr)
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                self.assertEqual(digest(catalog), before)


class BadCatalogs(Fixture):
    def test_a_file_that_is_no_catalog_for_this_scan_is_said_and_left_as_it_is(self):
        def text_file(path):
            with open(path, "wb") as f:
                f.write(b"a list of films\n" * 100)

        def other_database(path):
            with sqlite3.connect(path) as db:
                db.execute("CREATE TABLE films(name TEXT)")
            db.close()

        def newer(path):
            run(["--catalog", path, os.path.join(self.tree, "a")])
            with sqlite3.connect(path) as db:
                db.execute("PRAGMA user_version = 99")
            db.close()

        def catalog(path):
            run(["--catalog", path, os.path.join(self.tree, "a")])

        # (how the file is made, read-only, what a scan says, what reading it says; None: it is read)
        cases = [
            (text_file, False, b"not a catalog (not an SQLite database)", b"not a catalog (not an SQLite database)"),
            (other_database, False, b"not a catalog: an SQLite database of something else",
             b"not a catalog: an SQLite database of something else"),
            (newer, False, b"a catalog of a newer version", b"a catalog of a newer version"),
            (newer, True, b"read-only", b"a catalog of a newer version"),
            (catalog, True, b"read-only", None),
        ]
        for make, read_only, scanning, reading in cases:
            with self.subTest(make=make.__name__, read_only=read_only):
                path = self.fresh("bad.db")
                make(path)
                before = digest(path)
                env = with_shim(VELLORIN_EROFS=path) if read_only else None
                for args, words in (([self.tree], scanning), ([], reading)):
                    done = run(["--catalog", path] + args, env=env)
                    if words is None:
                        # Read as it stands: what a scan of the same files shows.
                        self.assertEqual(done.stdout, run([os.path.join(self.tree, "a")]).stdout)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        continue
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(words, done.stderr)
                    self.assertEqual(done.stdout, b"")
                self.assertEqual(digest(path), before)
                self.assertFalse(os.path.exists(path + "-wal") and os.path.getsize(path + "-wal") > 0)

    def test_a_catalog_of_an_older_schema_is_made_anew_with_a_note(self):
        folder = os.path.join(self.tree, "a")

        def first_schema(path):
            # The tables of the first schema, with a row for each file that
            # the stat key would trust and a result of another layout.
            with sqlite3.connect(path) as db:
                db.executescript(
                    "CREATE TABLE folders(id INTEGER PRIMARY KEY, path_bytes BLOB NOT NULL UNIQUE, parent INTEGER);"
                    "CREATE TABLE files(id INTEGER PRIMARY KEY, path_bytes BLOB NOT NULL UNIQUE, folder INTEGER NOT NULL,"
                    " device INTEGER NOT NULL, inode INTEGER NOT NULL, stat_size INTEGER NOT NULL,"
                    " modified_ns INTEGER NOT NULL, changed_ns INTEGER NOT NULL, trusted INTEGER NOT NULL,"
                    " scanned_ns INTEGER NOT NULL, result BLOB NOT NULL, path TEXT, video TEXT);"
                    "CREATE INDEX files_modified ON files(modified_ns);"
                    "CREATE TABLE streams(file INTEGER NOT NULL, stream INTEGER, code, PRIMARY KEY(file, stream))"
                    " WITHOUT ROWID;"
                    "PRAGMA application_id = 1447842382; PRAGMA user_version = 1;")
                db.execute("INSERT INTO folders(id, path_bytes) VALUES (1, ?)", (os.fsencode(folder),))
                for name in self.names:
                    info = os.stat(os.path.join(folder, name))
                    db.execute("INSERT INTO files(path_bytes, folder, device, inode, stat_size, modified_ns, changed_ns,"
                               " trusted, scanned_ns, result, path, video) VALUES (?, 1, ?, ?, ?, ?, ?, 1, 0, ?, ?, 'x')",
                               (os.fsencode(os.path.join(folder, name)), info.st_dev, info.st_ino, info.st_size,
                                info.st_mtime_ns, info.st_ctime_ns, b"\x01\x00\x00\x00", name))
            db.close()

        def current_marked_older(path):
            run(["--catalog", path, folder])
            self.change(path, "PRAGMA user_version = 2", "UPDATE file_rows SET result = x'00'")  # would be misread

        for make in (first_schema, current_marked_older):
            with self.subTest(make=make.__name__):
                catalog = self.fresh("older.db")
                make(catalog)
                done = run(["--catalog", catalog, folder])
                self.assertIn(b"older version", done.stderr)
                self.assertEqual(done.stdout, run([folder]).stdout)
                self.assertEqual(rows(catalog, "PRAGMA user_version"), [3])
                self.assertEqual(len(rows(catalog)), len(self.names))
                self.assertEqual(rows(catalog, "SELECT count(*) FROM sqlite_schema WHERE name = 'files_modified'"), [0])

    def test_without_a_path_a_missing_or_empty_catalog_is_said(self):
        missing = self.fresh("missing.db")
        done = run(["--catalog", missing])
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"no catalog there", done.stderr)
        self.assertFalse(os.path.exists(missing), "reading makes no catalog")
        empty = self.fresh("empty.db")
        os.makedirs(os.path.join(self.folder, "nothing"), exist_ok=True)
        run(["--catalog", empty, os.path.join(self.folder, "nothing")])
        done = run(["--catalog", empty])
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertIn(b"holds no file", done.stderr)


def read_only_runner(read_only, writable=()):
    """A runner of the program where each path of read_only is read-only: a
    read-only bind mount of it in a mount namespace of the run's own (root
    is not kept out by a file's mode). Each path of writable (in a folder of
    read_only) is bound over itself as it was, writable. Nothing where the
    system allows no such namespace."""
    # The writable ones are bound before the others are made read-only: a
    # bind takes the flags of the mount it is made from.
    script = ('for f in $1 $2; do mount --bind "$f" "$f" || exit 97; done'
              ' && for f in $1; do mount -o remount,bind,ro "$f" || exit 97; done && shift 2 && exec "$@"')

    def runner(args, **kwargs):
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.PIPE)
        return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                               " ".join(read_only), " ".join(writable)] + args, check=False, timeout=120, **kwargs)

    try:
        probe = runner(["sh", "-c", f"! touch '{read_only[0]}' 2>/dev/null"])
    except OSError:
        return None
    return runner if probe.returncode == 0 else None


class ReadOnlyFolders(Fixture):
    def catalog_in(self, name, state):
        """A folder holding a catalog of self.tree/a: none, one closed, or one whose last
        batch is still in its write-ahead log (its log and the log's index beside it)."""
        folder = self.fresh(name)
        os.makedirs(folder)
        catalog = os.path.join(folder, "videos.db")
        if state != "none":
            run(["--catalog", catalog, os.path.join(self.tree, "a")])
        if state == "logged":
            # A writer that ends without closing: its commit stays in the log.
            subprocess.run([sys.executable, "-c", "import os, sqlite3, sys\n"
                            "db = sqlite3.connect(sys.argv[1])\n"
                            "db.execute('PRAGMA wal_autocheckpoint = 0')\n"
                            "db.execute('UPDATE file_rows SET scanned_ns = scanned_ns + 1')\n"
                            "db.commit()\n"
                            "os._exit(0)", catalog], check=True)
            self.assertGreater(os.path.getsize(catalog + "-wal"), 0)
        return folder, catalog

    def listing(self, folder):
        """The files of the folder, and the bytes of all but the log's index (which readers write)."""
        return {name: None if name.endswith("-shm") else digest(os.path.join(folder, name))
                for name in os.listdir(folder)}

    def test_a_scan_that_cannot_write_beside_its_catalog_is_said_and_nothing_changed(self):
        # (the catalog's state, what is read-only, what is writable in it)
        cases = [("none", ["."], []), ("closed", ["."], []), ("closed", ["."], [""]), ("logged", ["."], []),
                 ("logged", ["."], [""]), ("logged", ["-wal"], []), ("logged", ["-shm"], [])]
        for state, read_only, writable in cases:
            with self.subTest(state=state, read_only=read_only, writable=writable):
                folder, catalog = self.catalog_in("scan-ro", state)
                path = lambda end: folder if end == "." else catalog + end
                runner = read_only_runner([path(end) for end in read_only], [path(end) for end in writable])
                if runner is None:
                    self.skipTest("no private mount namespace here (needs root and unshare)")
                before = self.listing(folder)
                done = runner([CLI, "--catalog", catalog, self.tree])
                self.assertEqual((done.stdout, done.returncode), (b"", 2), done.stderr)
                self.assertIn(b"read-only", done.stderr)
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                self.assertEqual(self.listing(folder), before)

    def test_a_catalog_whose_folder_is_not_there_or_no_folder_is_said(self):
        where = self.fresh("nowhere")
        os.makedirs(where)
        a_file = os.path.join(where, "film.avi")
        shutil.copy(os.path.join(self.samples, self.names[0]), a_file)
        for catalog, said in ((os.path.join(where, "gone", "videos.db"), b"there is no folder"),
                              (os.path.join(a_file, "videos.db"), b"is no folder"),
                              (os.path.join(a_file, "deeper", "videos.db"), b"there is no folder")):
            with self.subTest(catalog=catalog):
                done = self.scan(catalog, [where])
                self.assertEqual((done.stdout, done.returncode), (b"", 2), done.stderr)
                self.assertIn(said, done.stderr)
                self.assertNotIn(b"read-only", done.stderr)
        self.assertEqual(os.listdir(where), ["film.avi"])

    def test_a_read_only_folder_with_a_writable_log_beside_the_catalog_is_written(self):
        folder, catalog = self.catalog_in("log-rw", "logged")
        runner = read_only_runner([folder], [catalog, catalog + "-wal", catalog + "-shm"])
        if runner is None:
            self.skipTest("no private mount namespace here (needs root and unshare)")
        plain = run(["-r", self.tree])
        for env in (None, with_shim(VELLORIN_ENFILE=self.tree + "/")):
            done = runner([CLI, "--catalog", catalog, "-r", self.tree], env=env)
            self.assertEqual((done.stderr, done.returncode), (plain.stderr, plain.returncode), done.stderr.decode())
            self.assertTrue(done.stdout == plain.stdout)

    def test_without_a_path_a_catalog_in_a_read_only_folder_is_read(self):
        for state, file_writable in (("closed", False), ("closed", True), ("logged", False), ("logged", True)):
            with self.subTest(state=state, file_writable=file_writable):
                folder, catalog = self.catalog_in("read-ro", state)
                runner = read_only_runner([folder], [catalog] if file_writable else [])
                if runner is None:
                    self.skipTest("no private mount namespace here (needs root and unshare)")
                before = self.listing(folder)
                for way in ([], ["--json", "--streams"]):
                    done = runner([CLI, "--catalog", catalog] + way)
                    self.assertEqual((done.stdout, done.stderr, done.returncode),
                                     (run(way + [os.path.join(self.tree, "a")]).stdout, b"", 0))
                self.assertEqual(self.listing(folder), before)

    def test_without_a_path_a_catalog_read_as_it_stands_is_kept_from_scans_while_it_is_read(self):
        # A catalog whose folder is read-only here is read as it stands,
        # trusting that no page changes under it: no scan writes it until the
        # reader ends (its output held up in a pipe meanwhile).
        many = self.fresh("many")
        os.makedirs(many)
        for i in range(300):
            shutil.copy(os.path.join(self.samples, self.names[i % len(self.names)]), os.path.join(many, f"{i:04}.avi"))
        folder, catalog = self.catalog_in("read-during", "none")
        run(["--catalog", catalog, many])
        expected = run(["--catalog", catalog, "--json", "--streams"]).stdout
        self.assertGreater(len(expected), 1 << 17, "more than a pipe holds")
        # The reading left a log with nothing in it, and its index.
        self.assertEqual(os.path.getsize(catalog + "-wal"), 0)
        for end in ("-wal", "-shm"):
            os.remove(catalog + end)
        runner = read_only_runner([folder])
        if runner is None:
            self.skipTest("no private mount namespace here (needs root and unshare)")
        readable, writable = os.pipe()
        done = []
        reader = threading.Thread(target=lambda: done.append(
            runner([CLI, "--catalog", catalog, "--json", "--streams"], stdout=writable)))
        reader.start()
        try:
            time.sleep(0.5)
            for i in range(100, 300):
                os.remove(os.path.join(many, f"{i:04}.avi"))
            scan = self.scan(catalog, [many])
        finally:
            os.close(writable)
            with os.fdopen(readable, "rb") as pipe:
                shown = pipe.read()
            reader.join()
        self.assertEqual((scan.stdout, scan.returncode), (b"", 2), scan.stderr)
        self.assertIn(b"is reading it", scan.stderr)
        self.assertEqual((shown, done[0].stderr, done[0].returncode), (expected, b"", 0))
        self.assertEqual(len(rows(catalog)), 300)

class FromTheCatalog(Fixture):
    def test_without_a_path_every_file_comes_from_the_catalog_alone(self):
        tree = self.copy_tree("alone")
        catalog = self.fresh("alone.db")
        ways = [[], ["--json"], ["--csv", "--streams"], ["--streams", "--summary"], ["--summary=format", "--json"]]
        expected = {}
        self.scan(catalog, ["-r", tree])
        for way in ways:
            expected[tuple(way)] = run(way + ["-r", tree])
        # The collection is gone: nothing of it can be opened or looked at.
        shutil.rmtree(tree)
        for way in ways:
            with self.subTest(way=way):
                done = run(["--catalog", catalog] + way)
                want = expected[tuple(way)]
                self.assertEqual((done.stdout, done.stderr, done.returncode),
                                 (want.stdout, want.stderr, want.returncode))


class Attacks(Fixture):
    def test_a_catalog_that_is_no_regular_file_is_said_and_never_waited_on(self):
        real = self.fresh("real.db")
        run(["--catalog", real, os.path.join(self.tree, "a")])
        # (how the path is made, its kind in words)
        for make, kind in ((os.mkfifo, b"a FIFO"), (os.mkdir, b"a folder"),
                           (lambda path: os.symlink(real, path), b"a link")):
            with self.subTest(kind=kind):
                path = self.fresh("odd.db")
                make(path)
                for args in ([self.tree], []):
                    done = subprocess.run([CLI, "--catalog", path] + args, capture_output=True, timeout=20)
                    self.assertEqual((done.returncode, done.stdout), (2, b""), done.stderr)
                    self.assertIn(b"not a catalog (" + kind, done.stderr)
                self.assertEqual(sorted(n for n in os.listdir(os.path.dirname(path))
                                        if n.startswith(os.path.basename(path))), [os.path.basename(path)])

    def test_a_link_in_place_of_the_log_or_its_index_is_said_and_never_followed(self):
        folder = os.path.join(self.tree, "a")
        victim = self.fresh("victim")
        with open(victim, "wb") as f:
            f.write(b"precious\n")
        for end in ("-wal", "-shm"):
            with self.subTest(end=end):
                catalog = self.fresh("beside.db")
                run(["--catalog", catalog, folder])
                os.symlink(victim, catalog + end)
                for args in ([folder], []):
                    done = run(["--catalog", catalog] + args)
                    self.assertEqual((done.stdout, done.returncode), (b"", 2), done.stderr)
                    self.assertIn(os.path.basename(catalog + end).encode() + b" beside it is a link", done.stderr)
                    self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                self.assertEqual(digest(victim), b"precious\n")
                self.assertTrue(os.path.islink(catalog + end))
                os.remove(catalog + end)

    def test_a_file_that_became_a_folder_or_a_fifo_is_forgotten(self):
        for args in (["-r"], []):
            with self.subTest(args=args):
                tree = self.fresh("turned")
                os.makedirs(tree)
                for name in ("folder.avi", "fifo.avi", "kept.avi"):
                    shutil.copy(os.path.join(self.samples, "divx-mp3.avi"), os.path.join(tree, name))
                catalog = self.fresh("turned.db")
                self.scan(catalog, args + [tree])
                os.remove(os.path.join(tree, "folder.avi"))
                os.makedirs(os.path.join(tree, "folder.avi"))
                os.remove(os.path.join(tree, "fifo.avi"))
                os.mkfifo(os.path.join(tree, "fifo.avi"))
                self.scan(catalog, args + [tree])
                self.assertEqual(rows(catalog), [os.path.join(tree, "kept.avi")])

    def test_two_scans_started_at_once_on_a_new_catalog_both_write_it(self):
        catalog = self.fresh("two.db")
        plain = run([self.tree])
        open(catalog, "wb").close()
        # Both find the catalog new, then wait for the scan that writes it
        # (here this test), which makes its tables meanwhile.
        holder = os.open(catalog, os.O_RDONLY)
        fcntl.flock(holder, fcntl.LOCK_EX)
        scans = [subprocess.Popen([CLI, "--catalog", catalog, self.tree], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE) for _ in range(2)]
        time.sleep(0.5)
        made = self.fresh("made.db")
        run(["--catalog", made, os.path.join(self.tree, "a")])
        with open(made, "rb") as f, open(catalog, "r+b") as into:
            into.write(f.read())
        os.close(holder)
        for scan in scans:
            out, err = scan.communicate(timeout=60)
            self.assertEqual((out, err, scan.returncode), (plain.stdout, plain.stderr, plain.returncode))
        self.assertIn(os.path.join(self.tree, "divx-mp3.avi"), rows(catalog))

    def test_a_parent_reached_through_a_link_is_the_links_targets(self):
        top = self.fresh("top")
        far = self.fresh("far")
        os.makedirs(os.path.join(far, "deep"))
        os.makedirs(top)
        shutil.copy(os.path.join(self.samples, "divx-mp3.avi"), os.path.join(top, "a.avi"))
        shutil.copy(os.path.join(self.samples, "divx-mp3.avi"), os.path.join(top, "kept.avi"))
        shutil.copy(os.path.join(self.samples, "pcm-first-mjpg.avi"), os.path.join(far, "a.avi"))
        os.symlink(os.path.join(far, "deep"), os.path.join(top, "link"))
        catalog = self.fresh("link.db")
        self.scan(catalog, [top])
        # top/link/.. is far: its scan neither forgets top's files nor
        # writes far's result as top's.
        self.scan(catalog, [os.path.join(top, "link", "..")])
        self.scan(catalog, [os.path.join(top, "link", "..", "a.avi")])
        self.assertEqual(rows(catalog, "SELECT path, video FROM files ORDER BY path_bytes"),
                         [(os.path.join(far, "a.avi"), "Motion JPEG DIB"), (os.path.join(top, "a.avi"), "Open DivX;-) Codec"),
                          (os.path.join(top, "kept.avi"), "Open DivX;-) Codec")])

    def test_a_catalog_in_the_folder_it_scans_is_shown_as_a_scan_without_it_shows_it(self):
        tree = self.copy_tree("inside")
        catalog = os.path.join(tree, "videos.db")
        for way in (["--all-files"], ["--all-files", "-r", "--json"]):
            with self.subTest(way=way):
                self.scan(catalog, way + [tree])
                plain = run(way + [tree])
                again = self.scan(catalog, way + [tree])
                self.assertIn(b"videos.db", plain.stdout)
                self.assertEqual((again.stdout, again.returncode), (plain.stdout, plain.returncode))

    def test_a_write_ahead_log_this_user_cannot_read_is_said_not_taken_for_an_empty_catalog(self):
        big = self.fresh("big")
        os.makedirs(big)
        for i in range(200):
            shutil.copy(os.path.join(self.samples, self.names[i % len(self.names)]), os.path.join(big, f"{i:04}.avi"))
        catalog = self.fresh("wal.db")
        scan = subprocess.Popen([CLI, "--catalog", catalog, "-j", "1", "--reads", "1", big],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=with_shim(VELLORIN_SLOW=f"{big}/:20"))
        time.sleep(2.5)
        scan.send_signal(signal.SIGKILL)
        scan.wait()
        # Its batches are in the log; the log's index is gone and cannot be
        # made again by this reader.
        self.assertGreater(os.path.getsize(catalog + "-wal"), 0)
        os.remove(catalog + "-shm")
        done = run(["--catalog", catalog], env=with_shim(VELLORIN_EROFS=catalog))
        self.assertNotIn(b"an empty catalog", done.stderr)
        self.assertNotIn(b"holds no file", done.stderr)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"-wal", done.stderr)


    def test_a_catalog_whose_files_cannot_be_read_is_not_said_to_be_empty(self):
        catalog = self.fresh("broken.db")
        run(["--catalog", catalog, self.tree])
        # The files table's definition is damaged: no statement on it can be made.
        self.change(catalog, "PRAGMA writable_schema = ON",
                    "UPDATE sqlite_master SET sql = replace(sql, 'BLOB NOT NULL UNIQUE', 'BLOB) NOT NULL UNIQUE')"
                    " WHERE name = 'file_rows'")
        self.assert_read_fails(catalog, b"cannot read it", b"holds no file")


class Damaged(Fixture):
    def test_a_stored_result_changed_on_the_disk_is_read_again_not_shown(self):
        tree, catalog = self.scanned_copy("damaged")
        damaged = os.path.join(tree, "a", "divx-mp3.avi")
        # One byte of the codec's name in the stored result, changed with the
        # SQLite shell: the row still reads as a result, a wrong one.
        at = "instr(result, CAST('DivX' AS BLOB))"
        shell = subprocess.run(
            ["sqlite3", catalog, f"UPDATE file_rows SET result = substr(result, 1, {at} - 1) || CAST('Z' AS BLOB)"
             f" || substr(result, {at} + 1) WHERE path_bytes = CAST('{damaged}' AS BLOB); SELECT changes()"],
            capture_output=True, timeout=60)
        self.assertEqual((shell.returncode, shell.stdout), (0, b"1\n"), shell.stderr)
        # Read again: the only file opened (opens fail under the shim).
        opened, shown = self.opened(catalog, tree)
        self.assertEqual(opened, [damaged])
        self.assertNotIn(b"ZivX", shown)
        # Read for real, the right answer; its row is written anew and trusted.
        plain = run(["-r", tree])
        again = self.scan(catalog, ["-r", tree])
        self.assertEqual((again.stdout, again.returncode), (plain.stdout, plain.returncode))
        unopened = self.scan(catalog, ["-r", tree], env=with_shim(VELLORIN_ENFILE=tree))
        self.assertEqual(unopened.stdout, plain.stdout)

    def test_a_fields_array_changed_on_the_disk_is_read_again_and_written_anew(self):
        query = ("SELECT path, video_format, audio, stream, streams.code, streams.name FROM files"
                 " JOIN streams ON streams.file = files.id ORDER BY path_bytes, stream")
        # The views' answer made wrong while the array stays JSON, the array
        # cut, and one that is no array at all.
        for damage in ("replace(fields, 'MPEG-4 Visual', 'MPEG-4 Vizual')", "substr(fields, 1, length(fields) - 1)",
                       "'{}'"):
            with self.subTest(damage=damage):
                tree, catalog = self.scanned_copy("fields")
                answer = rows(catalog, query)
                damaged = os.path.join(tree, "a", "divx-mp3.avi")
                self.change(catalog, f"UPDATE file_rows SET fields = {damage} WHERE path_bytes = CAST('{damaged}' AS BLOB)")
                # Without a PATH, the row is said, not shown.
                self.assert_read_fails(catalog, b"a row it holds cannot be read", os.fsencode(damaged) + b"\n  Audio")
                # A scan reads that file again (the only file opened: opens
                # fail under the shim); the next one, for real, writes its row anew.
                opened, _ = self.opened(catalog, tree)
                self.assertEqual(opened, [damaged])
                plain = run(["-r", tree])
                again = self.scan(catalog, ["-r", tree])
                self.assertEqual((again.stdout, again.returncode), (plain.stdout, plain.returncode))
                self.assertEqual(rows(catalog, query), answer)
                self.assertEqual(self.opened(catalog, tree)[0], [])

    def test_without_a_path_a_damaged_row_is_said_not_shown(self):
        catalog = self.fresh("damaged-alone.db")
        self.scan(catalog, [self.tree])
        self.change(catalog, "UPDATE file_rows SET result = CAST(replace(CAST(result AS TEXT), 'DivX', 'DivY') AS BLOB)")
        self.assert_read_fails(catalog, b"a row it holds cannot be read", b"DivY")


class HostileNames(Fixture):
    def test_a_catalog_named_as_a_uri_is_the_file_of_that_name(self):
        where = self.fresh("uri")
        os.makedirs(where)
        folder = os.path.join(self.tree, "a")
        plain = run([folder])
        for name in ("file:videos.db", "file:other.db?mode=ro"):
            with self.subTest(name=name):
                done = run(["--catalog", name, folder], cwd=where)
                self.assertEqual((done.stdout, done.stderr, done.returncode),
                                 (plain.stdout, plain.stderr, plain.returncode))
                self.assertTrue(os.path.isfile(os.path.join(where, name)))
                self.assertEqual(len(rows(os.path.join(where, name))), len(self.names))
                alone = run(["--catalog", name], cwd=where)
                self.assertEqual((alone.stdout, alone.returncode), (plain.stdout, 0), alone.stderr)
        # Nothing of another name was made beside them.
        self.assertEqual(sorted(n for n in os.listdir(where) if not n.endswith(("-wal", "-shm"))),
                         ["file:other.db?mode=ro", "file:videos.db"])

    def test_a_catalog_whose_folder_is_reached_through_a_link_or_named_as_memory_is_that_file(self):
        where = self.fresh("linked")
        os.makedirs(os.path.join(where, "sub"))
        os.symlink(where, where + "-link")
        folder = os.path.join(self.tree, "a")
        plain = run([folder])
        # (the catalog as named, where the program runs, the file meant)
        for name, cwd, file in ((os.path.join(where + "-link", "videos.db"), None, os.path.join(where, "videos.db")),
                                (os.path.join(where + "-link", "sub", "..", "up.db"), None, os.path.join(where, "up.db")),
                                (":memory:", where, os.path.join(where, ":memory:"))):
            with self.subTest(name=name):
                for _ in range(2):  # made, then used again
                    done = run(["--catalog", name, folder], cwd=cwd)
                    self.assertEqual((done.stdout, done.stderr, done.returncode),
                                     (plain.stdout, plain.stderr, plain.returncode))
                self.assertEqual(len(rows(file)), len(self.names))
                alone = run(["--catalog", name], cwd=cwd)
                self.assertEqual((alone.stdout, alone.stderr, alone.returncode), (plain.stdout, b"", 0))

    def test_a_read_only_catalog_named_from_the_root_with_two_slashes_is_read(self):
        folder = os.path.join(self.tree, "a")
        catalog = self.fresh("slashes.db")
        run(["--catalog", catalog, folder])
        done = run(["--catalog", "/" + catalog], env=with_shim(VELLORIN_EROFS=catalog))
        self.assertEqual((done.stdout, done.returncode), (run([folder]).stdout, 0), done.stderr)

    def test_a_damaged_rows_path_is_said_on_one_line_escaped(self):
        tree = self.fresh("said")
        os.makedirs(tree)
        name = b"two\nlines \x1b[31mred.avi"
        shutil.copy(os.path.join(self.samples, "divx-mp3.avi"), os.path.join(os.fsencode(tree), name))
        catalog = self.fresh("said.db")
        self.scan(catalog, [tree])
        self.change(catalog, "UPDATE file_rows SET result = CAST(replace(CAST(result AS TEXT), 'DivX', 'DivY') AS BLOB)")
        done = run(["--catalog", catalog])
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"a row it holds cannot be read", done.stderr)
        self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
        self.assertNotIn(b"\x1b", done.stderr)


class ScarceDescriptors(Fixture):
    # The sanitizers' runtime takes descriptors of its own (a pipe to check
    # memory it reports on): under 8 it reports faults that are not there.
    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED") == "address",
                     "AddressSanitizer and UndefinedBehaviorSanitizer need descriptors of their own")
    def test_the_catalog_takes_no_descriptor_the_reading_was_given(self):
        # A first scan's batch long enough for SQLite to want more than its
        # own files; under the limit, the files are read as without it.
        many = self.fresh("many")
        os.makedirs(many)
        for i in range(1500):
            os.link(os.path.join(self.samples, self.names[i % len(self.names)]), os.path.join(many, f"{i:04}.avi"))

        def limited():
            resource.setrlimit(resource.RLIMIT_NOFILE, (8, 8))

        plain = run([many], preexec_fn=limited)
        self.assertEqual(plain.returncode, 0, plain.stderr[:300])
        catalog = self.fresh("scarce.db")
        done = run(["--catalog", catalog, many], preexec_fn=limited)
        self.assertEqual((done.stderr[:300], done.returncode), (b"", 0))
        self.assertTrue(done.stdout == plain.stdout)
        self.assertEqual(len(rows(catalog)), 1500)



class ScarceMemory(Fixture):
    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED"),
                     "a sanitizer build reserves more address space than these limits leave")
    def test_files_of_large_rows_are_remembered_in_a_small_address_space(self):
        # The largest row a head can make: INFO texts that fill it, of
        # control bytes (six bytes each in a JSON text, twice: the display
        # text, and the bytes beside it as one byte is not UTF-8). More
        # files than the window holds: the rows waiting to be written take
        # a bounded share of memory, not the window's or the queue's length
        # of the largest rows.
        with open(os.path.join(self.samples, "divx-mp3.avi"), "rb") as f:
            head = f.read()
        hdrl_end = 12 + 8 + int.from_bytes(head[16:20], "little")
        def chunk(fourcc, data):
            return fourcc + len(data).to_bytes(4, "little") + data + (b"\0" if len(data) % 2 else b"")
        each = (32768 - hdrl_end - 12 - 11 * 8 - 64) // 11
        info = chunk(b"LIST", b"INFO" + b"".join(chunk(tag, b"\xff" + b"\x01" * (each - 2) + b"\0") for tag in (
            b"INAM", b"IART", b"ICMT", b"ICOP", b"ICRD", b"IGNR", b"ISBJ", b"IKEY", b"IENG", b"ISRC", b"ISFT")))
        tagged = head[:hdrl_end] + info + head[hdrl_end:]
        tagged = tagged[:4] + (len(tagged) - 8).to_bytes(4, "little") + tagged[8:]
        tree = self.fresh("large-rows")
        os.makedirs(tree)
        with open(os.path.join(tree, "0000.avi"), "wb") as f:
            f.write(tagged)
        for i in range(1, 700):
            os.link(os.path.join(tree, "0000.avi"), os.path.join(tree, f"{i:04}.avi"))
        self.settle()
        plain = run([tree])
        for limit_mb in (48, 64, 96, 200):
            def small():
                resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
            with self.subTest(limit_mb=limit_mb):
                catalog = self.fresh(f"large-rows-{limit_mb}.db")
                done = run(["--catalog", catalog, tree], preexec_fn=small)
                self.assertEqual((done.stderr[-300:], done.returncode), (b"", 0))
                self.assertTrue(done.stdout == plain.stdout)
                self.assertEqual(len(rows(catalog)), 700)


class DamagedSchema(Fixture):
    def test_a_table_dropped_or_made_in_a_views_place_is_said_by_its_name_and_the_catalog_left_as_it_is(self):
        folder = os.path.join(self.tree, "a")
        # (what is said, how the catalog is changed): a table of its own
        # dropped, or a table or an index (names are the same in any case)
        # made where one of its views stands, which is someone's and stays.
        for said, statements in ((b"no such table: folders", ["DROP TABLE folders"]),
                                 (b"no such table: file_rows",
                                  ["DROP VIEW files", "DROP VIEW streams", "DROP TABLE file_rows"]),
                                 (b"a table named files", ["DROP VIEW files", "CREATE TABLE files(mine)"]),
                                 (b"a table named STREAMS", ["DROP VIEW streams", "CREATE TABLE STREAMS(mine)"]),
                                 (b"an index named streams",
                                  ["DROP VIEW streams", "CREATE INDEX streams ON file_rows(inode)"])):
            with self.subTest(statements=statements):
                catalog = self.fresh("dropped.db")
                run(["--catalog", catalog, folder])
                self.change(catalog, *statements)
                before = digest(catalog)
                done = run(["--catalog", catalog, folder])
                self.assertEqual((done.stdout, done.returncode), (b"", 1))
                self.assertIn(said, done.stderr)
                self.assertNotIn(b"DROP", done.stderr)
                self.assertEqual(digest(catalog), before)

    def test_views_dropped_or_changed_are_made_again_by_the_next_scan(self):
        folder = os.path.join(self.tree, "a")
        catalog = self.fresh("views.db")
        self.scan(catalog, [folder])
        views = "SELECT name, sql FROM sqlite_schema WHERE type = 'view' ORDER BY name"
        query = ("SELECT path, video_format, stream, streams.code FROM files JOIN streams ON streams.file = files.id"
                 " ORDER BY path_bytes, stream")
        sound, answer = rows(catalog, views), rows(catalog, query)
        self.assertEqual([name for name, _ in sound], ["files", "streams"])
        self.assertGreater(len(answer), len(self.names))
        for statements in (["DROP VIEW files"], ["DROP VIEW files", "DROP VIEW streams"],
                           ["DROP VIEW streams", "CREATE VIEW streams AS SELECT id AS file, 0 AS stream,"
                            " 'XVID' AS code FROM file_rows"]):
            with self.subTest(statements=statements):
                self.change(catalog, *statements)
                plain = run([folder])
                done = self.scan(catalog, [folder], env=with_shim(VELLORIN_ENFILE=folder))
                self.assertEqual((done.stdout, done.returncode), (plain.stdout, plain.returncode))
                self.assertEqual(rows(catalog, views), sound)
                self.assertEqual(rows(catalog, query), answer)


class NoThreads(Fixture):
    def test_where_no_thread_can_be_started_the_rows_are_written_all_the_same(self):
        catalog = self.fresh("threads.db")
        plain = run(["-r", "--json", self.tree])
        alone = self.scan(catalog, ["-r", "--json", self.tree], env=with_shim(VELLORIN_NO_THREADS="1"))
        self.assertEqual((alone.stdout, alone.stderr, alone.returncode), (plain.stdout, plain.stderr, plain.returncode))
        unopened = self.scan(catalog, ["-r", "--json", self.tree], env=with_shim(VELLORIN_ENFILE=self.tree))
        self.assertEqual(unopened.stdout, plain.stdout)


class Columns(Fixture):
    def test_the_views_give_each_field_as_the_json_output_gives_it(self):
        tree = self.copy_tree("columns")
        # Tags whose bytes are not UTF-8, and ones that are.
        with open(os.path.join(self.samples, "divx-mp3.avi"), "rb") as f:
            head = f.read()
        hdrl_end = 12 + 8 + int.from_bytes(head[16:20], "little")
        def chunk(fourcc, data):
            return fourcc + len(data).to_bytes(4, "little") + data + (b"\0" if len(data) % 2 else b"")
        info = chunk(b"LIST", b"INFO" + chunk(b"INAM", b"Caf\xe9 \x01\"q\\") + chunk(b"IART", "Zoë".encode()))
        tagged = head[:hdrl_end] + info + head[hdrl_end:]
        tagged = tagged[:4] + (len(tagged) - 8).to_bytes(4, "little") + tagged[8:]
        with open(os.path.join(tree, "tagged.avi"), "wb") as f:
            f.write(tagged)
        catalog = self.fresh("columns.db")
        self.scan(catalog, ["-r", tree])
        with sqlite3.connect(f"file:{catalog}?mode=ro", uri=True) as db:
            db.text_factory = bytes
            self.assertEqual(db.execute("SELECT title, title_bytes, artist, artist_bytes FROM files WHERE path_bytes = ?",
                                        (os.fsencode(os.path.join(tree, "tagged.avi")),)).fetchall(),
                             [("Caf\ufffd \x01\"q\\".encode(), b"Caf\xe9 \x01\"q\\", "Zoë".encode(), "Zoë".encode())])
            db.text_factory = str
            db.row_factory = sqlite3.Row
            files = {os.fsdecode(row["path_bytes"]): row for row in db.execute("SELECT * FROM files")}
            streams = {}
            for row in db.execute("SELECT * FROM streams ORDER BY file, stream"):
                streams.setdefault(row["file"], []).append(row)
        # Each value of the JSON output is its column's (a NUL byte ends a
        # text in its column, as the manual says).
        checked = 0
        for line in run(["-r", "--json", tree]).stdout.splitlines():
            report = json.loads(line)
            path = os.fsdecode(report["path"].encode("utf-8", "surrogateescape"))
            row = files[path]
            pairs = [(key, value, row[key]) for key, value in report.items() if key not in ("streams", "path")]
            for number, stream in enumerate(report.get("streams") or []):
                self.assertEqual(streams[row["id"]][number]["stream"], number)
                pairs += [(key, value, streams[row["id"]][number][key]) for key, value in stream.items()]
            for key, value, column in pairs:
                if isinstance(value, str):
                    # A name's display text: U+FFFD for a byte that is not UTF-8.
                    value = value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
                    if "\0" in value:
                        value = value[:value.index("\0")]
                with self.subTest(path=path, key=key):
                    if isinstance(value, float):
                        self.assertAlmostEqual(column, value)
                    else:
                        self.assertEqual(column, value)
                checked += 1
        self.assertGreater(checked, 1000)


class Manual(Fixture):
    def test_the_manuals_queries_run_as_written(self):
        with open(MANUAL) as f:
            text = f.read()
        section = text[text.index(".SH CATALOG"):]
        section = section[:section.index("\n.SH ", 1)]
        queries = [block.replace("\\-", "-").replace("\\e", "\\").strip()
                   for block in re.findall(r"^\.nf\n(.*?)^\.fi$", section, re.S | re.M)
                   if block.lstrip().startswith("sqlite3")]
        self.assertGreaterEqual(len(queries), 3)
        catalog = os.path.join(self.folder, "videos.db")
        run(["--catalog", catalog, "-r", self.tree])
        os.makedirs(os.path.join(self.folder, "home"), exist_ok=True)
        shutil.copy(catalog, os.path.join(self.folder, "home", "videos.db"))
        for query in queries:
            with self.subTest(query=query):
                done = subprocess.run(["bash", "-o", "pipefail", "-c", query], cwd=os.path.join(self.folder, "home"),
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                self.assertNotEqual(done.stdout.strip(), b"", query)


if __name__ == "__main__":
    CLI, SAMPLES, SHIM, MANUAL = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1], verbosity=2)
