"""The package's changelog made from CHANGES.md (tools/deb_changelog.py):
one entry per released version that dpkg reads, plain text within 78
columns, the same bytes every time, and no package whose notes miss its
version."""
import gzip
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "deb_changelog.py")
MAINTAINER = "Line Team <line@factory.example.org>"

TWO_VERSIONS = """# Changes

## [Unreleased]

- Not out yet.

## [1.1.0.0] - 2027-03-02

A smaller release.

### Fixed

- **kelcli** waits for `--timeout` the way the [guide](docs/x.txt) says, on a
  line long enough to be wrapped twice when it is turned into a changelog entry
  of the package.

## [1.0.0.1] - 2026-12-16

The first release.
"""


def generate(changes, version):
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "CHANGES.md")
        with open(source, "w", encoding="utf-8") as out:
            out.write(changes)
        target = os.path.join(scratch, "changelog.gz")
        result = subprocess.run([sys.executable, TOOL, "--changes", source, "--package", "kelcli", "--version",
                                 version, "--maintainer", MAINTAINER, "--out", target],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        data = None
        if result.returncode == 0:
            with open(target, "rb") as made:
                data = made.read()
        return result, data


def parsed(text, *options):
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".changelog") as changelog:
        changelog.write(text)
        changelog.flush()
        return subprocess.run(["dpkg-parsechangelog", "-l", changelog.name, *options], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, check=True, timeout=60).stdout


class DebChangelogTest(unittest.TestCase):
    def test_every_released_version_is_an_entry_dpkg_reads(self):
        result, data = generate(TWO_VERSIONS, "1.1.0.0")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(data[4:8], b"\0\0\0\0", "the gzip header holds a time")
        text = gzip.decompress(data).decode("utf-8")
        everything = parsed(text, "--format", "rfc822", "--all")
        self.assertEqual([line for line in everything.splitlines() if line.startswith("Version:")],
                         ["Version: 1.1.0.0", "Version: 1.0.0.1"])
        newest = parsed(text)
        self.assertIn("Maintainer: %s\n" % MAINTAINER, newest)
        self.assertIn("Date: Tue, 02 Mar 2027 00:00:00 +0000\n", newest)
        self.assertNotIn("Not out yet", text)
        self.assertIn("  * kelcli waits for --timeout the way the guide says", text)
        self.assertEqual([line for line in text.splitlines() if len(line) > 78], [])
        self.assertEqual(generate(TWO_VERSIONS, "1.1.0.0")[1], data, "two runs give different bytes")

    def test_notes_that_do_not_name_the_package_version_stop_it(self):
        cases = [
            ("an older newest version", TWO_VERSIONS, "1.2.0.0", "newest version is 1.1.0.0"),
            ("no released version", "# Changes\n\n## [Unreleased]\n\n- Soon.\n", "1.0.0.1", "no released version"),
            ("a version without text", "## [1.0.0.1] - 2026-12-16\n", "1.0.0.1", "has no text"),
            ("a date that is none", "## [1.0.0.1] - 2026-13-40\n\n- x\n", "1.0.0.1", "is not a date"),
        ]
        for name, changes, version, said in cases:
            with self.subTest(case=name):
                result, data = generate(changes, version)
                self.assertNotEqual(result.returncode, 0)
                self.assertIsNone(data)
                self.assertIn(said, result.stderr)


if __name__ == "__main__":
    unittest.main()
