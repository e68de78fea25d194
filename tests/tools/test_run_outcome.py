"""What the run command says when kel closes (tools/run_outcome.py): every
run its device saw, each by the file it matched by SHA-256, whole or cut
short, among the sample image it is given and the file kel remembers in the
registry (the file of kel's last run); or the digest of an image that is
none of them. The runs here are kelcli's, into the same kind of device."""
import hashlib
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import kelenv  # noqa: E402

SETTINGS_KEY = "HKCU\\Software\\Local AppWizard-Generated Applications\\kel\\Settings"


def reg(*args):
    return subprocess.run([kelenv.WINE, "reg", *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          stdin=subprocess.DEVNULL, timeout=60).returncode


def image(seed, size):
    data = bytes((i * seed + (i >> 9)) & 0xFF for i in range(size))
    return data[:-1] + b"\x55"   # never ends in the fill byte


class RunOutcomeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        # kel's remembered settings as they were, put back afterwards.
        self.saved = os.path.join(self.scratch.path, "settings.reg")
        if reg("export", SETTINGS_KEY, kelenv.windows_path(self.saved), "/y") != 0:
            self.saved = None
        self.addCleanup(self.restore)

    def restore(self):
        reg("delete", SETTINGS_KEY, "/f")
        if self.saved:
            reg("import", kelenv.windows_path(self.saved))

    def outcome(self, com, *files):
        result = subprocess.run([sys.executable, os.path.join(kelenv.SOURCE, "tools", "run_outcome.py"), com, *files],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        text = result.stdout.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, text)
        lines = text.strip().splitlines()
        self.assertEqual(lines[0], "run: what the device on %s received:" % com, text)
        self.assertTrue(all(line.startswith("run:   ") for line in lines[1:]), text)
        return [line[len("run:   "):] for line in lines[1:]]

    def test_tells_each_run_by_the_file_it_matched(self):
        sample, kels, other = image(7, 5000), image(11, 3000), image(13, 2000)
        sample_path = self.scratch.file("firmware.bin", sample)
        kels_path = self.scratch.file("big 이미지.bin", kels)
        other_path = self.scratch.file("other.bin", other)
        kels_windows = kelenv.windows_path(kels_path)
        normal = {"role": "xmodem", "repeat": True}
        cases = [
            ("the sample, then kel's file", normal, [sample_path, kels_path], kels_windows,
             ["run 1: the whole image of %s (5000 bytes)" % sample_path,
              "run 2: the whole image of %s (3000 bytes)" % kels_windows]),
            ("cut short by the device", dict(normal, cancel_after_block=3), [sample_path], None,
             ["run 1: cut short (cancelled) after 3072 bytes of %s (5000 bytes)" % sample_path]),
            ("an image none of them is", normal, [other_path], kels_windows,
             ["run 1: a whole image of 2 blocks that is none of the known files (SHA-256 without the fill: %s)"
              % hashlib.sha256(other).hexdigest()]),
            ("no run at all", normal, [], None, ["no run"]),
        ]
        for name, script, sent, remembered, said in cases:
            with self.subTest(case=name):
                reg("delete", SETTINGS_KEY, "/f")
                if remembered:
                    self.assertEqual(reg("add", SETTINGS_KEY, "/v", "File", "/t", "REG_SZ", "/d", remembered, "/f"), 0)
                with kelenv.Device(script) as device:
                    for path in sent:
                        kelenv.run(kelenv.exe("kelcli.exe"), device.com, kelenv.windows_path(path), timeout=180)
                    self.assertEqual(self.outcome(device.com, sample_path), said)


if __name__ == "__main__":
    unittest.main()
