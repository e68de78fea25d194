"""tools/wine_run.sh with a bare kelcli.exe: the build this machine's Wine
runs (the 32-bit product where wine32 runs, else the 64-bit build), so the
README's `tools/wine_run.sh kelcli.exe ...` works as written on either kind
of machine; a program given by its path is run as it is."""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import kelenv  # noqa: E402

BUILD_ROOT = os.environ.get("KEL_BUILD_ROOT", os.path.join(kelenv.SOURCE, "build"))


def version():
    with open(os.path.join(kelenv.SOURCE, "app", "version.h"), encoding="utf-8") as header:
        return re.search(r'KEL_VERSION_TEXT\s+"([^"]+)"', header.read()).group(1)


class WineRunTest(unittest.TestCase):
    def test_a_bare_name_is_the_build_this_wine_runs(self):
        arch_bin = os.path.join(BUILD_ROOT, "bin" if os.environ.get("KEL_TEST_ARCH") == "win32" else "win64/bin")
        cases = [
            ("bare name", "kelcli.exe"),
            ("path", os.path.join(arch_bin, "kelcli.exe")),
        ]
        for name, program in cases:
            with self.subTest(case=name):
                result = subprocess.run(["bash", os.path.join(kelenv.SOURCE, "tools", "wine_run.sh"), program,
                                         "--version"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, timeout=120,
                                        env=dict(os.environ, KEL_BUILD_ROOT=BUILD_ROOT))
                self.assertEqual((result.returncode, kelenv.cp949(result.stdout).strip()),
                                 (0, "kelcli " + version()), kelenv.cp949(result.stderr))


if __name__ == "__main__":
    unittest.main()
