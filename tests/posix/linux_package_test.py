"""The native kelcli as a user installs it: `cmake --install` into a prefix,
and the Debian package that tools/build.sh makes with CPack. Both hold the
one program, which needs only the C and C++ run-time libraries."""
import os
import re
import subprocess
import tempfile
import unittest

SOURCE = os.environ["KEL_SOURCE"]
RELEASE = os.environ["KEL_LINUX_RELEASE"]
# What the program may need of the system: the C and C++ run times.
RUNTIME_LIBRARIES = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"}
RUNTIME_PACKAGES = {"libc6", "libgcc-s1", "libstdc++6"}


def version():
    with open(os.path.join(SOURCE, "app", "version.h")) as header:
        return re.search(r'#define KEL_VERSION_TEXT "([^"]+)"', header.read()).group(1)


def run(*args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True, timeout=120,
                          text=True).stdout


class LinuxPackage(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.isfile(os.path.join(RELEASE, "bin", "kelcli")),
                        "no release build in %s: tools/build.sh makes it" % RELEASE)

    def test_install_puts_kelcli_in_the_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            run("cmake", "--install", RELEASE, "--prefix", prefix)
            program = os.path.join(prefix, "bin", "kelcli")
            self.assertTrue(os.access(program, os.X_OK))
            self.assertEqual(run(program, "--version").strip(), "kelcli " + version())
            needed = set(re.findall(r"NEEDED\s+(\S+)", run("objdump", "-p", program)))
            self.assertTrue(needed, "no libraries named: not a dynamic program?")
            self.assertLessEqual(needed, RUNTIME_LIBRARIES)

    def test_the_debian_package_holds_kelcli_and_needs_only_the_run_times(self):
        package = os.path.join(RELEASE, "kelcli_%s_amd64.deb" % version())
        self.assertTrue(os.path.isfile(package), package)
        fields = dict(line.split(": ", 1) for line in
                      run("dpkg-deb", "-f", package, "Package", "Version", "Depends").splitlines())
        self.assertEqual(fields["Package"], "kelcli")
        self.assertEqual(fields["Version"], version())
        depends = {part.split()[0] for part in fields["Depends"].split(",")}
        self.assertLessEqual(depends, RUNTIME_PACKAGES)
        files = [line.split()[-1] for line in run("dpkg-deb", "-c", package).splitlines()]
        self.assertIn("./usr/bin/kelcli", files)
        # The program alone: nothing else goes onto the user's system.
        self.assertEqual([name for name in files if not name.endswith("/")], ["./usr/bin/kelcli"])


if __name__ == "__main__":
    unittest.main()
