"""A Windows image (PE file) as the loader reads it: its subsystem, its data
directories, the bytes at a relative virtual address, and its resources."""
import struct
import sys

GUI_SUBSYSTEM = 2
RT_VERSION, RT_MANIFEST = 16, 24


class Image:
    def __init__(self, path):
        self.data = data = open(path, "rb").read()
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        sections = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        self.wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        self._directories = optional + (112 if self.wide else 96)
        table = optional + optional_size
        self._spans = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(sections)]

    def offset(self, rva):
        """Where the byte at a relative virtual address lies in the file."""
        for virtual_size, address, raw_size, raw in self._spans:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def directory(self, index):
        """The (RVA, size) of a data directory; RVA 0 when there is none."""
        return struct.unpack_from("<II", self.data, self._directories + 8 * index)

    def resources(self):
        """{(type, name): bytes} of the resources named by numbers, the first
        language of each."""
        root_rva = self.directory(2)[0]
        if root_rva == 0:
            return {}
        root = self.offset(root_rva)

        def entries(at):
            named, numbered = struct.unpack_from("<HH", self.data, at + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                yield name, target

        found = {}
        for kind, types in entries(root):
            for name, names in entries(root + (types & 0x7FFFFFFF)):
                if kind & 0x80000000 or name & 0x80000000 or not names & 0x80000000:
                    continue
                language = next(entries(root + (names & 0x7FFFFFFF)))[1]
                rva, size = struct.unpack_from("<II", self.data, root + language)
                at = self.offset(rva)
                found[(kind, name)] = self.data[at:at + size]
        return found


def check_each(paths, check):
    """check(path) gives (problems, what holds when there are none) for an
    image: prints a line for each problem, or one for an image without any,
    and exits with 1 when any image had a problem."""
    failed = False
    for path in paths:
        problems, holds = check(path)
        for problem in problems:
            print(f"FAIL {path}: {problem}")
            failed = True
        if not problems:
            print(f"ok   {path}: {holds}")
    sys.exit(1 if failed else 0)
