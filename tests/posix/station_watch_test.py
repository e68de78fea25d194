"""Automatic mode over a shift, on the native station: whatever happens to a
unit, the operator sees it and the record has it. Each arrival is one try; a
unit that cannot start (its port held by another program) is a FAIL with its
reason, tried again only once its port has gone and come back; an image
replaced during the shift is not sent under the old digest; an image gone
ends the station; a kelcli replaced on disk (an update) still runs the
station's units."""
import fcntl
import os
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "cli"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from kelcli_support import image_bytes, kelcli, kelenv, padded  # noqa: E402
from test_station import RECORD_FIELDS, SPEED, Station, read_record, sha256  # noqa: E402


class WatchCases(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.image = image_bytes(2048, seed=21)
        self.image_path = self.scratch.file("image.bin", self.image)
        self.record_path = os.path.join(self.scratch.path, "record.csv")

    def port(self, name):
        return os.path.join(self.scratch.path, name)

    def plug(self, port, script=None):
        device = kelenv.Device(script or {"role": "xmodem", "repeat": True})
        self.addCleanup(device.close)
        os.symlink(device.com, port)
        return device

    def unplug(self, port):
        os.unlink(port)

    def watch(self, ports, program=None):
        station = Station("--watch", "--speed", str(SPEED), "--record", self.record_path, ",".join(ports),
                          self.image_path) if program is None else None
        if program is not None:
            kelenv_exe = kelenv.exe
            kelenv.exe = lambda name: program
            try:
                station = Station("--watch", "--speed", str(SPEED), "--record", self.record_path, ",".join(ports),
                                  self.image_path)
            finally:
                kelenv.exe = kelenv_exe
        self.addCleanup(lambda: station.process.poll() is None and station.process.kill())
        self.assertIsNotNone(station.wait_for(lambda line: "자동 모드" in line, timeout=60), station.seen)
        return station

    def end(self, station, expected_status):
        station.process.send_signal(signal.SIGINT)
        status, lines, errors = station.finish(timeout=60)
        self.assertEqual(status, expected_status, (lines, errors))
        return lines

    def rows(self):
        _, rows = read_record(self.record_path)
        return [dict(zip(RECORD_FIELDS, row)) for row in rows[1:]]

    def ended(self, station, port, word, timeout=90):
        line = station.wait_for(lambda line: line.startswith(port + " " + word), timeout=timeout)
        self.assertIsNotNone(line, station.seen)
        return line

    def test_a_port_held_by_another_program_is_one_failed_try_until_it_comes_back(self):
        held = self.port("held")
        device = self.plug(held)
        holder = os.open(device.com, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, holder)
        fcntl.flock(holder, fcntl.LOCK_EX)  # as kelcli holds a port it runs on
        station = self.watch([held])
        self.assertIn("다른 프로그램이 쓰고 있습니다", self.ended(station, held, "FAIL"))
        # Still there, still held: no second try while it stays.
        time.sleep(3)
        fcntl.flock(holder, fcntl.LOCK_UN)
        time.sleep(2)
        self.assertEqual([row["outcome"] for row in self.rows()], ["FAIL"])
        # Gone and back: a new unit, which now passes.
        self.unplug(held)
        time.sleep(3)  # gone for several of the station's half-second looks
        os.symlink(device.com, held)
        self.ended(station, held, "PASS")
        lines = self.end(station, 1)
        self.assertEqual([line for line in lines if line.startswith(held + " FAIL")].__len__(), 1, lines)
        self.assertEqual([row["outcome"] for row in self.rows()], ["FAIL", "PASS"])

    def test_an_image_replaced_during_the_shift_is_not_sent(self):
        first, second = self.port("first"), self.port("second")
        station = self.watch([first, second])
        self.plug(first)
        self.ended(station, first, "PASS")
        # A new build copied over the image the station started with.
        replaced = image_bytes(3000, seed=22)
        with open(self.image_path + ".new", "wb") as out:
            out.write(replaced)
        os.replace(self.image_path + ".new", self.image_path)
        device = self.plug(second)
        self.assertIn("바뀌었습니다", self.ended(station, second, "FAIL"))
        self.end(station, 1)
        self.assertNotIn(bytes.fromhex("02303034374b373030"), device.bytes("in"), "the frame went out")
        rows = {row["port"]: row for row in self.rows()}
        self.assertEqual((rows[first]["image_size"], rows[first]["image_sha256"]),
                         (str(len(self.image)), sha256(self.image)))
        # The record names the bytes the unit found, which it did not send.
        self.assertEqual((rows[second]["outcome"], rows[second]["image_size"], rows[second]["image_sha256"]),
                         ("FAIL", str(len(replaced)), sha256(replaced)))
        self.assertIn("바뀌었습니다", rows[second]["reason"])

    def test_an_image_gone_ends_the_station(self):
        first = self.port("first")
        station = self.watch([first])
        os.unlink(self.image_path)
        self.plug(first)
        self.ended(station, first, "FAIL")
        status, lines, errors = station.finish(timeout=60)
        self.assertEqual(status, 2, (lines, errors))
        self.assertTrue(any("이미지 파일을 읽을 수 없어" in line for line in lines), lines)
        self.assertEqual([row["outcome"] for row in self.rows()], ["FAIL"])

    def test_units_run_from_the_station_s_program_after_it_was_replaced_on_disk(self):
        program = os.path.join(self.scratch.path, "kelcli")
        shutil.copy2(kelcli(), program)
        first = self.port("first")
        station = self.watch([first], program=program)
        # An update: the file is replaced by another program (here one that
        # cannot run at all).
        os.unlink(program)
        with open(program, "w") as out:
            out.write("#!/bin/sh\nexit 3\n")
        os.chmod(program, 0o755)
        device = self.plug(first)
        self.ended(station, first, "PASS")
        self.end(station, 0)
        self.assertEqual(device.state()["sha256"], sha256(padded(self.image)))


class RepeatedPorts(unittest.TestCase):
    """One device under two names is refused before anything is sent; two
    paths that differ only in case are two ports."""

    def test_one_device_under_two_names(self):
        with kelenv.TempDir() as scratch, kelenv.Device({"role": "xmodem"}) as device:
            image_path = scratch.file("image.bin", image_bytes(1024))
            by_id = os.path.join(scratch.path, "usb-FTDI_A1")
            os.symlink(device.com, by_id)
            cases = [
                ("a link beside its device", [], device.com + "," + by_id),
                ("the same in automatic mode", ["--watch"], by_id + "," + device.com),
            ]
            for name, options, ports in cases:
                with self.subTest(case=name):
                    result = kelenv.run(kelcli(), *options, ports, image_path, timeout=60)
                    self.assertEqual(result.returncode, 2, result)
                    self.assertIn("kelcli: 포트 목록", kelenv.cp949(result.stderr))
                    self.assertIn("두 번 쓴 포트", kelenv.cp949(result.stderr))
            self.assertEqual([e for e in device.settled_record() if e.kind == "in"], [], "the device heard something")

    def test_paths_that_differ_in_case_are_two_ports(self):
        with kelenv.TempDir() as scratch, kelenv.Device({"role": "xmodem"}) as lower, \
                kelenv.Device({"role": "xmodem"}) as upper:
            image = image_bytes(1024)
            image_path = scratch.file("image.bin", image)
            ports = [os.path.join(scratch.path, "ttyacm0"), os.path.join(scratch.path, "TTYACM0")]
            os.symlink(lower.com, ports[0])
            os.symlink(upper.com, ports[1])
            result = kelenv.run(kelcli(), "--speed", str(SPEED), ",".join(ports), image_path, timeout=120)
            self.assertEqual(result.returncode, 0, result)
            for device in (lower, upper):
                self.assertEqual(device.state()["sha256"], sha256(padded(image)))


if __name__ == "__main__":
    unittest.main()
