"""What the run command says when kel closes (tools/run_outcome.py): the
device's last complete image compared with the file kel sent in its last run,
which kel remembers in the registry, and the name of that file; not with the
sample image the run command opened kel with."""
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


def padded(image):
    return image + b"\x1a" * (-len(image) % 1024)


class RunOutcomeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        # kel's remembered settings as they were, put back afterwards.
        self.saved = os.path.join(self.scratch.path, "settings.reg")
        if reg("export", SETTINGS_KEY, kelenv.windows_path(self.saved), "/y") != 0:
            self.saved = None
        self.addCleanup(self.restore)
        self.device = kelenv.Device({"role": "xmodem", "repeat": True})
        self.addCleanup(self.device.close)

    def restore(self):
        reg("delete", SETTINGS_KEY, "/f")
        if self.saved:
            reg("import", kelenv.windows_path(self.saved))

    def outcome(self, received):
        path = self.scratch.file("received.bin", received) if received is not None else \
            os.path.join(self.scratch.path, "none.bin")
        result = subprocess.run([sys.executable, os.path.join(kelenv.SOURCE, "tools", "run_outcome.py"), path,
                                 self.device.com], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout)
        return result.stdout.decode("utf-8", "replace").strip()

    def test_compares_with_the_file_kel_sent_and_names_it(self):
        sample = os.urandom(3000)
        big = bytes(range(256)) * 40
        self.scratch.file("firmware.bin", sample)
        sent = kelenv.windows_path(self.scratch.file("big 이미지.bin", big))
        cases = [
            ("the sent file, intact", sent, padded(big), "%s: that file, intact" % sent),
            ("another image", sent, padded(sample), "%s: NOT that file" % sent),
            ("the sent file cut short", sent, big[:2048], "%s: NOT that file" % sent),
            ("no run of kel", None, padded(big), "kel remembers no file"),
            ("no complete image", sent, None, "the device received no complete image"),
        ]
        for name, remembered, received, said in cases:
            with self.subTest(case=name):
                reg("delete", SETTINGS_KEY, "/f")
                if remembered:
                    self.assertEqual(reg("add", SETTINGS_KEY, "/v", "File", "/t", "REG_SZ", "/d", remembered, "/f"), 0)
                self.assertIn(said, self.outcome(received))


if __name__ == "__main__":
    unittest.main()
