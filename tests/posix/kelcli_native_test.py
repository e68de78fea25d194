"""What only the Linux kelcli does: its port list, its refusal of USB, a port
that another program holds, the reason it gives when the line hangs up, and
UTF-8 text. The download itself is tested by the shared tests in
tests/transfer/, run on the native kelcli."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")),
                                "tests", "transfer"))
from kelcli_support import (FAILURE, FILE_NOT_FOUND, PORT_NOT_OPENED, SUCCESS, image_bytes, kelcli,  # noqa: E402
                            kelenv, run_kelcli, settled_record)

USB_NOT_SUPPORTED = "'USB'를 지원하지 않습니다."
LINE_LOST = "연결이 끊어졌습니다"


def wait_for(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return False


class NativeKelcli(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.image_path = self.scratch.file("image.bin", image_bytes(5000))

    def tearDown(self):
        self.scratch.__exit__()

    def test_list_shows_device_paths_that_exist(self):
        run = run_kelcli("--list")
        self.assertEqual(run.returncode, 0, run)
        for line in run.lines:
            for path in line.split("\t"):
                self.assertTrue(path.startswith("/dev/"), line)
                self.assertTrue(os.path.exists(path), line)

    def test_usb_is_refused_with_a_reason_after_the_file_check(self):
        run = run_kelcli("USB", self.image_path)
        self.assertEqual(run.returncode, 2, run)
        self.assertEqual(run.error_lines[0], USB_NOT_SUPPORTED, run)
        self.assertIn("Windows", run.error_lines[1], run)
        run = run_kelcli("USB", os.path.join(self.scratch.path, "nothing.bin"))
        self.assertEqual(run.error_lines, [FILE_NOT_FOUND], run)

    def test_a_port_another_kelcli_holds_is_not_shared(self):
        # The first run waits ten seconds at 115200 for a start byte that
        # never comes: from its switch to 115200 on, it holds the port (the
        # switch is seen once the port is open and locked again).
        with kelenv.Device({"role": "xmodem", "start": "none"}) as device:
            first = kelenv.start(kelcli(), "--speed", "9600", device.com, self.image_path)
            try:
                self.assertTrue(wait_for(lambda: any(e.kind == "speed" and e.speed == 115200
                                                     for e in device.record()), 30))
                second = run_kelcli("--speed", "9600", device.com, self.image_path)
            finally:
                first.communicate(timeout=120)
        self.assertEqual(second.returncode, 2, second)
        self.assertEqual(second.error_lines[0], PORT_NOT_OPENED, second)
        self.assertIn("다른 프로그램이 쓰고 있습니다 (시스템 오류 16)", second.error_lines[1], second)

    def test_a_hang_up_mid_transfer_is_named_as_the_reason_and_ends_at_once(self):
        with kelenv.Device({"role": "xmodem", "dead_after_block": 2}) as device:
            process = kelenv.start(kelcli(), "--speed", "57600", device.com, self.image_path)
            self.assertTrue(wait_for(lambda: device.state().get("blocks") == 2, 30))
            hung_up = time.monotonic()
            device.hangup()
            out, err = process.communicate(timeout=90)
            ended = time.monotonic() - hung_up
        errors = [line.strip() for line in kelenv.cp949(err).splitlines() if line.strip()]
        self.assertEqual(process.returncode, 1, errors)
        self.assertEqual(errors[0], "%s (%d)" % (FAILURE, -4), errors)
        self.assertEqual(len(errors), 2, errors)
        self.assertIn("블록 3", errors[1], errors)
        self.assertIn(LINE_LOST, errors[1], errors)
        # The sends and reads that follow fail at once: no time-out is waited out.
        self.assertLess(ended, 20)

    def test_text_is_utf8(self):
        with kelenv.Device({"role": "xmodem"}) as device:
            result = kelenv.run(kelcli(), device.com, self.image_path)
            settled_record(device)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(SUCCESS.encode("utf-8"), result.stdout)


if __name__ == "__main__":
    unittest.main()
