#!/usr/bin/env python3
"""Packs kel's release zip: the release's files (tools/release_files.py:
kel.exe, kelcli.exe, the Korean user guide, the user README.txt with the
pictures it names, the release notes) and SHA256SUMS, in one folder kel-VERSION/ inside
kel-VERSION-ARCH.zip (ARCH from the programs' own PE headers: win32 for the
product, win64 for a 64-bit build of the same sources).

  package_zip.py --bin DIR --out DIR [--source DIR]

The same inputs give the same bytes: entries in a fixed order, every entry
with the same fixed time and attributes, no extra fields but the Unicode path
of a name that is not ASCII (see unicode_path_field). The programs are
taken as they are in DIR (signed, when the release is signed), and
SHA256SUMS lists them so. Prints the path of the zip.
"""
import argparse
import hashlib
import os
import struct
import zipfile
import zlib

import release_files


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
    info = zipfile.ZipInfo(name, date_time=release_files.FILE_TIME)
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

    ver = release_files.version(args.source)
    files, arch = release_files.collect(args.bin, args.source)
    # The checksums of the rest, in the form sha256sum -c reads ("*": binary).
    sums = "".join("%s *%s\n" % (hashlib.sha256(files[name]).hexdigest(), name) for name in sorted(files))
    files["SHA256SUMS"] = sums.encode("utf-8")

    folder = "kel-%s" % ver
    os.makedirs(args.out, exist_ok=True)
    target = os.path.join(args.out, "%s-%s.zip" % (folder, arch))
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in sorted(files):
            archive.writestr(*entry("%s/%s" % (folder, name), files[name]))
    os.replace(partial, target)
    print(target)


if __name__ == "__main__":
    main()
