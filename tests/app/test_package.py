"""The release zip (tools/package.sh): what it holds, that it is the same
bytes when made twice from the same sources, and that the programs unpacked
from it run under Wine: kelcli --version, and a download into the virtual
device.

The product is 32-bit; where this machine cannot run wine32, the programs
that are run come from a zip made the same way of the 64-bit build of the
same sources (the test tree's bin/)."""
import hashlib
import os
import re
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import kelenv  # noqa: E402

BUILD_ROOT = os.environ.get("KEL_BUILD_ROOT", os.path.join(kelenv.SOURCE, "build"))
GUIDE = "사용설명서.txt"
PICTURES = ["docs/download-progress.png", "docs/download-success.png",
            "docs/main-dialog.png", "docs/remembered-dialog.png"]
CONTENTS = ["CHANGES.md", "README.txt", "SHA256SUMS"] + PICTURES + ["kel.exe", "kelcli.exe", GUIDE]


def source_version():
    with open(os.path.join(kelenv.SOURCE, "app", "version.h"), encoding="utf-8") as header:
        return re.search(r'KEL_VERSION_TEXT\s+"([^"]+)"', header.read()).group(1)


def package(out, bin_dir=None):
    """Runs tools/package.sh; returns the path of the zip it printed."""
    return packages(out, bin_dir)[".zip"]


def packages(out, bin_dir=None, env=None):
    """Runs tools/package.sh (without a signing key unless env gives one);
    returns the paths it printed by their ending (.zip, .msi) and "output",
    all it said."""
    args = ["bash", os.path.join(kelenv.SOURCE, "tools", "package.sh"), "--out", out]
    if bin_dir:
        args += ["--bin", bin_dir]
    base = {name: value for name, value in os.environ.items() if not name.startswith("KEL_SIGN_")}
    env = dict(base, KEL_BUILD_DIR=BUILD_ROOT, **(env or {}))
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=900)
    output = result.stdout.decode("utf-8", "replace")
    if result.returncode != 0:
        raise AssertionError("package.sh failed:\n" + output)
    printed = {os.path.splitext(line)[1]: line for line in output.splitlines() if line.startswith(out)}
    printed["output"] = output
    return printed


def read(path):
    with open(path, "rb") as f:
        return f.read()


def version_block(program):
    """The version of a program's version block: the fixed part's file and
    product versions and the FileVersion and ProductVersion strings."""
    fixed = program.find(b"\xbd\x04\xef\xfe")
    if fixed < 0:
        raise AssertionError("no version block")
    words = [int.from_bytes(program[fixed + 8 + 4 * i:fixed + 12 + 4 * i], "little") for i in range(4)]
    numbers = lambda high, low: "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)
    found = {"file": numbers(words[0], words[1]), "product": numbers(words[2], words[3])}
    for key in ("FileVersion", "ProductVersion"):
        start = program.find(key.encode("utf-16-le") + b"\0\0", fixed)
        value = (start + 2 * len(key) + 2 + 3) & ~3   # the value starts on a 32-bit boundary
        end = value
        while program[end:end + 2] != b"\0\0":
            end += 2
        found[key] = program[value:end].decode("utf-16-le")
    return found


def release_notes_versions():
    """The versions CHANGES.md has a section for, in its order, with their dates."""
    with open(os.path.join(kelenv.SOURCE, "CHANGES.md"), encoding="utf-8") as notes:
        return re.findall(r"^## \[([0-9.]+)\] - (\d{4}-\d{2}-\d{2})$", notes.read(), re.M)


def padded(image):
    return image + b"\x1a" * (-len(image) % 1024)


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.version = source_version()
        self.folder = "kel-%s/" % self.version

    def test_the_product_zip_holds_the_release_and_is_the_same_twice(self):
        made = packages(os.path.join(self.scratch.path, "one"))
        first = made[".zip"]
        # Without a key the release is unsigned and says so, once.
        said = [line for line in made["output"].splitlines() if "not signed" in line]
        self.assertEqual(said, ["package: the release is not signed (KEL_SIGN_PFX is not set)"])
        second = package(os.path.join(self.scratch.path, "two"))
        self.assertEqual(os.path.basename(first), "kel-%s-win32.zip" % self.version)
        self.assertEqual(read(first), read(second), "two packs of the same sources differ")

        with zipfile.ZipFile(first) as archive:
            names = archive.namelist()
            self.assertEqual(names, [self.folder + name for name in CONTENTS])
            files = {name[len(self.folder):]: archive.read(name) for name in names}
        # The shipped programs themselves, the 32-bit product build's.
        for program in ("kel.exe", "kelcli.exe"):
            self.assertEqual(files[program], read(os.path.join(BUILD_ROOT, "bin", program)), program)
        for name in ["CHANGES.md"] + PICTURES:
            self.assertEqual(files[name], read(os.path.join(kelenv.SOURCE, name)), name)
        # The guide and the user README as Notepad reads them on any Windows.
        for name in (GUIDE, "README.txt"):
            text = files[name]
            self.assertTrue(text.startswith(b"\xef\xbb\xbf"), "%s has no UTF-8 byte order mark" % name)
            self.assertNotIn(b"\n", text.replace(b"\r\n", b""), "a line of %s does not end in CRLF" % name)
            self.assertIn("kelcli", text.decode("utf-8"), name)
        # The user README is the user's, not the developers' README.md: it
        # tells where the guide is and names every picture the release holds,
        # and no build step, tool or Markdown picture.
        readme = files["README.txt"].decode("utf-8-sig")
        self.assertEqual(readme.replace("\r\n", "\n"),
                         read(os.path.join(kelenv.SOURCE, "docs", "README-user.txt")).decode("utf-8"))
        self.assertIn(GUIDE, readme)
        named = re.findall(r"\bdocs\\([\w.-]+\.png)", readme)
        self.assertEqual(sorted(set("docs/" + name for name in named)), PICTURES)
        for developers in ("tools/", "build/", "bash ", "cmake", "apt-get", "wine", "![", "linux", "test.sh"):
            self.assertNotIn(developers, readme.lower(), "the user README holds developers' text")
        sums = files["SHA256SUMS"].decode("utf-8").splitlines()
        self.assertEqual(sums, ["%s *%s" % (hashlib.sha256(files[name]).hexdigest(), name)
                                for name in sorted(files) if name != "SHA256SUMS"])

    def test_the_release_notes_open_with_the_programs_version(self):
        sections = release_notes_versions()
        self.assertTrue(sections, "CHANGES.md has no section '## [VERSION] - DATE'")
        self.assertEqual(sections[0][0], self.version, "the newest section is not app/version.h's version")
        order = [tuple(int(n) for n in version.split(".")) for version, _ in sections]
        self.assertEqual(order, sorted(order, reverse=True), "CHANGES.md is not newest first")
        self.assertEqual(len(set(order)), len(order), "a version has two sections")
        # kel's version block, in the shipped product and in the test build.
        for program in (os.path.join(BUILD_ROOT, "bin", "kel.exe"), kelenv.exe("kel.exe")):
            self.assertEqual(version_block(read(program)),
                             {"file": self.version, "product": self.version,
                              "FileVersion": self.version, "ProductVersion": self.version}, program)
        said = kelenv.run(kelenv.exe("kelcli.exe"), "--version")
        self.assertEqual((said.returncode, kelenv.cp949(said.stdout).strip()), (0, "kelcli " + self.version))

    def test_unpacked_programs_run(self):
        if os.environ.get("KEL_TEST_ARCH", "win32") == "win32":
            zip_path = package(os.path.join(self.scratch.path, "dist"))
        else:
            zip_path = package(os.path.join(self.scratch.path, "dist"), bin_dir=kelenv.BIN)
        unpacked = os.path.join(self.scratch.path, "unpacked")
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(unpacked)
        kelcli = os.path.join(unpacked, self.folder, "kelcli.exe")

        version = kelenv.run(kelcli, "--version")
        self.assertEqual((version.returncode, kelenv.cp949(version.stdout).strip()),
                         (0, "kelcli %s" % self.version))

        image = bytes((i * 7 + (i >> 10)) & 0xFF for i in range(5000))
        path = self.scratch.file("image.bin", image)
        with kelenv.Device({"role": "xmodem"}) as device:
            run = kelenv.run(kelcli, "--speed", "57600", device.com, kelenv.windows_path(path), timeout=180)
            state = device.state()
        self.assertEqual(run.returncode, 0, kelenv.cp949(run.stdout + run.stderr))
        self.assertEqual(state["phase"], "done")
        self.assertEqual(state["sha256"], hashlib.sha256(padded(image)).hexdigest())


if __name__ == "__main__":
    unittest.main()
