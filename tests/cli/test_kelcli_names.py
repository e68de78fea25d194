"""kelcli.exe takes its command line as the system gives it, in UTF-16: a
file name the ANSI code page cannot hold (the test prefix's is the Korean
one, 949, which has no é and no emoji) still names its file, for FILE, the
log and the record, in a single run and in a station's units; the record
names the image in UTF-8, and the console shows a name as it can."""
import csv
import io
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
from kelcli_support import (FILE_NOT_FOUND, SUCCESS, image_bytes, kelcli, kelenv, padded,  # noqa: E402
                            settled_record)

NAMES = ["café.bin", "펌웨어 😀.bin", "plain.bin"]
SIZE = 3000


class AnyFileName(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()

    def tearDown(self):
        self.scratch.__exit__()

    def test_a_single_run_opens_the_image_and_the_log_by_their_full_names(self):
        for number, name in enumerate(NAMES):
            with self.subTest(name=name):
                image = image_bytes(SIZE, seed=number + 1)
                path = self.scratch.file(name, image)
                log = os.path.join(self.scratch.path, "log " + name + ".txt")
                with kelenv.Device({"role": "xmodem"}) as device:
                    run = kelenv.run(kelcli(), "--json", "--log", kelenv.windows_path(log), device.com,
                                     kelenv.windows_path(path))
                    settled_record(device)
                    state = device.state()
                self.assertEqual(run.returncode, 0, kelenv.cp949(run.stderr))
                self.assertIn(SUCCESS, kelenv.cp949(run.stderr))
                self.assertEqual(state["received"], len(padded(image)))
                objects = [json.loads(line) for line in run.stdout.decode("utf-8").splitlines()]
                self.assertEqual(objects[0]["image"], kelenv.windows_path(path))
                with open(log, "rb") as text:
                    self.assertIn(b"outcome: success", text.read())

    def test_a_station_passes_the_names_on_to_its_units_and_records_them_in_utf8(self):
        for number, name in enumerate(NAMES):
            with self.subTest(name=name):
                image = image_bytes(SIZE, seed=number + 7)
                path = self.scratch.file(name, image)
                record = os.path.join(self.scratch.path, "record " + name + ".csv")
                with kelenv.Device({"role": "xmodem"}) as first, kelenv.Device({"role": "xmodem"}) as second:
                    run = kelenv.run(kelcli(), "--record", kelenv.windows_path(record),
                                     "%s,%s" % (first.com, second.com), kelenv.windows_path(path))
                    settled_record(first)
                    settled_record(second)
                    received = [first.state()["received"], second.state()["received"]]
                self.assertEqual(run.returncode, 0, kelenv.cp949(run.stdout + run.stderr))
                self.assertEqual(received, [len(padded(image))] * 2)
                with open(record, "rb") as text:
                    rows = list(csv.DictReader(io.StringIO(text.read().decode("utf-8"), newline="")))
                self.assertEqual([row["image"] for row in rows], [name, name])
                self.assertEqual([row["outcome"] for row in rows], ["PASS", "PASS"])

    def test_a_missing_file_is_named_as_the_console_can_show_it(self):
        # (name, what the console's Korean code page shows of it: a
        # character it lacks as '?')
        cases = [("없는 파일.bin", r"없는 파일\.bin"), ("café-missing.bin", r"caf\?-missing\.bin"),
                 ("😀.bin", r"\?+\.bin")]
        for name, shown in cases:
            with self.subTest(name=name):
                missing = kelenv.windows_path(os.path.join(self.scratch.path, name))
                run = kelenv.run(kelcli(), "COM5", missing)
                lines = kelenv.cp949(run.stderr).splitlines()
                self.assertEqual(run.returncode, 2, lines)
                self.assertEqual(lines[0], FILE_NOT_FOUND)
                self.assertRegex(lines[1], r"\\" + shown + "$")


if __name__ == "__main__":
    unittest.main()
