#!/usr/bin/env python3
"""What a Windows program tells of itself: the version resource that a
file's properties show (the version, the product, the program's own file
name) and the manifest Windows reads before the program runs (the systems it
supports, run as the user who starts it; a program with windows also scales
them itself, per monitor, and draws its controls in the system's style).

    image_resources_check.py VERSION IMAGE...
"""
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from pe_image import GUI_SUBSYSTEM, RT_MANIFEST, RT_VERSION, Image, check_each  # noqa: E402

# The systems the programs support, from Windows 7 on (Windows 11 shares 10's).
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"


def version_blocks(data, start=0, end=None):
    """The blocks of a VS_VERSIONINFO tree at one level: (key, value bytes,
    where its children start, where it ends)."""
    end = len(data) if end is None else end
    align = lambda at: (at + 3) & ~3  # noqa: E731
    at = start
    while at + 6 <= end:
        length, value_length, text = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = align(key_end + 2)
        value = data[value_at:value_at + value_length * (2 if text else 1)]
        yield key, value, align(value_at + len(value)), at + length
        at = align(at + length)


def version_info(data):
    """(file version numbers, {name: text}) of a version resource."""
    (key, fixed, children, end), = version_blocks(data)
    if key != "VS_VERSION_INFO":
        raise ValueError(f"a version resource keyed {key!r}")
    signature, _, high, low = struct.unpack_from("<IIII", fixed)
    if signature != 0xFEEF04BD:
        raise ValueError("no fixed file information")
    numbers = (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)
    texts = {}
    for key, _, tables_at, tables_end in version_blocks(data, children, end):
        if key != "StringFileInfo":
            continue
        for _, _, strings_at, strings_end in version_blocks(data, tables_at, tables_end):
            for name, value, _, _ in version_blocks(data, strings_at, strings_end):
                texts[name] = value.decode("utf-16-le").rstrip("\0")
    return numbers, texts


def check(path, version):
    image = Image(path)
    resources = image.resources()
    problems = []
    wanted = tuple(int(n) for n in version.split(".")) + (0,)
    name = os.path.basename(path)

    if (RT_VERSION, 1) not in resources:
        problems.append("has no version resource")
    else:
        numbers, texts = version_info(resources[(RT_VERSION, 1)])
        if numbers != wanted:
            problems.append(f"file version {numbers}, not {wanted}")
        expected = {
            "FileVersion": ".".join(map(str, wanted)),
            "ProductName": "Vellorin",
            "OriginalFilename": name,
        }
        for key, text in expected.items():
            if texts.get(key) != text:
                problems.append(f"version resource {key} {texts.get(key)!r}, not {text!r}")
        for key in ("FileDescription", "ProductVersion", "CompanyName"):
            if not texts.get(key):
                problems.append(f"version resource has no {key}")

    if (RT_MANIFEST, 1) not in resources:
        problems.append("has no manifest")
        return problems
    manifest = ElementTree.fromstring(resources[(RT_MANIFEST, 1)])
    identity = manifest.find(ASM_V1 + "assemblyIdentity")
    if identity is None or identity.get("version") != ".".join(map(str, wanted)):
        problems.append("the manifest's identity does not carry the version")
    declared = {e.get("Id", "").lower() for e in manifest.iter(COMPATIBILITY + "supportedOS")}
    for guid, system in SUPPORTED_OS.items():
        if guid not in declared:
            problems.append(f"the manifest does not declare {system} supported")
    levels = [e.get("level") for e in manifest.iter() if e.tag.endswith("requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append(f"the manifest asks to run as {levels}, not as the user who starts it")
    if image.subsystem == GUI_SUBSYSTEM:
        settings = {e.tag.rsplit("}", 1)[-1]: (e.text or "").strip()
                    for e in manifest.iter() if e.tag.startswith("{http://schemas.microsoft.com/SMI/")}
        if settings.get("dpiAwareness", "").split(",")[0].strip() != "PerMonitorV2":
            problems.append("the manifest does not say the windows scale per monitor (PerMonitorV2)")
        if settings.get("dpiAware") != "true/pm":
            problems.append("the manifest gives systems before Windows 10 no per-monitor scaling (dpiAware)")
        controls = [e for e in manifest.iter(ASM_V1 + "assemblyIdentity")
                    if e.get("name") == "Microsoft.Windows.Common-Controls" and e.get("version", "").startswith("6.")]
        if not controls:
            problems.append("the manifest does not ask for the common controls of version 6")
    return problems


def main(version, paths):
    check_each(paths, lambda path: (check(path, version), f"version {version}, manifest of the supported systems"))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
