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
CONTENTS = ["README.md", "SHA256SUMS", "kel.exe", "kelcli.exe", GUIDE]


def source_version():
    with open(os.path.join(kelenv.SOURCE, "app", "version.h"), encoding="utf-8") as header:
        return re.search(r'KEL_VERSION_TEXT\s+"([^"]+)"', header.read()).group(1)


def package(out, bin_dir=None):
    """Runs tools/package.sh; returns the path of the zip it printed."""
    args = ["bash", os.path.join(kelenv.SOURCE, "tools", "package.sh"), "--out", out]
    if bin_dir:
        args += ["--bin", bin_dir]
    env = dict(os.environ, KEL_BUILD_DIR=BUILD_ROOT)
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=900)
    output = result.stdout.decode("utf-8", "replace")
    if result.returncode != 0:
        raise AssertionError("package.sh failed:\n" + output)
    return output.strip().splitlines()[-1]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def padded(image):
    return image + b"\x1a" * (-len(image) % 1024)


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.version = source_version()
        self.folder = "kel-%s/" % self.version

    def test_the_product_zip_holds_the_release_and_is_the_same_twice(self):
        first = package(os.path.join(self.scratch.path, "one"))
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
        self.assertEqual(files["README.md"], read(os.path.join(kelenv.SOURCE, "README.md")))
        guide = files[GUIDE]
        self.assertTrue(guide.startswith(b"\xef\xbb\xbf"), "the guide has no UTF-8 byte order mark")
        self.assertNotIn(b"\n", guide.replace(b"\r\n", b""), "a line of the guide does not end in CRLF")
        self.assertIn("kelcli", guide.decode("utf-8"))
        sums = files["SHA256SUMS"].decode("utf-8").splitlines()
        self.assertEqual(sums, ["%s *%s" % (hashlib.sha256(files[name]).hexdigest(), name)
                                for name in sorted(files) if name != "SHA256SUMS"])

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
