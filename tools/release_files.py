"""What a release of kel holds, as the zip and the MSI both ship it: the two
programs, the Korean user guide and the user README (docs/README-user.txt, not
the developers' README.md) in the form Notepad reads, the pictures the user
README names, and the release notes. One place, so that the zip and
the MSI install the same bytes.
"""
import os
import re
import sys

PROGRAMS = ("kel.exe", "kelcli.exe")
GUIDE = "사용설명서.txt"
# The user README: its source, and its name in the release.
USER_README_SOURCE = "docs/README-user.txt"
USER_README = "README.txt"
MACHINES = {0x014C: "win32", 0x8664: "win64"}
# The time given to every packed file: a fixed date, so that the bytes do
# not depend on when or where the files were built or checked out.
FILE_TIME = (2026, 1, 1, 0, 0, 0)


def version(source):
    """The version of app/version.h (KEL_VERSION_TEXT), as in the programs'
    version blocks and kelcli --version."""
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


def named_pictures(readme):
    """The pictures the user README names (docs\\NAME.png), in the order it
    names them: a release without them would name missing files."""
    names = re.findall(r"\bdocs[\\/]([\w.-]+\.png)\b", readme.decode("utf-8"))
    return ["docs/" + name for name in dict.fromkeys(names)]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def collect(bin_dir, source):
    """The release's files, name (with / inside the release folder) to bytes,
    and the machine the programs are for (win32 or win64)."""
    files = {}
    archs = set()
    for name in PROGRAMS:
        path = os.path.join(bin_dir, name)
        if not os.path.isfile(path):
            sys.exit("package: %s is missing" % path)
        files[name] = read(path)
        archs.add(pe_arch(files[name], name))
    if len(archs) != 1:
        sys.exit("package: kel.exe and kelcli.exe are built for different machines")
    files[GUIDE] = windows_text(read(os.path.join(source, "docs", GUIDE)))
    files[USER_README] = windows_text(read(os.path.join(source, USER_README_SOURCE)))
    files["CHANGES.md"] = read(os.path.join(source, "CHANGES.md"))
    for picture in named_pictures(files[USER_README]):
        if not os.path.isfile(os.path.join(source, picture)):
            sys.exit("package: %s names %s, which is missing" % (USER_README_SOURCE, picture))
        files[picture] = read(os.path.join(source, picture))
    return files, archs.pop()
