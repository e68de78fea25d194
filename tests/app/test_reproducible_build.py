"""The release is reproducible from the source: two fresh clones of the
checked-out commit, in different folders (of different lengths), built one
after the other (so at different times) and in different time zones with
tools/package.sh, give byte-identical kel.exe, kelcli.exe, zip, MSI, Linux
kelcli and Debian package.

The compiler cache cannot hide a build that is not reproducible: the second
clone is built without it (CCACHE_DISABLE, no compiler launcher), so each of
its objects is compiled there and then, in its own folder. The first clone
may use the cache as this environment sets it up (with its paths taken
relative, so that it finds what the suite's own build of the same sources
left there): what it takes from the cache was compiled in another folder at
another time, which is what the comparison needs, and it saves one of the
two builds' compile time.

What is compared is the commit (HEAD), not changes not yet committed."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))


def first_difference(a, b):
    for offset, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return offset
    return min(len(a), len(b))


def build_env(zone, cached):
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("KEL_SIGN_", "KEL_BUILD_DIR", "SOURCE_DATE_EPOCH"))}
    env["TZ"] = zone
    if cached:
        env["CCACHE_BASEDIR"] = "/"
    else:
        env = {name: value for name, value in env.items()
               if not name.startswith("CCACHE_") and not name.endswith("_COMPILER_LAUNCHER")}
        env["CCACHE_DISABLE"] = "1"
    return env


class ReproducibleBuildTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="kel-repro-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.commit = subprocess.run(["git", "-C", SOURCE, "rev-parse", "HEAD"], stdout=subprocess.PIPE,
                                     check=True).stdout.decode().strip()

    def built_release(self, folder, zone, cached):
        """Clones the commit into folder, packs it there; returns the
        release's files by name."""
        subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", SOURCE, folder], check=True)
        subprocess.run(["git", "-C", folder, "checkout", "--quiet", self.commit], check=True)
        log = os.path.join(self.scratch, os.path.basename(folder) + ".log")
        with open(log, "wb") as out:
            result = subprocess.run(["bash", "tools/package.sh"], cwd=folder, env=build_env(zone, cached),
                                    stdout=out, stderr=subprocess.STDOUT, timeout=3000)
        if result.returncode != 0:
            with open(log, encoding="utf-8", errors="replace") as f:
                raise AssertionError("package.sh failed in %s:\n%s" % (folder, f.read()[-3000:]))
        made = {}
        for pattern in ("build/bin/kel.exe", "build/bin/kelcli.exe", "dist/*.zip", "dist/*.msi",
                        "build/linux-release/bin/kelcli", "build/linux-release/*.deb"):
            paths = glob.glob(os.path.join(folder, pattern))
            self.assertEqual(len(paths), 1, "%s in %s: %s" % (pattern, folder, paths))
            with open(paths[0], "rb") as f:
                made[os.path.relpath(paths[0], folder)] = f.read()
        return made

    def test_two_clones_build_the_same_bytes(self):
        first = self.built_release(os.path.join(self.scratch, "a"), "UTC", cached=True)
        second = self.built_release(os.path.join(self.scratch, "second-clone", "elsewhere", "kel"), "Asia/Seoul",
                                    cached=False)
        self.assertEqual(sorted(first), sorted(second))
        differing = ["%s (first difference at byte %d)" % (name, first_difference(first[name], second[name]))
                     for name in sorted(first) if first[name] != second[name]]
        self.assertEqual(differing, [])


if __name__ == "__main__":
    unittest.main()
