#!/usr/bin/env python3
"""vellorin-cli as a process, where the world pushes back: output that cannot
be written, a reader that leaves or does not keep up, threads, memory and
open files that cannot be had, opens and reads that fail, a stack too small
for a deep recursion, a missing home.

    cli_process_test.py VELLORIN_CLI VELLORIN_SAMPLES FAILING_CALLS_LIBRARY
"""
import fcntl
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CLI = None
SAMPLES = None
SHIM = None  # a library that makes chosen calls fail (tests/support/failing_calls.cpp)

# Every way of reading: one file at a time first, then reads in flight with
# one or more analysing at once (the ways of tests/reading_ways_test.py).
PLAIN = ["-j", "1", "--reads", "1"]
WAYS = [["-j", "1", "--reads", "2"], [], ["-j", "2", "--reads", "64"], ["-j", "4", "--reads", "256"]]


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([CLI] + args, check=False, timeout=120, **kwargs)


def with_shim(**settings):
    """The environment that preloads the failing calls with these settings."""
    env = dict(os.environ, LD_PRELOAD=SHIM, **settings)
    # A sanitizer's runtime wants to come first; the shim needs nothing of it.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def drop_cached_pages(root):
    """Drops the tree's pages from the page cache, so that reads wait on the device."""
    for folder, _, names in os.walk(root):
        for name in names:
            fd = os.open(os.path.join(folder, name), os.O_RDONLY)
            try:
                os.fsync(fd)
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vellorin-process-")
        os.chmod(cls.folder, 0o755)  # readable by the unprivileged user below
        cls.samples = os.path.join(cls.folder, "samples")
        os.mkdir(cls.samples)
        subprocess.run([SAMPLES, cls.samples], check=True, stdout=subprocess.DEVNULL)
        cls.avi = os.path.join(cls.samples, "divx-mp3.avi")
        with open(cls.avi, "rb") as f:
            head = f.read()
        # A tree of many files, so that the output is far larger than a pipe holds.
        cls.tree = os.path.join(cls.folder, "tree")
        for d in range(20):
            sub = os.path.join(cls.tree, f"d{d:02}")
            os.makedirs(sub)
            for n in range(200):
                with open(os.path.join(sub, f"f{n:03}.avi"), "wb") as f:
                    f.write(head)
        # A Wine prefix with one driver of each kind.
        cls.prefix = os.path.join(cls.folder, "prefix")
        os.makedirs(os.path.join(cls.prefix, "drive_c", "windows"))
        with open(os.path.join(cls.prefix, "system.reg"), "w") as f:
            f.write('WINE REGISTRY Version 2\n\n'
                    '[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32] 1\n'
                    '"msacm.a"="a.acm"\n"vidc.b"="b.dll"\n')
        with open(os.path.join(cls.prefix, "drive_c", "windows", "system.ini"), "w") as f:
            f.write("[drivers32]\nVIDC.C=c.dll\n")

    @classmethod
    def tearDownClass(cls):
        # rm, as the deep tree is deeper than shutil's recursion goes.
        subprocess.run(["rm", "-rf", cls.folder], check=True)


class FailedWrites(Fixture):
    def commands(self):
        return {
            "a file": [self.avi],
            "json": ["--json", self.avi],
            "a scan with a summary": ["-r", "--summary", self.tree],
            "--installed": ["--installed"],
            "--help": ["--help"],
            "--version": ["--version"],
        }

    def test_a_full_disk_ends_with_status_4_and_the_reason(self):
        env = dict(os.environ, WINEPREFIX=self.prefix)
        for what, args in self.commands().items():
            with self.subTest(what), open("/dev/full", "wb") as full:
                done = run(args, stdout=full, env=env)
                self.assertEqual(done.returncode, 4)
                self.assertEqual(done.stderr, b"vellorin-cli: standard output: No space left on device\n")

    def test_a_closed_standard_output_ends_with_status_4(self):
        env = dict(os.environ, WINEPREFIX=self.prefix)
        for what, args in self.commands().items():
            with self.subTest(what):
                done = subprocess.run(["sh", "-c", 'exec "$@" >&-', "sh", CLI] + args, env=env,
                                      stderr=subprocess.PIPE, check=False, timeout=60)
                self.assertEqual(done.returncode, 4)
                self.assertEqual(done.stderr, b"vellorin-cli: standard output: Bad file descriptor\n")

    def test_a_note_that_cannot_be_written_is_not_success(self):
        folder = os.path.join(self.folder, "with-fifo")
        os.makedirs(folder, exist_ok=True)
        fifo = os.path.join(folder, "pipe.avi")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        with open("/dev/full", "wb") as full:
            done = run([folder], stderr=full)
        self.assertEqual(done.returncode, 4)

    def test_a_reader_that_leaves_ends_the_scan(self):
        for ignored in (True, False):
            with self.subTest(sigpipe_ignored=ignored):
                def setup():
                    signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignored else signal.SIG_DFL)
                scan = subprocess.Popen([CLI, "-r", self.tree], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=setup)
                scan.stdout.readline()
                scan.stdout.close()
                err = scan.stderr.read()
                scan.stderr.close()
                status = scan.wait(timeout=60)
                if ignored:
                    self.assertEqual(status, 4)
                    self.assertEqual(err, b"vellorin-cli: standard output: Broken pipe\n")
                else:
                    self.assertEqual(status, -signal.SIGPIPE)

    def test_a_non_blocking_pipe_is_waited_on_and_gets_every_byte(self):
        whole = run(["-r", "--json", self.tree]).stdout
        self.assertGreater(len(whole), 4 * 65536)
        reading, writing = os.pipe()
        flags = fcntl.fcntl(writing, fcntl.F_GETFL)
        fcntl.fcntl(writing, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        scan = subprocess.Popen([CLI, "-r", "--json", self.tree], stdout=writing, stderr=subprocess.PIPE)
        os.close(writing)
        time.sleep(0.5)  # the pipe fills and stays full for a while
        got = b""
        while True:
            chunk = os.read(reading, 65536)
            if not chunk:
                break
            got += chunk
        os.close(reading)
        err = scan.stderr.read()
        scan.stderr.close()
        self.assertEqual(scan.wait(timeout=60), 0, err)
        self.assertEqual(got, whole)


SANITIZED = "a sanitizer build reserves more address space and threads than these limits leave"


class ScarceResources(Fixture):
    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED"), SANITIZED)
    def test_threads_that_cannot_start_leave_the_output_of_one_thread(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run as another user with a process limit")
        expected = run(["-j", "1", "-r", self.tree])
        self.assertEqual(expected.returncode, 0)
        # The program where that user can reach it, wherever the checkout is.
        program = os.path.join(self.folder, "vellorin-cli")
        shutil.copy(CLI, program)

        def one_process():
            # The limit counts the user's processes and threads: none more may start.
            os.setgid(65534)
            os.setgroups([])
            os.setuid(65534)
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
        for args in (["-j", "16", self.avi], ["-j", "16", "-r", self.tree]):
            with self.subTest(args=args):
                done = subprocess.run([program] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      preexec_fn=one_process, check=False, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                if len(args) > 2 and args[2] == "-r":
                    self.assertEqual(done.stdout, expected.stdout)

    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED") == "address",
                     "AddressSanitizer and UndefinedBehaviorSanitizer need descriptors of their own")
    def test_few_descriptors_leave_the_output_of_one_file_after_another(self):
        # The run plans its reading threads within the descriptors left: at
        # each limit, cold, every way gives what one file after another gives
        # without a limit, says nothing on stderr, and ends. At 3 standard
        # input is closed, so that one is free beside standard output and error.
        expected = run(PLAIN + ["-r", self.tree])
        self.assertEqual(expected.returncode, 0)
        # ThreadSanitizer needs a descriptor of its own: with only one free it waits for ever.
        for limit in (3, 4, 5, 8) if os.environ.get("VELLORIN_SANITIZED") != "thread" else (4, 5, 8):
            def few():
                if limit == 3:
                    os.close(0)
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
            for way in [PLAIN] + WAYS:
                with self.subTest(limit=limit, way=way):
                    drop_cached_pages(self.tree)
                    done = run(way + ["-r", self.tree], stdin=subprocess.DEVNULL, preexec_fn=few)
                    self.assertEqual(done.stderr, b"")
                    self.assertEqual(done.returncode, 0)
                    self.assertEqual(done.stdout, expected.stdout)

    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED") == "address",
                     "AddressSanitizer and UndefinedBehaviorSanitizer need descriptors of their own")
    def test_descriptors_left_open_by_the_parent_are_not_free(self):
        # Descriptors a parent leaves open, under the limit and past it, are
        # counted as taken: the run plans within those left, gives what one
        # file after another gives, and says nothing on stderr; the highest
        # limit this system lets the test set is as good as none.
        expected = run(PLAIN + ["-r", self.tree])
        self.assertEqual(expected.returncode, 0)
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        for limit, held in ((8, (5, 6)), (8, (3, 5, 7, 30)), (12, (3, 4, 6, 8, 9, 11, 500)),
                            (hard, (3, 700, 1000))):
            if max(held) >= soft:
                continue
            null = os.open(os.devnull, os.O_RDONLY)
            try:
                for fd in held:
                    os.dup2(null, fd, inheritable=True)

                def few():
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                for way in [PLAIN] + WAYS:
                    with self.subTest(limit=limit, held=held, way=way):
                        done = run(way + ["-r", self.tree], stdin=subprocess.DEVNULL, pass_fds=held,
                                   preexec_fn=few)
                        self.assertEqual(done.stderr, b"")
                        self.assertEqual(done.returncode, 0)
                        self.assertEqual(done.stdout, expected.stdout)
            finally:
                for fd in set(held) | {null}:
                    os.close(fd)

    def test_a_full_table_of_open_files_is_each_files_reason_not_a_wait(self):
        # The system's table is full (another program holds it): each such
        # file is a failure of its own, said on stderr, whatever the way.
        env = with_shim(VELLORIN_ENFILE="/f1")
        plain = run(PLAIN + ["-r", self.tree], env=env)
        self.assertEqual(plain.returncode, 1)
        lines = plain.stderr.decode().splitlines()
        self.assertEqual(len(lines), 20 * 100)  # f100 to f199 in each of 20 folders
        self.assertTrue(all(line.endswith(": Too many open files in system") for line in lines), lines[:3])
        self.assertEqual(plain.stdout.count(b"Can't open file..."), 2000)
        for way in WAYS:
            with self.subTest(way=way):
                drop_cached_pages(self.tree)
                done = run(way + ["-r", self.tree], env=env)
                self.assertEqual(done.returncode, plain.returncode)
                self.assertEqual(done.stderr, plain.stderr)
                self.assertEqual(done.stdout, plain.stdout)

    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED"), SANITIZED)
    def test_a_small_address_space_leaves_the_output_of_one_thread(self):
        # Reading threads are planned within the address space left: wherever
        # one thread succeeds, every way succeeds with the same output.
        for limit_mb in (16, 20, 24, 32, 48, 64, 96, 200, 400):
            def small():
                resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
            plain = run(PLAIN + ["-r", self.tree], preexec_fn=small)
            if plain.returncode != 0:
                continue
            for way in WAYS + [["-j", "8", "--reads", "256"]]:
                with self.subTest(limit_mb=limit_mb, way=way):
                    done = run(way + ["-r", self.tree], preexec_fn=small)
                    self.assertEqual(done.returncode, 0, done.stderr[-300:])
                    self.assertEqual(done.stdout, plain.stdout)

    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED"), SANITIZED)
    def test_long_names_take_no_more_memory_with_many_threads(self):
        # Names of 64 KiB (none can be opened, each open slow as on a share),
        # more of them than the window holds: what one thread needs is all
        # that any way needs.
        names = os.path.join(self.folder, "long-names.txt")
        with open(names, "w") as f:
            for n in range(600):
                f.write(f"{n:04}" + "a" * 65532 + "\n")
        for limit_mb in (48, 96):
            def small():
                resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
            plain = run(PLAIN + ["--files-from", names], preexec_fn=small)
            self.assertEqual(plain.returncode, 1)
            self.assertEqual(plain.stderr.count(b": File name too long\n"), 600)
            for way in (["-j", "8", "--reads", "256"], ["--json", "-j", "8", "--reads", "256"]):
                with self.subTest(limit_mb=limit_mb, way=way):
                    expected = plain if "--json" not in way else run(PLAIN + way[:1] + ["--files-from", names],
                                                                    preexec_fn=small)
                    done = run(way + ["--files-from", names], preexec_fn=small,
                               env=with_shim(VELLORIN_SLOW_OPEN="aaaa:20"))
                    self.assertEqual(done.returncode, expected.returncode, done.stderr[-300:])
                    self.assertEqual(done.stderr, expected.stderr)
                    self.assertEqual(done.stdout, expected.stdout)

    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED"), SANITIZED)
    def test_a_large_listing_after_many_threads_leaves_the_output_of_one_thread(self):
        # A folder of files read by many threads, then one whose listing
        # takes most of what is left: the threads give their stacks back to
        # the listing. Where even one thread runs out, what was finished is
        # written before the run ends.
        root = os.path.join(self.folder, "then-a-large-listing")
        few, many = os.path.join(root, "a"), os.path.join(root, "b")
        os.makedirs(few)
        os.makedirs(many)
        for n in range(400):
            shutil.copy(self.avi, os.path.join(few, f"f{n:03}.avi"))
        for n in range(150_000):
            os.close(os.open(os.path.join(many, f"{n:06}" + "n" * 240 + ".avi"), os.O_CREAT | os.O_WRONLY, 0o644))
        said_out_of_memory = False
        try:
            for limit_mb in (40, 56, 64, 104, 128, 159):
                def small():
                    resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
                plain = run(PLAIN + ["-r", few, many], preexec_fn=small)
                if b"out of memory" in plain.stderr:
                    said_out_of_memory = True
                    self.assertEqual(plain.stdout.count(b"  Video Codec"), 400, plain.stderr[-300:])
                with self.subTest(limit_mb=limit_mb):
                    drop_cached_pages(few)
                    done = run(["-j", "8", "--reads", "256", "-r", few, many], preexec_fn=small)
                    self.assertEqual(done.returncode, plain.returncode, done.stderr[-300:])
                    self.assertEqual(done.stderr, plain.stderr)
                    self.assertEqual(done.stdout, plain.stdout)
        finally:
            shutil.rmtree(root)
        self.assertTrue(said_out_of_memory, "no limit was small enough to see memory run out")

    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED"), SANITIZED)
    def test_a_small_address_space_gives_a_result_or_a_clear_error(self):
        # A registry file of distinct value names under the drivers key.
        prefix = os.path.join(self.folder, "big-prefix")
        os.makedirs(os.path.join(prefix, "drive_c", "windows"), exist_ok=True)
        with open(os.path.join(prefix, "system.reg"), "w") as f:
            f.write('WINE REGISTRY Version 2\n\n'
                    '[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32] 1\n')
            for n in range(1_500_000):
                f.write(f'"msacm.{n:07}"=""\n')
        env = dict(os.environ, WINEPREFIX=prefix)
        for limit_mb in (24, 48, 96, 400):
            with self.subTest(limit_mb=limit_mb):
                def small():
                    resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
                done = run(["--installed"], env=env, preexec_fn=small)
                self.assertIn(done.returncode, (0, 1), done.stderr[-300:])
                if done.returncode == 1:
                    self.assertEqual(done.stderr, b"vellorin-cli: out of memory\n")
                else:
                    self.assertEqual(done.stdout, b"Audio :\nVideo :\n")

    @unittest.skipIf(os.environ.get("VELLORIN_SANITIZED"), SANITIZED)
    def test_a_small_stack_is_room_enough_for_every_command(self):
        def small_stack():
            resource.setrlimit(resource.RLIMIT_STACK, (200 << 10, 200 << 10))
        for args in (["--version"], ["--help"], ["--installed"], [self.avi], ["-j", "1", "-r", self.tree]):
            with self.subTest(args=args):
                done = run(args, preexec_fn=small_stack, env=dict(os.environ, WINEPREFIX=self.prefix))
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertNotEqual(done.stdout, b"")

    def test_a_tree_deeper_than_a_recursion_could_go_on_a_small_stack(self):
        root = os.path.join(self.folder, "deep")
        path = root
        os.mkdir(root)
        for _ in range(1500):
            path = os.path.join(path, "d")
            os.mkdir(path)
        shutil.copy(self.avi, os.path.join(path, "x.avi"))

        def small_stack():
            # Room for one analysis, not for a frame per folder level.
            resource.setrlimit(resource.RLIMIT_STACK, (256 << 10, 256 << 10))
        done = run(["-r", "-j", "1", root], preexec_fn=small_stack)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().splitlines()[0], os.path.join(path, "x.avi"))



class ReadAhead(Fixture):
    def calls(self, args, **settings):
        """The advice and reads of files, in order, in a run of args with these settings: (path, what) pairs."""
        log = os.path.join(self.folder, "advice.log")
        if os.path.exists(log):
            os.remove(log)
        done = run(args, env=with_shim(VELLORIN_ADVICE=log, **settings))
        self.assertEqual(done.returncode, 0, done.stderr)
        if not os.path.exists(log):
            return []
        with open(log) as f:
            return [tuple(line.rsplit(" ", 1)) for line in f.read().splitlines()]

    def advised(self, args, **settings):
        """The files told not to read ahead, in a run of args with these settings."""
        return {path for path, what in self.calls(args, **settings) if what == str(os.POSIX_FADV_RANDOM)}

    def test_every_read_that_waits_tells_the_system_not_to_read_ahead(self):
        # Reads that wait on the device, whether the file system can say so
        # before the read (the no-wait read) or only by its time (a share):
        # each file whose read waited is advised, and of the files read from
        # memory only the first after it on each thread.
        folder = os.path.join(self.tree, "d03")
        names = sorted(os.path.join(folder, n) for n in os.listdir(folder))
        for way, threads in ((PLAIN, 1), (["-j", "2", "--reads", "8"], 8)):
            for tells in (True, False):
                settings = {} if tells else {"VELLORIN_NO_NOWAIT": "1"}
                with self.subTest(way=way, tells=tells, cold="all"):
                    self.assertEqual(self.advised(way + [folder], VELLORIN_SLOW="/d03/:2", **settings), set(names))
                # A warm folder with one cold file, early in the order: the
                # files read after it from memory are not advised, but for
                # the first that follows it.
                with self.subTest(way=way, tells=tells, cold="one"):
                    cold = names[1]
                    advised = self.advised(way + [folder], VELLORIN_SLOW=cold + ":2", **settings)
                    self.assertIn(cold, advised)
                    if tells and threads == 1:
                        self.assertEqual(advised, {cold, names[2]})
                    else:
                        # Each thread may take one file after the cold one
                        # advised; timed, a read from memory on a busy machine
                        # may take as long as one that waited, now and then.
                        self.assertLessEqual(len(advised), 1 + threads + (0 if tells else 2), advised)
        # Warm reads of a file system that can tell are not advised.
        self.assertEqual(self.advised(PLAIN + [folder]), set())

    def test_once_reads_wait_a_file_is_advised_before_its_first_read(self):
        # The read that must not wait starts a read-ahead of its own when the
        # bytes are not in memory: the advice after it comes too late. Once
        # a read has waited, each file is advised before it is read; only
        # the files whose reads were under way by then are not.
        folder = os.path.join(self.tree, "d04")
        names = sorted(os.path.join(folder, n) for n in os.listdir(folder))
        for way, threads in ((PLAIN, 1), (["-j", "2", "--reads", "8"], 8)):
            with self.subTest(way=way):
                calls = self.calls(way + [folder], VELLORIN_SLOW="/d04/:2")
                advised, late = set(), set()
                for path, what in calls:
                    if what == str(os.POSIX_FADV_RANDOM):
                        advised.add(path)
                    elif what == "nowait" and path not in advised:
                        late.add(path)
                self.assertEqual(advised, set(names))
                # The run's first read comes before any read has waited: with
                # threads, it need not be the first file's.
                first = next(path for path, what in calls if what == "nowait")
                self.assertIn(first, late)
                self.assertLessEqual(len(late), threads + 1)

    def test_a_file_that_ends_within_the_head_is_read_at_once(self):
        # The JSON looks at every chunk that starts within the head, so a
        # file that ends within it is read to its end: in one read, as a
        # file of the text's first block is; a longer file whose headers end
        # early, in one read too.
        folder = os.path.join(self.folder, "ends")
        os.makedirs(folder, exist_ok=True)
        with open(self.avi, "rb") as f:
            whole = f.read()
        files = {}
        for size in (4000, 16384, 20000, 32767, 32768, 40000):
            path = os.path.join(folder, f"{size}.avi")
            pad = size - len(whole) - 8
            with open(path, "wb") as f:
                f.write(whole + b"JUNK" + pad.to_bytes(4, "little") + bytes(pad))
            files[path] = size
        for args in (["--json"], []):
            with self.subTest(args=args):
                calls = self.calls(PLAIN + args + [folder])
                for path, size in files.items():
                    reads = [what for p, what in calls if p == path and what in ("read", "nowait")]
                    self.assertEqual(len(reads), 1, (size, reads))


class DeepTree(Fixture):
    def test_a_tree_deeper_than_a_path_can_name_is_walked_whole(self):
        # Folders whose paths run far past what the system takes in one
        # path, with files on the way down, a link back up and one to the
        # top: every file is read, each folder once, whatever the way, and
        # within few descriptors.
        root = os.path.join(self.folder, "deeper")
        os.mkdir(root)
        with open(self.avi, "rb") as f:
            head = f.read()
        expected_files = []
        fd = os.open(root, os.O_DIRECTORY)
        path = root
        try:
            for level in range(70):
                name = f"{level:03}" + "d" * 200
                os.mkdir(name, dir_fd=fd)
                deeper = os.open(name, os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = deeper
                path = os.path.join(path, name)
                if level % 23 == 22:
                    file_fd = os.open("x.avi", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd)
                    os.write(file_fd, head)
                    os.close(file_fd)
                    expected_files.append(os.path.join(path, "x.avi"))
            for n in range(12):
                file_fd = os.open(f"y{n:02}.avi", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd)
                os.write(file_fd, head)
                os.close(file_fd)
                expected_files.append(os.path.join(path, f"y{n:02}.avi"))
            os.symlink("..", "up", dir_fd=fd)
            os.symlink(root, "top", dir_fd=fd)
        finally:
            os.close(fd)
        self.assertGreater(len(path), 3 * 4096)
        plain = run(PLAIN + ["-r", root])
        self.assertEqual(plain.returncode, 0, plain.stderr[-500:])
        shown = [line for line in plain.stdout.decode().splitlines() if not line.startswith(" ")]
        # A folder comes before x.avi beside it; the deepest files first.
        self.assertEqual(shown, expected_files[-12:] + expected_files[-13::-1])
        self.assertEqual(plain.stderr.count(b"skipped: a folder already scanned"), 2, plain.stderr[-500:])
        # AddressSanitizer's runtime opens descriptors of its own while the
        # threads start: the few-descriptor cases are for the other builds.
        limits = (None, 5, 6, 8) if os.environ.get("VELLORIN_SANITIZED") != "address" else (None,)
        for way in WAYS:
            for limit in limits:
                with self.subTest(way=way, limit=limit):
                    def few():
                        if limit:
                            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                    # Slow reads of the deepest files, as on a share: every thread holds one at once.
                    done = run(way + ["-r", root], preexec_fn=few, env=with_shim(VELLORIN_SLOW="/y:30"))
                    self.assertEqual((done.returncode, done.stderr), (plain.returncode, plain.stderr))
                    self.assertEqual(done.stdout, plain.stdout)

    def test_a_long_path_with_runs_of_separators_names_the_same_folder(self):
        # A path too long for one call is cut at a separator; wherever a run
        # of separators falls, or one that ends the path, it names what the
        # same path with single separators names (and never the root).
        limit = os.pathconf("/", "PC_PATH_MAX")
        root = os.path.join(self.folder, "slashes")
        os.mkdir(root)
        with open(self.avi, "rb") as f:
            head = f.read()
        name = "s" * 99
        fd = os.open(root, os.O_DIRECTORY)
        clean = root
        try:
            while len(clean) < limit + 200:
                os.mkdir(name, dir_fd=fd)
                deeper = os.open(name, os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = deeper
                clean += "/" + name
                file_fd = os.open("x.avi", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd)
                os.write(file_fd, head)
                os.close(file_fd)
        finally:
            os.close(fd)

        cut = clean.rindex("/", 0, limit - 1)  # the last separator before the point where it is cut
        shortened = clean[:clean.rindex("/", 0, limit - 100)]
        cases = {
            "a run across the cut": clean[:cut] + "/" * (limit + 1 - cut) + clean[cut:],
            "a run that starts at the cut": clean[:cut] + "/" * (limit - cut) + clean[cut:],
            "a run that ends the path at the limit": shortened + "/" * (limit - len(shortened)),
            "a run that ends the path past the limit": shortened + "/" * (limit + 3 - len(shortened)),
        }
        for what, folder in cases.items():
            single = re.sub("/+", "/", folder).rstrip("/")
            expected = run(PLAIN + [single])
            self.assertEqual((expected.returncode, expected.stderr), (0, b""))
            file = folder + ("" if folder.endswith("/") else "/") + "x.avi"
            expected = expected.stdout.replace((single + "/x.avi").encode(), file.encode())
            for way in (PLAIN, WAYS[2]):
                for named in (folder, file):
                    with self.subTest(what, way=way, named="folder" if named == folder else "file"):
                        done = run(way + [named])
                        self.assertEqual((done.returncode, done.stderr), (0, b""))
                        self.assertEqual(done.stdout, expected)


class WinePrefix(Fixture):
    def test_no_home_and_no_wineprefix_is_an_error_not_the_current_folder(self):
        # A prefix in the current folder that must not be read.
        here = os.path.join(self.folder, "here")
        os.makedirs(here, exist_ok=True)
        if not os.path.exists(os.path.join(here, ".wine")):
            shutil.copytree(self.prefix, os.path.join(here, ".wine"))
        base = {k: v for k, v in os.environ.items() if k not in ("HOME", "WINEPREFIX")}
        for what, env in {"HOME unset": base, "HOME empty": dict(base, HOME=""),
                          "HOME relative": dict(base, HOME="."), "WINEPREFIX empty": dict(base, WINEPREFIX="")}.items():
            with self.subTest(what):
                done = run(["--installed"], env=env, cwd=here)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"")
                self.assertIn(b"no Wine prefix", done.stderr)


class Arguments(Fixture):
    def test_a_named_fifo_is_refused_without_being_opened(self):
        # Opening a FIFO would let its writer go on: a named path that is no
        # regular file is turned away by its type alone.
        fifo = os.path.join(self.folder, "named.avi")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'exec 3>"$1"; echo opened', "sh", fifo], stdout=subprocess.PIPE)
        try:
            done = run([fifo, self.avi])
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr, f"vellorin-cli: {fifo}: not a regular file (a FIFO)\n".encode())
            self.assertTrue(done.stdout.startswith(f"{fifo}\n  Can't open file...\n".encode()), done.stdout)
            time.sleep(0.2)
            self.assertIsNone(writer.poll(), "the FIFO was opened")
        finally:
            writer.kill()
            writer.wait()

    def test_a_list_whose_read_fails_gives_no_name_the_failure_cut(self):
        # The read that fails comes where a name has given only its start,
        # which names a file of its own: that start is no name of the list.
        avi = self.avi.encode()
        block = 64 * 1024  # what one read of the list takes
        before = block - len(avi)
        count = before // (len(avi) + 1) - 1
        padding = before - count * (len(avi) + 1)  # one more name, led by extra slashes
        names = (avi + b"\n") * count + b"/" * (padding - len(avi) - 1) + avi + b"\n"
        listed = os.path.join(self.folder, "cut-list.txt")
        with open(listed, "wb") as f:
            f.write(names + avi + b".bak\n" + (avi + b"\n") * 10)
        done = run(["--files-from", listed], env=with_shim(VELLORIN_EIO=f"cut-list:{block}"))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr,
                         f"vellorin-cli: {listed}: cannot read the whole list of names: Input/output error\n".encode())
        self.assertEqual(done.stdout.count(b"Video Codec"), count + 1)

    def test_a_list_that_is_also_the_output_is_refused(self):
        # Results added to the list being read would be read back as names,
        # whose results are added again: the file would grow till the disk
        # is full. Standard input as the list, too.
        listed = os.path.join(self.folder, "own-list.txt")
        names = (self.avi.encode() + b"\n") * 30000  # more than a block of output
        for how in ("file", "standard input"):
            with self.subTest(how):
                with open(listed, "wb") as f:
                    f.write(names)
                with open(listed, "ab") as out, open(listed, "rb") as given:
                    args = ["--files-from", listed if how == "file" else "-"]
                    done = subprocess.run([CLI] + args, stdin=given, stdout=out, stderr=subprocess.PIPE,
                                          timeout=20, check=False)
                shown = listed if how == "file" else "-"
                self.assertEqual(done.stderr, f"vellorin-cli: {shown}: cannot read the list of names:"
                                              f" it is the output file\n".encode())
                self.assertEqual(done.returncode, 1)
                self.assertEqual(os.path.getsize(listed), len(names))

    def test_output_is_written_in_whole_lines(self):
        log = os.path.join(self.folder, "writes.log")
        for args in (["-r", "--json", self.tree], ["-r", "--streams", self.tree]):
            with self.subTest(args=args):
                if os.path.exists(log):
                    os.remove(log)
                done = run(args, env=with_shim(VELLORIN_WRITES=log))
                self.assertEqual(done.returncode, 0)
                with open(log) as f:
                    writes = f.read().splitlines()
                self.assertGreater(len(writes), 4)
                self.assertEqual([w for w in writes if not w.endswith(" line")], [])
                self.assertEqual(sum(int(w.split()[0]) for w in writes), len(done.stdout))


if __name__ == "__main__":
    CLI, SAMPLES, SHIM = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
