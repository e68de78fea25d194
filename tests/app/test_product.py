"""The shipped programs: 32-bit Windows executables in the product build's
bin/ that need no DLL beside them (only Windows' own), whatever machine the
tests themselves run on."""
import os
import subprocess
import unittest

BUILD_ROOT = os.environ.get("KEL_BUILD_ROOT", "build")
# bcrypt.dll: kelcli's run ids from the system's random source; setupapi.dll:
# where a station's port is on the machine (both Windows' own since Vista
# and 2000; kel builds for Windows 7).
SYSTEM_DLLS = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll",
               "msvcrt.dll", "ole32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll"}


def pe_facts(path):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=True).stdout.decode()
    dlls = {line.split("DLL Name:")[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
    return dump, dlls


class ProductTest(unittest.TestCase):
    def test_programs_are_32_bit_and_import_only_system_dlls(self):
        for name in ("kel.exe", "kelcli.exe"):
            path = os.path.join(BUILD_ROOT, "bin", name)
            with self.subTest(program=name):
                self.assertTrue(os.path.isfile(path), "%s was not built" % path)
                dump, dlls = pe_facts(path)
                self.assertIn("file format pei-i386", dump)
                self.assertTrue(dlls, "no imports read from %s" % name)
                self.assertLessEqual(dlls, SYSTEM_DLLS, "imports beyond Windows' own: %s" % (dlls - SYSTEM_DLLS))


if __name__ == "__main__":
    unittest.main()
