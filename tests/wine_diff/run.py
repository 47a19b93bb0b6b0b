#!/usr/bin/env python3
"""Compares the prefix reader with what Windows programs see under Wine.

Generated cases (a table of known shapes, then seeded random ones) are written
into a Wine prefix: each case's driver and description keys into system.reg,
under Software\\VellorinDiff\\CaseN, and its caseN.ini beside them. The Windows
build of inventory_probe lists every case through the real registry and
profile calls under Wine; the native build lists the same files through the
prefix reader. The two listings must be the same, byte for byte.

    run.py NATIVE_PROBE WINDOWS_PROBE [--random N] [--rounds R] [--seed S]

It uses $WINEPREFIX when set (the server is stopped before its files are
changed, and system.reg is put back afterwards), else a prefix of its own.
Cases that differ are kept in build/wine-diff/ with both listings.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile



def wine_paths():
    """wine64 and wineserver as scripts/wine.sh names them: one place for both."""
    found = {}
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine.sh")) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            if name in ("wine64", "wineserver") and value:
                found[name] = value
    return found["wine64"], found["wineserver"]


WINE, WINESERVER = wine_paths()
KEY = "Software\\\\VellorinDiff\\\\Case{n}\\\\{leaf}"
# Where the walks look for them in a real prefix.
REAL_KEY = "Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\{leaf}"


def reg_string(text, rng=None):
    """A registry string as Wine's file holds it; non-ASCII characters as UTF-8
    or as \\x escapes, chosen at random."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch in '"\\':
            out.append("\\" + ch)
        elif code == 0:
            out.append("\\0")
        elif code < 0x20:
            out.append("\\x%x" % code)
        elif code < 0x7F:
            out.append(ch)
        elif rng is not None and code < 0x10000 and rng.random() < 0.5:
            out.append("\\x%04x" % code)
        else:
            out.append(ch)
    return "".join(out)


def hex_bytes(data, rng=None, width=25):
    items = ["%02x" % b for b in data]
    lines, line = [], []
    for item in items:
        line.append(item)
        if len(line) == width:
            lines.append(",".join(line))
            line = []
    if line:
        lines.append(",".join(line))
    return ",\\\n  ".join(lines)


class Case:
    def __init__(self, what, drivers, descriptions, ini):
        self.what = what
        self.drivers = drivers  # lines of the driver key, as text
        self.descriptions = descriptions  # lines of the description key
        self.ini = ini  # bytes of caseN.ini

    def registry_block(self, n, key=KEY):
        text = "\n[%s] 1700000000\n" % key.format(n=n, leaf="drivers32")
        text += "".join(line + "\n" for line in self.drivers)
        if self.descriptions is not None:
            text += "\n[%s] 1700000000\n" % key.format(n=n, leaf="drivers.desc")
            text += "".join(line + "\n" for line in self.descriptions)
        return text


def value(name, data):
    return '"%s"=%s' % (reg_string(name), data)


def sz(text):
    return '"%s"' % reg_string(text)


def ini_text(lines, end="\r\n"):
    return end.join(lines).encode("cp1252") + end.encode()


def table_cases():
    """The shapes that were seen to differ, and their neighbours."""
    cases = []
    filler = ["; comment number %d, long enough to matter %s" % (i, "." * 40) for i in range(30)]
    cases.append(Case("comments before the entries", [], None,
                      ini_text(["[drivers32]"] + filler + ["VIDC.LATE=late.dll", "MSACM.LATE=late.acm"])))
    cases.append(Case("two [drivers32] sections", [], None,
                      ini_text(["[drivers32]", "VIDC.A=a.dll", "[other]", "VIDC.O=o", "[Drivers32]",
                                "VIDC.B=b.dll"])))
    cases.append(Case("a UTF-8 byte-order mark", [], None,
                      b"\xef\xbb\xbf[drivers32]\r\nVIDC.BOM=bom.dll\r\nVIDC.E=caf\xc3\xa9.dll\r\n"))
    cases.append(Case("CR-only line ends", [], None, ini_text(["[drivers32]", "VIDC.A=a", "MSACM.B=b"], "\r")))
    cases.append(Case("UTF-16 files", [], None,
                      "\ufeff[drivers32]\r\nVIDC.W=w\u263a.dll\r\n".encode("utf-16-le")))
    cases.append(Case("a value name outside Latin-1",
                      [value("vidc.\u263a", sz("smile.dll")), value("vidc.\u20ac", sz("euro.dll")),
                       value("vidc.\u0100", sz("bestfit.dll")), value("vidc.A", sz("a.dll"))],
                      [value("smile.dll", sz("Smile"))], ini_text([])))
    cases.append(Case("1023 characters, then one more line", [], None,
                      ini_text(["[drivers32]", "VIDC.a=" + "x" * 1015, "VIDC.b=c"], "\n")))
    cases.append(Case("a section of 3000 characters",
                      [], None, ini_text(["[drivers32]"] + ["VIDC.E%02d=%s" % (i, "d" * 60) for i in range(45)])))
    cases.append(Case("names of 199 and more characters",
                      [value("vidc." + "n" * 194, sz("exact.dll")), value("vidc." + "n" * 200, sz("long.dll")),
                       value("msacm." + "m" * 250, sz("longer.acm")), value("vidc." + "x" * 16378, sz("max.dll")),
                       value("vidc." + "y" * 16379, sz("over.dll"))], None, b""))
    cases.append(Case("the same name twice, in two cases",
                      [value("vidc.dup", sz("first.dll")), value("VIDC.DUP", sz("second.dll")),
                       value("vidc.bad", sz("good.dll")), '"vidc.bad"=nonsense'], None, b""))
    cases.append(Case("data of every type",
                      [value("vidc.hex", "hex:62,69,6e,\\\n  2e,64,6c,6c"), value("vidc.dword", "dword:00000041"),
                       value("vidc.multi", 'str(7):"one.dll\\0two.dll\\0"'),
                       value("vidc.expand", 'str(2):"%SystemRoot%\\\\x.dll"'),
                       value("vidc.wide", "hex(2):77,00,69,00,64,00,65,00,00,00"),
                       value("vidc.odd", "hex(1):41,00,42"), value("vidc.items", "hex:1,2,0x41"),
                       value("vidc.big", "hex:123,4"), value("vidc.type", "hex(0):41,42"),
                       value("msacm.long", sz("x" * 300 + ".acm"))],
                      [value("bin.dll", sz("Binary")), value("ONE.DLL", sz("Multi"))], b""))
    cases.append(Case("no description key",
                      [value("vidc.a", sz("a.dll")), "@=" + sz("default.dll")], None, ini_text(["[drivers32]"])))
    return cases


# ---- random cases ---------------------------------------------------------

NAME_PREFIXES = ["vidc.", "msacm.", "VIDC.", "MSACM.", "Vidc.", "vidc", "msacm", "msac", "vid", "", "x.vidc."]
ALPHABET = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" "._-~!#$%&()+,;=@[]^`{}' "
            "\u00e9\u00ff\u00c9\u00df\u0100\u0152\u20ac\u263a\u00a0\u0081\u2026\u00b5\U0001d11e")


def random_text(rng, low, high, alphabet=ALPHABET):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


def random_data(rng, files):
    kind = rng.random()
    file = rng.choice(files)
    if kind < 0.45:
        return sz(file)
    if kind < 0.52:
        return 'str(2):"%s"' % reg_string(file, rng)
    if kind < 0.58:
        return 'str(7):"%s\\0%s\\0"' % (reg_string(file, rng), reg_string(random_text(rng, 0, 5), rng))
    if kind < 0.68:
        units = (file + ("\0" if rng.random() < 0.7 else "")).encode("utf-16-le")
        if rng.random() < 0.15:
            units = units[:-1]
        return "hex(%x):%s" % (rng.choice([1, 2, 7, 3, 0]), hex_bytes(units, rng, rng.randint(3, 30)))
    if kind < 0.76:
        raw = file.encode("utf-8", "surrogatepass") + (b"\0" if rng.random() < 0.5 else b"")
        return "hex:" + hex_bytes(raw, rng, rng.randint(3, 30))
    if kind < 0.8:
        return "dword:%08x" % rng.getrandbits(32)
    if kind < 0.84:
        return sz("")
    return rng.choice(['nonsense', 'str(3):"x"', '"unterminated', "hex:123,4", "hex(1:41", "dword:",
                       "hex:41,,42", 'str:"plain.dll"', "hex: 41"])


def random_case(rng, index):
    files = [random_text(rng, 1, 10, "abcdefgh0123456789ABCDEF\u00e9") + rng.choice([".dll", ".acm", ".DLL", ""])
             for _ in range(4)]
    drivers, names = [], []
    for _ in range(rng.randint(0, 14)):
        if names and rng.random() < 0.1:
            name = rng.choice(names)
            name = "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in name)
        elif rng.random() < 0.04:
            name = rng.choice(NAME_PREFIXES) + "n" * rng.randint(190, 210)
        else:
            name = rng.choice(NAME_PREFIXES) + random_text(rng, 0, 10)
        names.append(name)
        line = '"%s"%s%s' % (reg_string(name, rng), rng.choice(["=", " = ", "="]), random_data(rng, files))
        if rng.random() < 0.05:
            line = "@=" + random_data(rng, files)
        if rng.random() < 0.05:
            line = "  " + line
        drivers.append(line)
    descriptions = None
    if rng.random() < 0.8:
        descriptions = []
        for file in files:
            if rng.random() < 0.7:
                shown = "".join(c.upper() if rng.random() < 0.3 else c for c in file)
                descriptions.append('"%s"=%s' % (reg_string(shown, rng), sz(random_text(rng, 0, 20))))
    return Case("random case %d" % index, drivers, descriptions, random_ini(rng))


def random_ini(rng):
    if rng.random() < 0.08:
        return b""
    lines = []
    if rng.random() < 0.3:
        lines += ["[boot]", "shell=explorer.exe"]
    sections = rng.choice([1, 1, 1, 2])
    for _ in range(sections):
        lines.append(rng.choice(["[drivers32]", "[Drivers32]", "[ drivers32 ]", "[DRIVERS32] junk",
                                 "[drivers32", "[drivers]"]))
        count = rng.randint(0, 12) if rng.random() < 0.85 else rng.randint(30, 70)
        for _ in range(count):
            r = rng.random()
            key = rng.choice(["VIDC.", "MSACM.", "vidc.", "Vidc.", "VIDC", "MSACM", "VID", ""]) + random_text(rng, 0, 8)
            val = random_text(rng, 0, 12) if rng.random() < 0.9 else random_text(rng, 90, 140)
            if r < 0.6:
                lines.append(key + "=" + val)
            elif r < 0.7:
                lines.append(rng.choice(["", " ", "\t", "\x1a"]) + key + rng.choice([" = ", "\t=", "= "]) + val + " ")
            elif r < 0.76:
                lines.append(";" + key + "=" + val)
            elif r < 0.82:
                lines.append(key)
            elif r < 0.86:
                lines.append("=" + val)
            elif r < 0.9:
                lines.append("")
            else:
                lines.append(key + "=" + val + "=" + random_text(rng, 0, 4))
        if rng.random() < 0.2:
            lines += ["[other]", "VIDC.OTHER=o"]
    end = rng.choice(["\r\n", "\n", "\r", "\r\n"])
    text = end.join(lines) + (end if rng.random() < 0.8 else "")
    encoding = rng.random()
    if encoding < 0.1:
        return b"\xef\xbb\xbf" + text.encode("utf-8", "surrogatepass") + (b"\xe2" if rng.random() < 0.2 else b"")
    if encoding < 0.15:
        return ("\ufeff" + text).encode("utf-16-le", "surrogatepass")
    if encoding < 0.18:
        return ("\ufeff" + text).encode("utf-16-be", "surrogatepass")
    return text.encode("cp1252", "replace") + (b"\x00VIDC.NUL=n" if rng.random() < 0.03 else b"")


# ---- running both sides ---------------------------------------------------

def run(command, env):
    done = subprocess.run(command, env=env, capture_output=True, timeout=600, check=False)
    if done.returncode != 0:
        sys.exit("%s ended with %d:\n%s" % (command[0], done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout.replace(b"\r\n", b"\n").decode("ascii")


def split_cases(listing):
    cases, current = [], None
    for line in listing.splitlines():
        if line.startswith("case "):
            current = []
            cases.append(current)
        elif current is not None:
            current.append(line)
    return ["\n".join(lines) for lines in cases]


def stop_server(env):
    subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, check=False)
    subprocess.run([WINESERVER, "-w"], env=env, capture_output=True, check=False)


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("native")
    parser.add_argument("windows")
    parser.add_argument("--random", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--seed", type=int, default=20261216)
    parser.add_argument("--keep", default="build/wine-diff")
    parser.add_argument("--seeds", help="write the table cases and a few random ones as fuzz seeds here, and stop")
    return parser.parse_args()


def write_seeds(folder, seed):
    """The table cases and a few random ones, as seeds for the prefix fuzzer."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(seed)
    for n, case in enumerate(table_cases() + [random_case(rng, i) for i in range(20)]):
        with open(os.path.join(folder, "case%d" % n), "wb") as f:
            f.write(case.registry_block(n, REAL_KEY).encode("utf-8", "surrogatepass") + b"\0\xff" + case.ini)


def round_cases(seed, round_number, per_round):
    """The cases of one round: the table's in the first, then random ones."""
    rng = random.Random(seed + round_number)
    return (table_cases() if round_number == 0 else []) + [
        random_case(rng, round_number * per_round + i) for i in range(per_round)]


def run_round(cases, env, windows_program, native_program, original, folder):
    """Both listings of every case: Wine's calls (the Windows program) and the
    reader (the native program) over the same registry and files."""
    system_reg = os.path.join(env["WINEPREFIX"], "system.reg")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    registry = original + b"".join(
        case.registry_block(n).encode("utf-8", "surrogatepass") for n, case in enumerate(cases))
    for n, case in enumerate(cases):
        with open(os.path.join(folder, "case%d.ini" % n), "wb") as f:
            f.write(case.ini)
    # The server reads system.reg when it starts: write it while none runs.
    stop_server(env)
    with open(system_reg, "wb") as f:
        f.write(registry)
    copy = os.path.join(folder, "system.reg")
    with open(copy, "wb") as f:
        f.write(registry)
    windows = split_cases(run([WINE, windows_program, str(len(cases)), "C:\\vellorin-diff"], env))
    stop_server(env)
    native = split_cases(run([native_program, str(len(cases)), folder, copy], env))
    if len(windows) != len(cases) or len(native) != len(cases):
        sys.exit("expected %d cases, Wine listed %d and the reader %d" % (len(cases), len(windows), len(native)))
    return windows, native


def keep_difference(keep, case, n, windows, native):
    """What a differing case was and what each side listed, kept for a look."""
    os.makedirs(keep, exist_ok=True)
    with open(os.path.join(keep, "registry.txt"), "w", encoding="utf-8", errors="surrogatepass") as f:
        f.write(case.registry_block(n))
    with open(os.path.join(keep, "case.ini"), "wb") as f:
        f.write(case.ini)
    with open(os.path.join(keep, "wine.txt"), "w") as f:
        f.write(windows + "\n")
    with open(os.path.join(keep, "reader.txt"), "w") as f:
        f.write(native + "\n")


def main():
    args = parse_args()
    if args.seeds:
        write_seeds(args.seeds, args.seed)
        return

    env = dict(os.environ, WINEDEBUG="-all")
    own_prefix = None
    if not env.get("WINEPREFIX"):
        own_prefix = tempfile.mkdtemp(prefix="vellorin-diff.")
        env["WINEPREFIX"] = own_prefix
        subprocess.run([WINE, "wineboot", "-i"], env=env, capture_output=True, check=True, timeout=600)
    system_reg = os.path.join(env["WINEPREFIX"], "system.reg")
    folder = os.path.join(env["WINEPREFIX"], "drive_c", "vellorin-diff")
    stop_server(env)
    with open(system_reg, "rb") as f:
        original = f.read()

    failures = 0
    total = 0
    shutil.rmtree(args.keep, ignore_errors=True)
    try:
        per_round = (args.random + args.rounds - 1) // args.rounds
        for round_number in range(args.rounds):
            cases = round_cases(args.seed, round_number, per_round)
            windows, native = run_round(cases, env, args.windows, args.native, original, folder)
            for n, case in enumerate(cases):
                total += 1
                if windows[n] == native[n]:
                    continue
                failures += 1
                keep = os.path.join(args.keep, "round%d-case%d" % (round_number, n))
                keep_difference(keep, case, n, windows[n], native[n])
                if failures <= 5:
                    print("DIFFERS: %s (kept in %s)\n--- Wine\n%s\n--- reader\n%s" % (case.what, keep, windows[n],
                                                                                       native[n]))
    finally:
        stop_server(env)
        with open(system_reg, "wb") as f:
            f.write(original)
        shutil.rmtree(folder, ignore_errors=True)
        if own_prefix:
            shutil.rmtree(own_prefix, ignore_errors=True)
    # Same listings pass, different ones fail.
    print("wine-diff: %d passed, %d failed" % (total - failures, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
