"""The native kelcli as a user installs it: `cmake --install` into a prefix,
and the Debian package that tools/build.sh makes with CPack. Both hold the
one program, which needs only the C and C++ run-time libraries, with its
manual pages, copyright file and changelog. lintian finds nothing wrong with
the package, and the same commit packs to the same bytes."""
import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ["KEL_SOURCE"]
RELEASE = os.environ["KEL_LINUX_RELEASE"]
# What the program may need of the system: the C and C++ run times.
RUNTIME_LIBRARIES = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"}
RUNTIME_PACKAGES = {"libc6", "libgcc-s1", "libstdc++6"}


def version():
    with open(os.path.join(SOURCE, "app", "version.h")) as header:
        return re.search(r'#define KEL_VERSION_TEXT "([^"]+)"', header.read()).group(1)


# Everything the package puts onto the user's system.
PACKAGE_FILES = ["./usr/bin/kelcli", "./usr/share/doc/kelcli/changelog.gz", "./usr/share/doc/kelcli/copyright",
                 "./usr/share/man/ko/man1/kelcli.1.gz", "./usr/share/man/man1/kelcli.1.gz"]


def run(*args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True, timeout=120,
                          text=True, **kwargs).stdout


def package_path():
    return os.path.join(RELEASE, "kelcli_%s_amd64.deb" % version())


def pack(out):
    """cpack of the release build into the folder out; the package's path.
    Without SOURCE_DATE_EPOCH, as a user runs it: the times come from the commit."""
    env = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
    run("cpack", "-G", "DEB", "-B", out, cwd=RELEASE, env=env)
    packages = glob.glob(os.path.join(out, "*.deb"))
    assert len(packages) == 1, packages
    return packages[0]


def read(path):
    with open(path, "rb") as f:
        return f.read()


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
        package = package_path()
        self.assertTrue(os.path.isfile(package), package)
        fields = dict(line.split(": ", 1) for line in
                      run("dpkg-deb", "-f", package, "Package", "Version", "Depends").splitlines())
        self.assertEqual(fields["Package"], "kelcli")
        self.assertEqual(fields["Version"], version())
        depends = {part.split()[0] for part in fields["Depends"].split(",")}
        self.assertLessEqual(depends, RUNTIME_PACKAGES)
        files = [line.split()[-1] for line in run("dpkg-deb", "-c", package).splitlines()]
        self.assertIn("./usr/bin/kelcli", files)
        # The program and its documents: nothing else goes onto the user's system.
        self.assertEqual(sorted(name for name in files if not name.endswith("/")), PACKAGE_FILES)

    def test_dpkg_installs_and_purges_it(self):
        # A private root and database: the machine's own stay as they are. The
        # run-time libraries are the machine's, so their dependencies are not
        # looked for in the private database.
        with tempfile.TemporaryDirectory() as scratch:
            admin, root = os.path.join(scratch, "admin"), os.path.join(scratch, "root")
            for folder in (os.path.join(admin, "updates"), os.path.join(admin, "info"), root):
                os.makedirs(folder)
            open(os.path.join(admin, "status"), "w").close()
            dpkg = ["dpkg", "--admindir=" + admin, "--instdir=" + root, "--log=/dev/null", "--force-not-root",
                    "--force-script-chrootless"]
            run(*dpkg, "--force-depends", "-i", package_path())
            installed = sorted("./" + os.path.relpath(os.path.join(folder, name), root)
                               for folder, _, names in os.walk(root) for name in names)
            self.assertEqual(installed, PACKAGE_FILES)
            self.assertEqual(run(os.path.join(root, "usr", "bin", "kelcli"), "--version").strip(),
                             "kelcli " + version())
            run(*dpkg, "--purge", "kelcli")
            self.assertEqual(os.listdir(root), [], "files left after the package was purged")

    def test_lintian_finds_no_error_and_no_warning(self):
        self.assertTrue(shutil.which("lintian"), "lintian is missing: tools/setup.sh installs it")
        result = subprocess.run(["lintian", "--no-tag-display-limit", package_path()], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=300)
        tags = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(tags, [], result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_documents_name_the_version_the_maintainer_and_every_option(self):
        package = package_path()
        maintainer = run("dpkg-deb", "-f", package, "Maintainer").strip()
        self.assertRegex(maintainer, r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$")
        self.assertIn("\n .\n", run("dpkg-deb", "-f", package, "Description"), "no extended description")
        options = set(re.findall(r"--[a-z][a-z0-9-]*", run(os.path.join(RELEASE, "bin", "kelcli"), "--help")))
        options.discard("--unit-events")   # the station's own, not the user's
        self.assertTrue(options >= {"--speed", "--log", "--timeout", "--record", "--watch", "--list"}, options)
        with tempfile.TemporaryDirectory() as root:
            run("dpkg-deb", "-x", package, root)
            doc = os.path.join(root, "usr", "share", "doc", "kelcli")
            changelog = os.path.join(root, "changelog")
            with open(changelog, "wb") as out:
                out.write(gzip.decompress(read(os.path.join(doc, "changelog.gz"))))
            parsed = run("dpkg-parsechangelog", "-l", changelog)
            self.assertIn("Version: %s\n" % version(), parsed)
            self.assertIn("Maintainer: %s\n" % maintainer, parsed)
            self.assertTrue(read(os.path.join(doc, "copyright")).startswith(
                b"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
            pages = [("man1", "NAME"), (os.path.join("ko", "man1"), "이름")]
            for folder, name_heading in pages:
                with self.subTest(page=folder):
                    page = os.path.join(root, "usr", "share", "man", folder, "kelcli.1.gz")
                    shown = run("man", "-l", page, env=dict(os.environ, MANWIDTH="200", LANG="C.UTF-8"))
                    self.assertIn(name_heading, shown)
                    self.assertIn("kelcli", shown)
                    missing = sorted(option for option in options if option not in shown)
                    self.assertEqual(missing, [], "options of kelcli --help the page does not tell")

    def test_the_same_commit_packs_to_the_same_bytes_with_its_time(self):
        commit_time = int(run("git", "-C", SOURCE, "log", "-1", "--format=%ct").strip())
        with tempfile.TemporaryDirectory() as scratch:
            first = pack(os.path.join(scratch, "one"))
            time.sleep(1.1)   # a pack that took the clock's time would differ now
            second = pack(os.path.join(scratch, "two"))
            self.assertEqual(read(first), read(second), "two packs of the same commit differ")
            root = os.path.join(scratch, "root")
            run("dpkg-deb", "-x", first, root)
            times = {}
            for folder, dirs, names in os.walk(root):
                for name in dirs + names:
                    path = os.path.join(folder, name)
                    times[os.path.relpath(path, root)] = int(os.lstat(path).st_mtime)
            self.assertTrue(times)
            self.assertEqual({name: stamp for name, stamp in times.items() if stamp != commit_time}, {})


if __name__ == "__main__":
    unittest.main()
