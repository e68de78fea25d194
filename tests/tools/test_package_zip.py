"""The release zip's file names (tools/package_zip.py) as both kinds of
unzip read them: those that follow the zip's UTF-8 flag (Windows, Python)
and Debian's unzip, which ignores that flag and takes the name from the
Unicode path field. Stand-in programs with a PE header take the place of the
built ones, so no Wine and no build are needed."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

SOURCE = os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "package_zip.py")
GUIDE = "사용설명서.txt"


def stand_in_program(name):
    """The least a Windows program's header holds that the packer reads: MZ,
    the PE offset, the signature and the i386 machine."""
    data = bytearray(0x100)
    data[0:2] = b"MZ"
    data[0x3C:0x40] = struct.pack("<I", 0x80)
    data[0x80:0x86] = b"PE\0\0" + struct.pack("<H", 0x014C)
    return bytes(data) + name.encode()


def unicode_path(extra):
    """(CRC-32, UTF-8 name) of the 0x7075 field in an extra block, or None."""
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        if tag == 0x7075:
            version, crc = struct.unpack("<BI", extra[4:9])
            return version, crc, extra[9:4 + size]
        extra = extra[4 + size:]
    return None


class PackageZipNamesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="kel-zipnames-")
        self.addCleanup(shutil.rmtree, self.scratch)
        bin_dir = os.path.join(self.scratch, "bin")
        os.makedirs(bin_dir)
        for name in ("kel.exe", "kelcli.exe"):
            with open(os.path.join(bin_dir, name), "wb") as program:
                program.write(stand_in_program(name))
        result = subprocess.run([sys.executable, TOOL, "--bin", bin_dir, "--out", os.path.join(self.scratch, "dist"),
                                 "--source", SOURCE], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.zip_path = result.stdout.strip().splitlines()[-1]
        with zipfile.ZipFile(self.zip_path) as archive:
            self.entries = {info.filename: (info, archive.read(info)) for info in archive.infolist()}

    def test_every_name_survives_debian_unzip_and_the_utf8_flag(self):
        self.assertTrue(any(name.endswith("/" + GUIDE) for name in self.entries), sorted(self.entries))
        target = os.path.join(self.scratch, "unzipped")
        result = subprocess.run(["unzip", "-q", "-d", target, self.zip_path], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=120, env=dict(os.environ, LANG="C.UTF-8"))
        self.assertEqual(result.returncode, 0, result.stdout)
        found = sorted(os.path.relpath(os.path.join(folder, name), target)
                       for folder, _, names in os.walk(target)
                       for name in names)
        self.assertEqual(found, sorted(self.entries))
        for name, (info, data) in sorted(self.entries.items()):
            with self.subTest(name=name):
                with open(os.path.join(target, name), "rb") as unpacked:
                    self.assertEqual(unpacked.read(), data)
                # The header's name: UTF-8 with the flag where it is not ASCII.
                self.assertEqual(bool(info.flag_bits & 0x800), not name.isascii())

    def test_a_name_that_is_not_ascii_carries_its_unicode_path(self):
        for name, (info, _) in sorted(self.entries.items()):
            with self.subTest(name=name):
                field = unicode_path(info.extra)
                if name.isascii():
                    self.assertIsNone(field, "an ASCII name needs no Unicode path")
                    continue
                self.assertEqual(field, (1, zlib.crc32(name.encode("utf-8")), name.encode("utf-8")))


if __name__ == "__main__":
    unittest.main()
