"""kelcli.exe when things go wrong around the transfer: a line that hangs up,
a port that cannot be opened, a file that cannot be staged, Ctrl+C, and bad
command lines. No hang beyond the time-outs, the right exit status and text.

A port that another program holds open cannot be shown here: Wine lets a
second process open a COM port that the first opened without sharing."""
import os
import signal
import time
import unittest

from kelcli_support import (CAN, FAILURE, FILE_NOT_FOUND, PORT_NOT_OPENED, STATUS, SUCCESS, TRANSFER_SPEED, Run,
                            Wire, assert_returned_to_user_speed, image_bytes,
                            kelcli, kelenv, run_kelcli, settled_record)

SPEED = 57600


def wait_for(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return False


def finish(process, started, timeout):
    out, err = process.communicate(timeout=timeout)
    return Run(process.returncode, out, err, time.monotonic() - started)


class Faults(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.image_path = self.scratch.file("image.bin", image_bytes(5000))

    def tearDown(self):
        self.scratch.__exit__()

    def test_pty_hung_up_mid_transfer(self):
        with kelenv.Device({"role": "xmodem", "dead_after_block": 2}) as device:
            started = time.monotonic()
            process = kelenv.start(kelcli(), "--speed", str(SPEED), device.com,
                                   kelenv.windows_path(self.image_path))
            self.assertTrue(wait_for(lambda: device.state().get("blocks") == 2, 30))
            device.hangup()
            run = finish(process, started, timeout=90)
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.error_lines[0], "%s (%d)" % (FAILURE, -4), run)
        self.assertIn("블록 3", run.error_lines[1], run)
        self.assertNotIn(SUCCESS, run.stdout)
        self.assertLess(run.seconds, 70)  # ten sends of 5000 ms at most, then the closing steps

    def test_port_that_does_not_exist(self):
        run = run_kelcli("--speed", str(SPEED), "COM299", kelenv.windows_path(self.image_path))
        self.assertEqual(run.returncode, 2, run)
        self.assertEqual(run.error_lines[0], PORT_NOT_OPENED, run)
        # Then why: the port and the system's error (2: no such port).
        self.assertEqual(len(run.error_lines), 2, run)
        self.assertIn("COM299", run.error_lines[1])
        self.assertIn("시스템 오류 2)", run.error_lines[1])
        self.assertEqual(run.lines, [])

    def test_a_file_that_cannot_be_staged_puts_nothing_on_the_line(self):
        # (name, Windows path, exit status, first error line, reason). A file
        # held by another Windows program is covered where the test itself can
        # hold it (transfer_unit_test); a folder is no image at all and is
        # refused before the run (tests/cli/test_kelcli_ends.py). An empty
        # image and one of 2 GiB or more are refused before the port is opened
        # (exit 2: the port's lines never rise); a file that reads short is
        # found only when it is staged, after the port opened, and fails the run.
        sparse = os.path.join(self.scratch.path, "huge.bin")
        with open(sparse, "wb") as out:
            out.truncate(2 ** 31)  # 2 GiB that take no disk space
        huge = kelenv.windows_path(sparse)
        empty = kelenv.windows_path(self.scratch.file("empty.bin", b""))
        refused = "이미지 파일로 보낼 수 없습니다: %s"
        cases = [
            ("2 GiB", huge, 2, refused % huge, "2 GiB"),
            ("empty", empty, 2, refused % empty, "비어 있습니다"),
        ]
        # A sysfs file reads as a few bytes, short of its length.
        if os.path.exists("/sys/kernel/uevent_seqnum"):
            cases.append(("reads short", kelenv.windows_path("/sys/kernel/uevent_seqnum"), 1, "%s (-13)" % FAILURE,
                          "끝까지 읽을 수 없습니다"))
        for name, path, status, first, reason in cases:
            with self.subTest(name), kelenv.Device({"role": "xmodem"}) as device:
                run = run_kelcli("--speed", str(SPEED), device.com, path)
                events = settled_record(device)
                self.assertEqual(run.returncode, status, run)
                self.assertEqual(run.error_lines[0], first, run)
                self.assertIn(reason, run.error_lines[1], run)
                self.assertNotIn(SUCCESS, run.stdout)
                # No frame, no closing bytes: the device never heard of the run.
                self.assertEqual([e for e in events if e.kind == "in"], [])
                self.assertNotIn(TRANSFER_SPEED, [e.speed for e in events if e.kind == "speed"])

    def test_ctrl_c_mid_transfer_stops_promptly_and_cancels_at_the_transfer_speed(self):
        speed = 38400
        image = self.scratch.file("big.bin", image_bytes(300 * 1024))
        with kelenv.Device({"role": "xmodem", "wire": True}) as device:
            started = time.monotonic()
            process = kelenv.start(kelcli(), "--speed", str(speed), device.com, kelenv.windows_path(image))
            lines = []
            while True:
                line = process.stdout.readline()
                self.assertTrue(line, "kelcli ended before the interrupt: %r" % lines)
                lines.append(kelenv.cp949(line).strip())
                if lines[-1].endswith("%") and int(lines[-1][:-1]) >= 20:
                    break
            interrupted = time.monotonic()
            process.send_signal(signal.SIGINT)
            run = finish(process, started, timeout=30)
            stopped = time.monotonic() - interrupted
            wire = Wire(settled_record(device), speed)
            state = device.state()
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(lines[0], STATUS)
        # After an interrupt the run reports no failure of its own, but says
        # in words that it was stopped and how the device was left.
        self.assertNotIn(SUCCESS, run.stdout)
        self.assertNotIn(FAILURE, run.stderr)
        self.assertEqual(run.error_lines[-2], "Ctrl+C로 중단되었습니다.", run)
        self.assertRegex(run.error_lines[-1], r"^장치에 취소\(CAN\)를 보내고 포트를 닫았습니다\. 장치는 이미지 307200 B 중 "
                         r"\d+ B만 받았으니 다시 다운로드하십시오\.$")
        self.assertLess(stopped, 5)
        self.assertLess(state["blocks"], 300)
        # The receiver still listening at 115200 hears the cancel there, then
        # the run's closing bytes follow at the user's speed.
        cancel = wire.sent[-6:-3]
        self.assertEqual(bytes(byte for byte, _, _ in cancel), bytes([CAN, CAN, CAN]), wire.sent[-8:])
        self.assertEqual(Wire.speeds(cancel), {TRANSFER_SPEED})
        assert_returned_to_user_speed(self, wire, drained=False)

    def test_missing_file_touches_no_port(self):
        with kelenv.Device({"role": "xmodem"}) as device:
            missing = kelenv.windows_path(os.path.join(self.scratch.path, "nothing.bin"))
            run = run_kelcli(device.com, missing)
            events = settled_record(device)
        self.assertEqual(run.returncode, 2, run)
        # The full path it looked for, as the dialog's box says it.
        self.assertEqual(run.error_lines, [FILE_NOT_FOUND, "이 경로에 파일이 없습니다: " + missing])
        self.assertEqual(events, [])

    def test_bad_command_lines_print_the_usage(self):
        image = kelenv.windows_path(self.image_path)
        with kelenv.Device({"role": "xmodem"}) as device:
            cases = [
                [],
                [device.com],
                ["--speed", "4800", device.com, image],
                ["--speed", "115200x", device.com, image],
                ["--speed", device.com, image],
                ["--fast", device.com, image],
                [device.com, image, "extra"],
            ]
            for args in cases:
                with self.subTest(args=args):
                    run = run_kelcli(*args)
                    self.assertEqual(run.returncode, 2, run)
                    # First what is wrong, then the usage.
                    self.assertTrue(run.error_lines[0].startswith("kelcli: "), run)
                    self.assertTrue(run.error_lines[1].startswith("사용법: kelcli"), run)
                    self.assertEqual(run.lines, [])
            self.assertEqual(settled_record(device), [])


if __name__ == "__main__":
    unittest.main()
