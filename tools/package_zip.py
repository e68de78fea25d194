#!/usr/bin/env python3
"""Packs kel's release zip: kel.exe, kelcli.exe, the Korean user guide, the
README and SHA256SUMS, in one folder kel-VERSION/ inside
kel-VERSION-ARCH.zip (ARCH from the programs' own PE headers: win32 for the
product, win64 for a 64-bit build of the same sources).

  package_zip.py --bin DIR --out DIR [--source DIR]

The same inputs give the same bytes: entries in a fixed order, every entry
with the same fixed time and attributes, no extra fields but the Unicode path
of a name that is not ASCII (see unicode_path_field); the version comes
from app/version.h (KEL_VERSION_TEXT), as in the programs' version blocks.
Prints the path of the zip.
"""
import argparse
import hashlib
import os
import re
import struct
import sys
import zipfile
import zlib

PROGRAMS = ("kel.exe", "kelcli.exe")
GUIDE = "사용설명서.txt"
# The time of every entry: a fixed date, so that the bytes do not depend on
# when or where the files were built.
ENTRY_TIME = (2026, 1, 1, 0, 0, 0)
MACHINES = {0x014C: "win32", 0x8664: "win64"}


def version(source):
    with open(os.path.join(source, "app", "version.h"), encoding="utf-8") as header:
        match = re.search(r'#define\s+KEL_VERSION_TEXT\s+"([^"]+)"', header.read())
    if not match:
        sys.exit("package: no KEL_VERSION_TEXT in app/version.h")
    return match.group(1)


def pe_arch(data, name):
    """win32 or win64, from the COFF header's machine field."""
    if data[:2] != b"MZ":
        sys.exit("package: %s is not a Windows program" % name)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("package: %s has no PE header" % name)
    machine = int.from_bytes(data[pe + 4:pe + 6], "little")
    if machine not in MACHINES:
        sys.exit("package: %s is for machine 0x%04X" % (name, machine))
    return MACHINES[machine]


def windows_text(data):
    """A text file as Notepad opens it on any Windows: UTF-8 with a byte order
    mark (older Notepads take text without one as the ANSI code page) and
    CRLF line ends."""
    text = data.decode("utf-8").replace("\r\n", "\n").replace("\n", "\r\n")
    return b"\xef\xbb\xbf" + text.encode("utf-8")


def unicode_path_field(name):
    """The Info-ZIP Unicode Path extra field (0x7075) of a name that is not
    ASCII, else nothing. The header carries such a name in UTF-8 with the
    language-encoding flag, which Windows and Python follow; unzip programs
    that ignore that flag (Debian's unzip takes the name as the MS-DOS code
    page) take the UTF-8 name of this field instead, which they trust while
    its CRC-32 is the one of the header's name."""
    if name.isascii():
        return b""
    encoded = name.encode("utf-8")
    body = struct.pack("<BI", 1, zlib.crc32(encoded)) + encoded   # version 1, CRC-32 of the header's name
    return struct.pack("<HH", 0x7075, len(body)) + body


def entry(name, data):
    info = zipfile.ZipInfo(name, date_time=ENTRY_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 0          # MS-DOS: no Unix owner or mode bits
    info.external_attr = 0x20       # FILE_ATTRIBUTE_ARCHIVE, as Windows' own zips have
    info.extra = unicode_path_field(name)
    return info, data


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="folder holding kel.exe and kelcli.exe")
    parser.add_argument("--out", required=True, help="folder that receives the zip")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()

    ver = version(args.source)
    files = {}
    archs = set()
    for name in PROGRAMS:
        path = os.path.join(args.bin, name)
        if not os.path.isfile(path):
            sys.exit("package: %s is missing" % path)
        with open(path, "rb") as program:
            files[name] = program.read()
        archs.add(pe_arch(files[name], name))
    if len(archs) != 1:
        sys.exit("package: kel.exe and kelcli.exe are built for different machines")
    with open(os.path.join(args.source, "docs", GUIDE), "rb") as guide:
        files[GUIDE] = windows_text(guide.read())
    with open(os.path.join(args.source, "README.md"), "rb") as readme:
        files["README.md"] = readme.read()
    # The checksums of the rest, in the form sha256sum -c reads ("*": binary).
    sums = "".join("%s *%s\n" % (hashlib.sha256(files[name]).hexdigest(), name) for name in sorted(files))
    files["SHA256SUMS"] = sums.encode("utf-8")

    folder = "kel-%s" % ver
    os.makedirs(args.out, exist_ok=True)
    target = os.path.join(args.out, "%s-%s.zip" % (folder, archs.pop()))
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in sorted(files):
            archive.writestr(*entry("%s/%s" % (folder, name), files[name]))
    os.replace(partial, target)
    print(target)


if __name__ == "__main__":
    main()
