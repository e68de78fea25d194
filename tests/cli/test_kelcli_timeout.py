"""kelcli --timeout SECONDS on a serial run: a device that never answers is
given up when the time runs out, the way Ctrl+C gives it up (three CAN at
115200 for a receiver that may be listening there, the closing bytes at the
user's speed, exit status 1), with the reason in words on stderr and in the
log. A limit that is no whole number of seconds is a usage error. (USB runs:
tests/usb/kelcli_usb_test.py.)"""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
from kelcli_support import (CAN, FAILURE, FRAME, TRANSFER_SPEED, Wire, image_bytes, kelenv,  # noqa: E402
                            run_kelcli, settled_record)

SPEED = 19200
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$")
TIME_RAN_OUT = "제한 시간(--timeout %d초)이 지나 다운로드를 멈췄습니다."


class KelcliTimeLimit(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.image = kelenv.windows_path(self.scratch.file("image.bin", image_bytes(3000)))

    def tearDown(self):
        self.scratch.__exit__()

    def test_a_silent_device_is_given_up_when_the_time_runs_out(self):
        log = os.path.join(self.scratch.path, "run.log")
        with kelenv.Device({"role": "silent"}) as device:
            run = run_kelcli("--timeout", "3", "--speed", str(SPEED), "--log", kelenv.windows_path(log),
                             device.com, self.image)
            wire = Wire(settled_record(device), SPEED)
        self.assertEqual(run.returncode, 1, run)
        # Not the sender's own end (-2 after five waits of 2 s): the limit's.
        # Then how the device was left: it heard the frame and the cancel.
        self.assertEqual(run.error_lines, [TIME_RAN_OUT % 3, "장치에 취소(CAN)를 보내고 포트를 닫았습니다. "
                                           "장치는 이미지를 받지 못했으니 다시 다운로드하십시오."], run)
        self.assertNotIn(FAILURE, run.stderr)
        self.assertGreaterEqual(run.seconds, 3)
        self.assertEqual(wire.frame, FRAME)
        # A receiver that may listen at 115200 hears the cancel there; the
        # run's closing bytes follow at the user's speed.
        cancel = wire.sent[-6:-3]
        self.assertEqual(bytes(byte for byte, _, _ in cancel), bytes([CAN] * 3))
        self.assertEqual(Wire.speeds(cancel), {TRANSFER_SPEED})
        self.assertEqual(wire.closing, bytes([CAN] * 3))
        self.assertEqual(Wire.speeds(wire.closing_part), {SPEED})
        with open(log, "rb") as record:
            texts = [STAMP.match(line).group(1) for line in kelenv.cp949(record.read()).splitlines()]
        self.assertIn("time limit of 3 s ran out: the run is stopped", texts)
        self.assertNotIn("transfer result: -2", texts)
        # The outcome, then the run's duration (the transfer never began).
        self.assertRegex(texts[-1], r"^outcome: stopped by the time limit \(exit status 1\), \d+\.\d{3} s, no transfer$")

    def test_a_limit_that_is_no_whole_number_of_seconds_is_refused(self):
        for value in ("0", "-3", "2.5", "x", ""):
            with self.subTest(value=value):
                run = run_kelcli("--timeout", value, "COM1", self.image)
                self.assertEqual(run.returncode, 2, run)
                # What is wrong first, then the usage.
                self.assertTrue(run.error_lines[0].startswith("kelcli: --timeout " + value), run)
                self.assertTrue(run.error_lines[1].startswith("사용법: kelcli"), run)
        run = run_kelcli("COM1", self.image, "--timeout")
        self.assertEqual(run.returncode, 2, run)


if __name__ == "__main__":
    unittest.main()
