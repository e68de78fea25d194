"""Every run of the dialog leaves a line in the bench record,
%LOCALAPPDATA%\\kel\\record.csv, in the station's format (tests/cli/
test_station.py reads both the same way): after a success, a failure and a
cancel, on the real kel.exe against a virtual device. A record that cannot
take the line never stops the run: the outcome box says so on its last line.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "download"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "cli"))
from download_support import (FAILURE, PROGRESS_CANCEL, SUCCESS, bar_position, choose_port_from_list,  # noqa: E402
                              choose_speed, guiwin, image_bytes, kelenv, message_box, press_start,
                              progress_dialog, type_file)
from test_station import BOM, ISO_8601, RECORD_FIELDS, computer_name, read_record  # noqa: E402

SPEED = 57600
RECORD_NOT_WRITTEN = "기록 파일에 이 다운로드를 남기지 못했습니다"
CANCELLED = "사용자가 다운로드를 취소했습니다."


def local_app_data():
    """%LOCALAPPDATA% of the test prefix: (Windows path, Linux path)."""
    shown = subprocess.run([kelenv.WINE, "cmd", "/c", "echo %LOCALAPPDATA%"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=60, check=True)
    windows = kelenv.cp949(shown.stdout).strip()
    assert windows[1:3] == ":\\" and "%" not in windows, windows
    prefix = kelenv.PREFIX or os.path.expanduser("~/.wine")
    linux = os.path.join(prefix, "dosdevices", windows[0].lower() + ":", *windows[3:].split("\\"))
    return windows, os.path.realpath(linux)


class BenchRecordTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        windows, linux = local_app_data()
        cls.record_windows = windows + "\\kel\\record.csv"
        cls.folder = os.path.join(linux, "kel")
        cls.record = os.path.join(cls.folder, "record.csv")

    def setUp(self):
        self.forget_record()
        self.addCleanup(self.forget_record)
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)

    def forget_record(self):
        if os.path.isdir(self.record):
            shutil.rmtree(self.record)
        elif os.path.exists(self.record):
            os.unlink(self.record)

    def kel_on(self, script, image, name="fw.bin"):
        """kel with a device of this script as its one port, the image in the
        file box; the run not yet started. Returns (kel, device, Windows path)."""
        device = kelenv.Device(script)
        self.addCleanup(device.close)
        registry = guiwin.SerialCommRegistry([("\\Device\\Bench", "REG_SZ", device.com)])
        registry.__enter__()
        self.addCleanup(registry.__exit__, None, None, None)
        kel = guiwin.RunningKel()
        kel.__enter__()
        self.addCleanup(kel.__exit__, None, None, None)
        choose_port_from_list(kel, device.com)
        choose_speed(kel, SPEED)
        path = kelenv.windows_path(self.scratch.file(name, image))
        type_file(kel, path)
        return kel, device, path

    def rows(self):
        text, rows = read_record(self.record)
        with open(self.record, "rb") as raw:
            self.assertTrue(raw.read().startswith(BOM.encode("utf-8")))
        self.assertTrue(text.endswith("\r\n"))
        self.assertEqual(rows[0], RECORD_FIELDS)
        return [dict(zip(RECORD_FIELDS, row)) for row in rows[1:]]

    def check_common(self, row, device, path, image):
        self.assertEqual(row["port"], device.com)
        self.assertEqual(row["speed"], str(SPEED))
        self.assertEqual(row["image"], os.path.basename(path.replace("\\", "/")))
        self.assertEqual(row["image_path"], path)
        self.assertEqual(row["computer"], computer_name())
        self.assertRegex(row["start"], ISO_8601)
        self.assertRegex(row["end"], ISO_8601)
        self.assertLessEqual(row["start"], row["end"])
        self.assertGreater(float(row["duration_s"]), 0)
        self.assertEqual(row["kelcli_version"], kelenv.cp949(
            kelenv.run(kelenv.exe("kelcli.exe"), "--version").stdout).split()[1])

    def test_success_and_failure_each_leave_a_line(self):
        image = image_bytes(5000, seed=5)
        kel, device, path = self.kel_on({"role": "xmodem", "repeat": True}, image)
        press_start(kel)
        box = message_box(kel.title, 60000)
        self.assertEqual(box.text, SUCCESS)
        box.close()
        [row] = self.rows()
        self.check_common(row, device, path, image)
        self.assertEqual((row["outcome"], row["result"], row["reason"]), ("PASS", "0", ""))
        self.assertEqual(row["image_size"], str(len(image)))
        self.assertEqual(row["image_sha256"], hashlib.sha256(image).hexdigest())
        self.assertEqual(row["bytes_acknowledged"], str(len(image)))

        # The next run, on a device that cancels after the first block: a
        # second line under the first, with the box's reason.
        kel.__exit__(None, None, None)
        kel, device, path = self.kel_on({"role": "xmodem", "repeat": True, "cancel_after_block": 1}, image,
                                        name="other.bin")
        press_start(kel)
        box = message_box(kel.title, 60000)
        self.assertEqual(box.first_line, FAILURE)
        reason = box.text.split("\\n")[1]
        box.close()
        first, second = self.rows()
        self.assertEqual(first["outcome"], "PASS")
        self.check_common(second, device, path, image)
        self.assertEqual((second["outcome"], second["result"], second["reason"]), ("FAIL", "-1", reason))
        self.assertEqual(second["image_sha256"], hashlib.sha256(image).hexdigest())

    def test_a_cancelled_run_leaves_a_stopped_line(self):
        image = image_bytes(200000, seed=6)
        kel, device, path = self.kel_on({"role": "xmodem", "wire": True, "repeat": True}, image)
        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog)
        self.assertTrue(guiwin.wait_until(lambda: bar_position(dialog) >= 5, timeout=20))
        guiwin.probe("click", dialog, PROGRESS_CANCEL)
        self.assertEqual(guiwin.probe("gone", dialog, 20000, check=False), ["gone"])
        self.assertIsNone(message_box(kel.title, 1500))  # a cancel shows no box
        [row] = self.rows()
        self.check_common(row, device, path, image)
        self.assertEqual((row["outcome"], row["result"], row["reason"]), ("STOPPED", "", CANCELLED))
        self.assertEqual(row["image_sha256"], hashlib.sha256(image).hexdigest())
        acknowledged = int(row["bytes_acknowledged"])
        self.assertTrue(0 < acknowledged < len(image), acknowledged)

    def test_a_record_that_cannot_be_written_never_stops_the_run(self):
        image = image_bytes(3000, seed=7)
        # (case, how the record is spoilt, why the box says it was not written)
        cases = [
            ("the record's name is a folder", lambda: os.makedirs(self.record), "파일을 열 수 없습니다 (시스템 오류 "),
            ("a file that is no record", lambda: open(self.record, "w").write("part,qty\r\nR12,400\r\n"),
             "kel의 기록 파일이 아닙니다 (첫 줄이 기록의 머리줄이 아닙니다)"),
        ]
        for case, spoil, why in cases:
            with self.subTest(case=case):
                self.forget_record()
                os.makedirs(self.folder, exist_ok=True)
                spoil()
                kel, device, path = self.kel_on({"role": "xmodem", "repeat": True}, image, name=case[:8] + ".bin")
                press_start(kel)
                box = message_box(kel.title, 60000)
                lines = box.text.split("\\n")
                self.assertEqual(lines[0], SUCCESS)
                self.assertEqual(lines[-1][:len(RECORD_NOT_WRITTEN)], RECORD_NOT_WRITTEN)
                self.assertIn("(%s): %s" % (self.record_windows, why), lines[-1])
                box.close()
                self.assertEqual(device.state()["phase"], "done")  # the whole image went
                kel.__exit__(None, None, None)
        # What was there is left as it was.
        with open(self.record) as kept:
            self.assertEqual(kept.read(), "part,qty\nR12,400\n")


if __name__ == "__main__":
    unittest.main()
