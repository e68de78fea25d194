"""The release is reproducible from the source: two builds of the
checked-out commit, in different folders (of different lengths), one after
the other (so at different times) and in different time zones, give
byte-identical kel.exe, kelcli.exe, zip, MSI, Linux kelcli and Debian
package.

The first build is the suite's own (KEL_BUILD_ROOT: tools/test.sh built it
from this checkout before the tests), packed here into a folder of its own;
the second is a fresh clone built and packed by tools/package.sh. That costs
one build of the product instead of two. Where the checkout has changes not
yet committed, the suite's build is not the commit's, and a first fresh
clone takes its place (as it does with KEL_REPRO_TWO_CLONES=1).

The compiler cache cannot hide a build that is not reproducible: the fresh
clone that is compared last is built without it (CCACHE_DISABLE, no
compiler launcher), so each of its objects is compiled there and then, in
its own folder. A first clone may use the cache as this environment sets it
up: what it takes from the cache was compiled in another folder at another
time, which is what the comparison needs.

What is compared is the commit (HEAD), not changes not yet committed."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_ROOT = os.environ.get("KEL_BUILD_ROOT", "")
RELEASE_FILES = ("build/bin/kel.exe", "build/bin/kelcli.exe", "dist/*.zip", "dist/*.msi",
                 "build/linux-release/bin/kelcli", "build/linux-release/*.deb")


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
        return self.release_files(folder, {"build": os.path.join(folder, "build"), "dist": os.path.join(folder, "dist")})

    def release_files(self, where, places):
        """The release's files by their name in a clone (build/..., dist/...),
        read from `places`: the folder each top name stands for."""
        made = {}
        for pattern in RELEASE_FILES:
            top, rest = pattern.split("/", 1)
            paths = glob.glob(os.path.join(places[top], rest))
            self.assertEqual(len(paths), 1, "%s in %s: %s" % (pattern, where, paths))
            with open(paths[0], "rb") as f:
                made[top + "/" + os.path.relpath(paths[0], places[top])] = f.read()
        return made

    def suite_build_is_the_commit(self):
        if os.environ.get("KEL_REPRO_TWO_CLONES") == "1" or not BUILD_ROOT:
            return False
        if not os.path.isfile(os.path.join(BUILD_ROOT, "bin", "kelcli.exe")):
            return False
        changes = subprocess.run(["git", "-C", SOURCE, "status", "--porcelain", "--untracked-files=no"],
                                 stdout=subprocess.PIPE, check=True).stdout
        return not changes.strip()

    def suite_release(self):
        """The suite's own build, packed as tools/package.sh packs it."""
        dist = os.path.join(self.scratch, "suite-dist")
        env = build_env("UTC", cached=True)
        result = subprocess.run(["bash", "tools/package.sh", "--bin", os.path.join(BUILD_ROOT, "bin"), "--out", dist],
                                cwd=SOURCE, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout.decode("utf-8", "replace")[-3000:])
        return self.release_files("the suite's build " + BUILD_ROOT, {"build": BUILD_ROOT, "dist": dist})

    def test_two_builds_give_the_same_bytes(self):
        if self.suite_build_is_the_commit():
            first = self.suite_release()
        else:
            first = self.built_release(os.path.join(self.scratch, "a"), "UTC", cached=True)
        second = self.built_release(os.path.join(self.scratch, "second-clone", "elsewhere", "kel"), "Asia/Seoul",
                                    cached=False)
        self.assertEqual(sorted(first), sorted(second))
        differing = ["%s (first difference at byte %d)" % (name, first_difference(first[name], second[name]))
                     for name in sorted(first) if first[name] != second[name]]
        self.assertEqual(differing, [])


if __name__ == "__main__":
    unittest.main()
