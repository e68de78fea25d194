"""Every way a kelcli run can end is a clean end.

Stop requests other than Ctrl+C (SIGTERM, SIGHUP) end a run the way the
first Ctrl+C does: the cancel at 115200 when the transfer was cut, the
closing bytes at the user's speed, the log naming the request and ending
with the outcome line, exit status 1. A reader of the output that goes away
never ends a run. And only an ordinary disk file is an image: a folder, a
fifo, a device, a socket is refused at once, with exit status 2 and what it
is in words, before any port is opened (a fifo nobody writes would hold the
run in its open)."""
import os
import re
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
from kelcli_support import (CAN, SUCCESS, TRANSFER_SPEED, Wire, image_bytes, kelcli, kelenv,  # noqa: E402
                            run_kelcli, settled_record)

SPEED = 38400
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$")
IMAGE_REFUSED = "이미지 파일로 보낼 수 없습니다: "
ONLY_REGULAR = "디스크의 보통 파일만 이미지로 보낼 수 있습니다."


def log_texts(path):
    with open(path, "rb") as log:
        return [STAMP.match(line).group(1) for line in log.read().decode("utf-8").splitlines()]


def read_until_percent(process, percent):
    """Reads the run's progress lines until `percent` is reached; the lines read."""
    lines = []
    while True:
        line = process.stdout.readline()
        if not line:
            return lines
        lines.append(kelenv.cp949(line).strip())
        if lines[-1].endswith("%") and int(lines[-1][:-1]) >= percent:
            return lines


class StopRequests(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()

    def tearDown(self):
        self.scratch.__exit__()

    # (request, signal, its words in the log, the reason the user reads).
    # Natively the signals themselves; Wine turns SIGINT into the console's
    # Ctrl+C and has no way to hand a console program the other requests.
    REQUESTS = [
        ("Ctrl+C", signal.SIGINT, "the user (Ctrl+C)", "Ctrl+C로 중단되었습니다."),
        ("SIGTERM", signal.SIGTERM, "SIGTERM", "종료 요청(SIGTERM)을 받아 중단되었습니다."),
        ("SIGHUP", signal.SIGHUP, "SIGHUP (the terminal went away)", "터미널이 끊겨(SIGHUP) 중단되었습니다."),
    ]

    def test_a_stop_request_mid_transfer_ends_the_run_as_ctrl_c_does(self):
        image = self.scratch.file("big.bin", image_bytes(200 * 1024))
        for name, number, words, reason in self.REQUESTS:
            if not kelenv.NATIVE and number != signal.SIGINT:
                continue
            with self.subTest(name):
                log = os.path.join(self.scratch.path, name + ".log")
                with kelenv.Device({"role": "xmodem", "wire": True}) as device:
                    process = kelenv.start(kelcli(), "--speed", str(SPEED), "--log", kelenv.windows_path(log),
                                           device.com, kelenv.windows_path(image))
                    lines = read_until_percent(process, 10)
                    self.assertTrue(lines and lines[-1].endswith("%"), "kelcli ended first: %r" % lines)
                    process.send_signal(number)
                    try:
                        _, errors = process.communicate(timeout=60)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.communicate()
                        self.fail("kelcli did not end after %s" % name)
                    wire = Wire(settled_record(device), SPEED)
                self.assertEqual(process.returncode, 1)
                # The reason names the request, not always Ctrl+C.
                self.assertIn(reason, kelenv.cp949(errors).splitlines())
                # The receiver listening at 115200 hears the cancel there,
                # then the closing bytes come at the user's speed.
                cancel = wire.sent[-6:-3]
                self.assertEqual(bytes(byte for byte, _, _ in cancel), bytes([CAN] * 3))
                self.assertEqual(Wire.speeds(cancel), {TRANSFER_SPEED})
                self.assertEqual(wire.closing, bytes([CAN] * 3))
                self.assertEqual(Wire.speeds(wire.closing_part), {SPEED})
                texts = log_texts(log)
                self.assertIn("run interrupted by " + words, texts)
                self.assertIn("closing steps done, port closed", texts)
                self.assertRegex(texts[-1], r"^outcome: interrupted by the user \(exit status 1\), ")

    def test_a_reader_of_the_output_that_goes_away_does_not_end_the_run(self):
        image = self.scratch.file("image.bin", image_bytes(20 * 1024))
        log = os.path.join(self.scratch.path, "closed.log")
        with kelenv.Device({"role": "xmodem"}) as device:
            process = kelenv.start(kelcli(), "--speed", str(SPEED), "--log", kelenv.windows_path(log),
                                   device.com, kelenv.windows_path(image))
            # As `kelcli ... | head -1`: one line, then the reader is gone.
            self.assertTrue(process.stdout.readline())
            process.stdout.close()
            try:
                process.wait(timeout=120)
            except subprocess.TimeoutExpired:
                process.kill()
                self.fail("kelcli did not end")
            process.stderr.close()
        self.assertEqual(process.returncode, 0)
        self.assertRegex(log_texts(log)[-1], r"^outcome: success \(exit status 0\), ")


class StationStopRequests(unittest.TestCase):
    def test_a_stop_request_stops_the_units_records_them_and_ends_with_the_summary(self):
        from test_station import Station, read_record  # noqa: E402  (beside this test)
        for name, number, _, reason in StopRequests.REQUESTS:
            if not kelenv.NATIVE and number != signal.SIGINT:
                continue
            with self.subTest(name), kelenv.TempDir() as scratch:
                image = kelenv.windows_path(scratch.file("image.bin", image_bytes(5000, seed=4)))
                record = os.path.join(scratch.path, "record.csv")
                # 3 s for each block's ACK: the unit is surely under way at the request.
                with kelenv.Device({"role": "xmodem", "ack_delay_ms": 3000}) as device:
                    station = Station("--speed", str(SPEED), "--record", kelenv.windows_path(record),
                                      device.com, image)
                    self.addCleanup(lambda: station.process.poll() is None and station.process.kill())
                    self.assertIsNotNone(station.wait_for(lambda line: line.startswith(device.com + "  20%"),
                                                          timeout=90), station.seen)
                    station.process.send_signal(number)
                    status, lines, errors = station.finish(timeout=90)
                    wire = Wire(settled_record(device), SPEED)
                self.assertEqual(status, 1, (lines, errors))
                # The unit stopped as by Ctrl+C: the cancel at 115200, the
                # closing bytes at the user's speed.
                self.assertEqual(wire.closing, bytes([CAN] * 3))
                self.assertEqual(Wire.speeds(wire.closing_part), {SPEED})
                # The unit's end (stopped, not failed), then the summary last.
                ended = [i for i, line in enumerate(lines) if line.startswith(device.com + " STOPPED")]
                # The station passed its request on: the unit names it.
                self.assertTrue(ended and lines[ended[0]].endswith(reason), lines)
                summary = [i for i, line in enumerate(lines) if line.startswith("요약")]
                self.assertEqual(len(ended), 1, lines)
                self.assertEqual(len(summary), 1, lines)
                self.assertLess(ended[0], summary[0], lines)
                _, rows = read_record(record)
                units = [dict(zip(rows[0], row)) for row in rows[1:]]
                self.assertEqual([(unit["port"], unit["outcome"]) for unit in units], [(device.com, "STOPPED")], rows)


class ImageKinds(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()

    def tearDown(self):
        self.scratch.__exit__()

    def kinds(self):
        """(kind, the image as given, its words)."""
        kinds = [("folder", kelenv.windows_path(self.scratch.path), "폴더입니다.")]
        if kelenv.NATIVE:
            # Nobody writes it: opening it for reading the usual way blocks.
            fifo = os.path.join(self.scratch.path, "image.fifo")
            os.mkfifo(fifo)
            kinds.append(("fifo", fifo, "FIFO(이름 있는 파이프)입니다."))
            unix = os.path.join(self.scratch.path, "image.sock")
            self.listener = socket.socket(socket.AF_UNIX)
            self.listener.bind(unix)
            self.addCleanup(self.listener.close)
            kinds += [("device", "/dev/null", "장치입니다."),
                      ("terminal", "/dev/tty", "장치입니다."),
                      ("socket", unix, "소켓입니다.")]
        else:
            # A Linux fifo does not exist for a Windows program (Wine shows
            # none through Z:); Windows' own are in the device namespace.
            kinds += [("named pipe", "\\\\.\\pipe\\kelcli-image", "장치입니다."),
                      ("device by its name", "NUL", "장치입니다."),
                      ("serial port by its name", "COM1", "장치입니다.")]
        return kinds

    def test_only_an_ordinary_file_is_an_image(self):
        for kind, path, words in self.kinds():
            with self.subTest(kind), kelenv.Device({"role": "xmodem"}) as device:
                log = os.path.join(self.scratch.path, kind.replace(" ", "-") + ".log")
                run = run_kelcli("--speed", str(SPEED), "--log", kelenv.windows_path(log), device.com, path,
                                 timeout=60)
                events = settled_record(device)
                self.assertEqual(run.returncode, 2, run)
                self.assertEqual(run.error_lines, [IMAGE_REFUSED + path, words + " " + ONLY_REGULAR], run)
                self.assertNotIn(SUCCESS, run.stdout)
                # The port was never opened: no frame, no speed set.
                self.assertEqual([e for e in events if e.kind in ("in", "speed")], [])
                texts = log_texts(log)
                self.assertRegex(texts[0], r"image not readable$")
                self.assertTrue(any(t.startswith("image refused: ") for t in texts), texts)
                self.assertRegex(texts[-1], r"^outcome: not started \(exit status 2\), ")


if __name__ == "__main__":
    unittest.main()
