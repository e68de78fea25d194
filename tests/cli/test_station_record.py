"""The station's record as a file kept for months, on the real kelcli: one
table of the states a record file can be found in (or be driven into) and
what the station does with each. A record that is not kelcli's, or is the
log too, is refused before any device hears anything; a line torn by an
earlier failure is ended before the next; a write that does not fit (a full
disk) is taken back whole; names that are not UTF-8 are written escaped; a
record begun by an earlier kelcli keeps its columns."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from kelcli_support import image_bytes, kelcli, kelenv  # noqa: E402
from test_station import BOM, RECORD_FIELDS, SPEED, Station, read_record, sha256  # noqa: E402

EARLIER_HEADER = ",".join(RECORD_FIELDS[:14]) + "\r\n"
HEADER = ",".join(RECORD_FIELDS) + "\r\n"
EARLIER_LINE = ("2026-12-01T08:00:00.000+09:00,2026-12-01T08:00:05.000+09:00,COM3,fw.bin,5000,%s,38400,0,PASS,,"
                "5.000,5000,0,1.0.0.1\r\n" % ("a" * 64))


class SmallFilesystem:
    """A tmpfs of two pages, for a record that runs out of room."""

    def __init__(self, path):
        self.path = path
        os.mkdir(path)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", path],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.mounted = mounted.returncode == 0
        self.why = mounted.stdout.decode(errors="replace")

    def close(self):
        if self.mounted:
            subprocess.run(["umount", self.path], check=True)


class RecordFileStates(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.image = image_bytes(2048, seed=12)
        self.image_path = self.scratch.file("image.bin", self.image)

    def station(self, record_path, *extra, image_path=None, port_name=None):
        """A station of one passing unit; its status, output, errors and the
        device (whose input tells whether it heard anything)."""
        device = kelenv.Device({"role": "xmodem"})
        self.addCleanup(device.close)
        port = device.com
        if port_name is not None:
            # Natively a port is any path that leads to its device.
            port = os.path.join(self.scratch.path.encode(), port_name)
            os.symlink(device.com.encode(), port)
        image = image_path if image_path is not None else kelenv.windows_path(self.image_path)
        station = Station("--speed", str(SPEED), "--record", self.path_arg(record_path), *extra, port, image)
        status, lines, errors = station.finish()
        return status, lines, errors, device

    @staticmethod
    def path_arg(path):
        return path if isinstance(path, bytes) else kelenv.windows_path(path)

    def write(self, name, data):
        path = os.path.join(self.scratch.path, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def heard(self, device):
        return [e for e in device.settled_record() if e.kind == "in"]

    def test_record_file_states(self):
        cases = [("torn end", self.case_torn_end),
                 ("foreign header", self.case_foreign_header),
                 ("same file as the log", self.case_same_file_as_the_log),
                 ("an earlier kelcli's record", self.case_earlier_record),
                 ("a write that does not fit", self.case_a_write_that_does_not_fit)]
        if kelenv.NATIVE:  # a Windows program's names come through its code page: always UTF-8 here
            cases.append(("names that are not UTF-8", self.case_names_not_utf8))
        for name, case in cases:
            with self.subTest(case=name):
                case()

    def case_torn_end(self):
        # A station before this one failed in the middle of its line.
        torn = (BOM + HEADER).encode() + b"2026-12-16T15:07:29.000+09:00,2026-12-16T15:07:3"
        path = self.write("torn.csv", torn)
        status, lines, errors, _ = self.station(path)
        self.assertEqual(status, 0, (lines, errors))
        with open(path, "rb") as record:
            data = record.read()
        self.assertTrue(data.startswith(torn + b"\r\n"), data)
        _, rows = read_record(path)
        self.assertEqual(len(rows), 3, rows)
        self.assertEqual(len(rows[2]), len(RECORD_FIELDS), rows[2])
        self.assertEqual(rows[2][8], "PASS")

    def case_foreign_header(self):
        notes = b"part,qty\r\nR12,400\r\n"
        path = self.write("notes.csv", notes)
        status, lines, errors, device = self.station(path)
        self.assertEqual(status, 2, (lines, errors))
        self.assertIn("기록 파일", errors)
        self.assertIn("머리줄", errors)
        with open(path, "rb") as record:
            self.assertEqual(record.read(), notes, "the file changed")
        self.assertEqual(self.heard(device), [], "the device heard something")

    def case_same_file_as_the_log(self):
        path = os.path.join(self.scratch.path, "both.csv")
        other_name = os.path.join(self.scratch.path, "both-link.csv")
        with open(path, "wb"):
            pass
        os.link(path, other_name)  # one file under two names
        status, lines, errors, device = self.station(path, "--log", kelenv.windows_path(other_name))
        self.assertEqual(status, 2, (lines, errors))
        self.assertIn("같은 파일", errors)
        self.assertEqual(os.path.getsize(path), 0, "the file changed")
        self.assertEqual(self.heard(device), [], "the device heard something")

    def case_earlier_record(self):
        earlier = (EARLIER_HEADER + EARLIER_LINE).encode()
        path = self.write("earlier.csv", earlier)
        status, lines, errors, _ = self.station(path)
        self.assertEqual(status, 0, (lines, errors))
        with open(path, "rb") as record:
            data = record.read()
        self.assertTrue(data.startswith(earlier), data)
        _, rows = read_record(path)
        self.assertEqual(rows[0], RECORD_FIELDS[:14])
        self.assertEqual([len(row) for row in rows[1:]], [14, 14], rows)
        self.assertEqual(rows[2][5], sha256(self.image))

    def case_a_write_that_does_not_fit(self):
        small = SmallFilesystem(os.path.join(self.scratch.path, "small"))
        self.addCleanup(small.close)
        if not small.mounted:
            self.skipTest("a tmpfs cannot be mounted here: %s" % small.why)
        # Full but for a few bytes: the next line cannot go in whole.
        start = (BOM + HEADER).encode()
        line = EARLIER_LINE.replace(",1.0.0.1\r\n", ",1.0.0.1,LINE1,Z:\\fw.bin\r\n").encode()
        filling = start + line * ((8192 - len(start)) // len(line))
        filling += b"#" * (8192 - 40 - len(filling)) + b"\r\n"
        path = os.path.join(small.path, "full.csv")
        with open(path, "wb") as out:
            out.write(filling)
        status, lines, errors, _ = self.station(path)
        self.assertEqual(status, 1, (lines, errors))
        self.assertTrue(any("기록 파일에 쓰지 못했습니다" in line for line in lines), lines)
        with open(path, "rb") as record:
            self.assertEqual(record.read(), filling, "a torn line was left in the record")

    def case_names_not_utf8(self):
        image_path = os.path.join(self.scratch.path.encode(), b"fw-\xfe.bin")
        with open(image_path, "wb") as out:
            out.write(self.image)
        path = os.path.join(self.scratch.path, "names.csv")
        status, lines, errors, _ = self.station(path, image_path=image_path, port_name=b"port-\xff")
        self.assertEqual(status, 0, (lines, errors))
        text, rows = read_record(path)  # fails on a byte that is not UTF-8
        row = dict(zip(RECORD_FIELDS, rows[1]))
        self.assertTrue(row["port"].endswith("/port-\\xFF"), row)
        self.assertEqual(row["image"], "fw-\\xFE.bin")
        self.assertTrue(row["image_path"].endswith("/fw-\\xFE.bin"), row)


if __name__ == "__main__":
    unittest.main()
