"""kelcli as a production station, on the real kelcli.exe with several
virtual devices: a list of ports at once with failing units among them, the
automatic mode that flashes each port as it appears (and Ctrl+C with a unit
under way), and one record shared by two stations appending at once.

Each unit is kelcli's single download in a process of its own, so every unit
that passes is checked on its wire as the single download is: the frame at
the user's speed, the image whole at 115200, the closing bytes back at the
user's speed."""
import contextlib
import csv
import io
import os
import queue
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from kelcli_support import (CAN, TRANSFER_SPEED, Wire, assert_frame_at_user_speed,  # noqa: E402
                            assert_returned_to_user_speed, image_bytes, kelcli, kelenv, padded, settled_record)
import guiwin  # noqa: E402

SPEED = 38400
RECORD_FIELDS = ["start", "end", "port", "image", "image_size", "image_sha256", "speed", "result", "outcome",
                 "reason", "duration_s", "bytes_acknowledged", "resends", "kelcli_version", "station", "image_path",
                 "check_mode", "run_id", "serial", "operator", "lot", "slot", "image_file_sha256", "boot_line",
                 "computer"]
BOM = "\ufeff"
ISO_8601 = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$"
# Far beyond any case here, so a loaded machine never reaches it.
STATION_LIMIT_S = 240


def sha256(data):
    import hashlib
    return hashlib.sha256(data).hexdigest()


def read_record(path):
    """The record's text (after its byte-order mark, which a record kelcli
    began has) and its rows."""
    with open(path, "rb") as record:
        data = record.read()
    text = data.decode("utf-8")  # the record is UTF-8: a byte that is not fails here
    if text.startswith(BOM):
        text = text[len(BOM):]
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return text, rows


def computer_name():
    """The name a station gives itself by default: the host's (Windows keeps
    its first 15 characters, in capitals)."""
    import socket
    name = socket.gethostname()
    return name if kelenv.NATIVE else name[:15].upper()


class Station:
    """A running station: its output read line by line as it comes."""

    def __init__(self, *args):
        self.process = kelenv.start(kelcli(), *args)
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(kelenv.cp949(raw).rstrip("\r\n"))
        self.lines.put(None)

    def wait_for(self, predicate, timeout=60):
        """The first line (from now) for which predicate holds, else None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if line is None:
                return None
            self.seen.append(line)
            if predicate(line):
                return line
        return None

    def finish(self, timeout=STATION_LIMIT_S):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the station did not end; output: %r" % self.seen[-10:])
        self.reader.join(timeout=30)
        while True:
            line = self.lines.get_nowait() if not self.lines.empty() else None
            if line is None:
                break
            self.seen.append(line)
        return self.process.returncode, self.seen, kelenv.cp949(self.process.stderr.read())


def assert_single_download(test, device, image, speed=SPEED):
    """The unit's wire and what it received are those of one whole download."""
    wire = Wire(settled_record(device), speed)
    assert_frame_at_user_speed(test, wire)
    test.assertEqual(wire.speeds(wire.transfer_part), {TRANSFER_SPEED})
    assert_returned_to_user_speed(test, wire)
    state = device.state()
    test.assertEqual(state["phase"], "done")
    test.assertEqual(state["sha256"], sha256(padded(image)), "%s: image not intact" % device.com)


class SeveralPorts(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)

    def test_failing_units_fail_alone(self):
        image = image_bytes(6000, seed=4)
        image_path = self.scratch.file("펌웨어.bin", image)
        record_path = os.path.join(self.scratch.path, "record.csv")
        scripts = {
            "pass1": {"role": "xmodem"},
            "naks": {"role": "xmodem", "nak_block": 2, "nak_count": 10},
            "pass2": {"role": "xmodem", "nak_block": 3, "nak_count": 2},
            "cancels": {"role": "xmodem", "cancel_after_block": 1},
        }
        devices = {name: kelenv.Device(script) for name, script in scripts.items()}
        for device in devices.values():
            self.addCleanup(device.close)
        missing = "COM199"
        ports = [devices["pass1"].com, devices["naks"].com, missing, devices["pass2"].com, devices["cancels"].com]
        station = Station("--speed", str(SPEED), "--record", kelenv.windows_path(record_path), ",".join(ports),
                          kelenv.windows_path(image_path))
        status, lines, errors = station.finish()
        self.assertEqual(status, 1, (lines, errors))

        for name in ("pass1", "pass2"):
            with self.subTest(unit=name):
                assert_single_download(self, devices[name], image)
        # The failing units failed the way they do alone.
        naks_wire = Wire(settled_record(devices["naks"]), SPEED)
        assert_returned_to_user_speed(self, naks_wire)
        self.assertIn(CAN, devices["cancels"].bytes("out"))

        # Into a pipe: the image by its size and digest first, then every
        # line begins with its port, or is the summary.
        self.assertEqual(lines[0], "이미지: %s  %d B  SHA-256 %s" % (kelenv.windows_path(image_path), len(image),
                                                                   sha256(image)))
        ends = {}
        summary_at = next(i for i, line in enumerate(lines) if line.startswith("요약"))
        for line in lines[1:summary_at]:
            port = line.split(" ")[0]
            self.assertIn(port, ports, line)
            if " PASS" in line or " FAIL" in line:
                self.assertNotIn(port, ends, "two ends for %s" % port)
                ends[port] = line
        self.assertEqual(set(ends), set(ports))
        self.assertIn(" PASS", ends[devices["pass1"].com])
        self.assertIn(" PASS", ends[devices["pass2"].com])
        self.assertIn("(-4)", ends[devices["naks"].com])
        self.assertIn("(-1)", ends[devices["cancels"].com])
        self.assertIn(" FAIL", ends[missing])
        self.assertIn(missing, ends[missing].split(" FAIL", 1)[1], "the reason names the port")
        summary = lines[summary_at:]
        self.assertIn("통과 2", summary[0])
        self.assertIn("실패 3", summary[0])
        failed_in_summary = {line.split()[0] for line in summary[1:]}
        self.assertEqual(failed_in_summary, {devices["naks"].com, devices["cancels"].com, missing})

        with open(record_path, "rb") as record:
            self.assertTrue(record.read().startswith(BOM.encode("utf-8")), "no byte-order mark")
        text, rows = read_record(record_path)
        self.assertEqual(rows[0], RECORD_FIELDS)
        self.assertTrue(text.endswith("\r\n"))
        by_port = {row[2]: dict(zip(RECORD_FIELDS, row)) for row in rows[1:]}
        self.assertEqual(len(rows), 1 + len(ports))
        self.assertEqual(set(by_port), set(ports))
        for port, row in by_port.items():
            with self.subTest(port=port):
                self.assertRegex(row["start"], ISO_8601)
                self.assertRegex(row["end"], ISO_8601)
                self.assertLessEqual(row["start"], row["end"])
                self.assertEqual(row["image"], "펌웨어.bin")
                self.assertEqual(row["image_path"], kelenv.windows_path(image_path))
                self.assertEqual(row["station"], computer_name())
                self.assertEqual(row["computer"], computer_name())
                # What the unit read and sent: nothing for the port that is not there.
                self.assertEqual(row["image_size"], str(len(image)) if port != missing else "")
                self.assertEqual(row["image_sha256"], sha256(image) if port != missing else "")
                # The file's digest when the station began, for every unit.
                self.assertEqual(row["image_file_sha256"], sha256(image))
                self.assertRegex(row["run_id"], r"^[0-9a-f]{32}$")
                self.assertEqual((row["serial"], row["operator"], row["lot"], row["boot_line"]), ("", "", "", ""))
                self.assertEqual(row["speed"], str(SPEED))
                # The unit's own run time (a port that is not there fails within a tick).
                self.assertGreaterEqual(float(row["duration_s"]), 0)
                self.assertEqual(row["kelcli_version"], kelenv.cp949(
                    kelenv.run(kelcli(), "--version").stdout).split()[1])
        self.assertEqual([by_port[devices[n].com]["outcome"] for n in ("pass1", "pass2")], ["PASS", "PASS"])
        self.assertEqual(by_port[devices["pass1"].com]["result"], "0")
        self.assertEqual(by_port[devices["pass1"].com]["bytes_acknowledged"], str(len(image)))
        self.assertEqual(by_port[devices["pass2"].com]["resends"], "2")
        self.assertEqual((by_port[devices["naks"].com]["outcome"], by_port[devices["naks"].com]["result"]),
                         ("FAIL", "-4"))
        self.assertEqual(by_port[devices["naks"].com]["bytes_acknowledged"], "1024")
        self.assertIn("10번", by_port[devices["naks"].com]["reason"])
        self.assertEqual(by_port[devices["cancels"].com]["result"], "-1")
        self.assertEqual((by_port[missing]["outcome"], by_port[missing]["result"]), ("FAIL", ""))
        self.assertEqual(len({row["run_id"] for row in by_port.values()}), len(ports), "a run id twice")
        self.assertIn(missing, by_port[missing]["reason"])

    def test_nothing_starts_without_the_image_or_the_record(self):
        image = image_bytes(3000)
        linux_image_path = self.scratch.file("image.bin", image)
        image_path = kelenv.windows_path(linux_image_path)
        with kelenv.Device({"role": "xmodem"}) as device:
            cases = [
                ("a record that cannot be written", ["--record", kelenv.windows_path(self.scratch.path),
                                                     device.com + ",COM198", image_path], "기록 파일"),
                # The run log's rules hold for the record: never the image, never a device.
                ("the record is the image", ["--record", image_path, device.com + ",COM198", image_path],
                 "기록 파일"),
                # A device's name: NUL on Windows, natively /dev/null.
                ("a log on a device's name", ["--log", "/dev/null" if kelenv.NATIVE else "NUL",
                                              device.com + ",COM198", image_path], "로그 파일"),
                ("a missing image", [device.com + ",COM198", kelenv.windows_path(
                    os.path.join(self.scratch.path, "none.bin"))], "'파일'을 찾을 수 없습니다."),
            ]
            for name, args, text in cases:
                with self.subTest(case=name):
                    result = kelenv.run(kelcli(), *args)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(text, kelenv.cp949(result.stderr))
                    with open(linux_image_path, "rb") as back:
                        self.assertEqual(back.read(), image, "the image changed")
            events = settled_record(device)
        self.assertEqual([e for e in events if e.kind == "in"], [], "the device heard something")


class StationLog(unittest.TestCase):
    def test_every_line_names_its_port_and_a_unit_s_lines_are_in_time_order(self):
        # Four units write into the one log at once: no line may be lost or
        # cut into by another's.
        with kelenv.TempDir() as scratch, contextlib.ExitStack() as devices:
            image_path = kelenv.windows_path(scratch.file("image.bin", image_bytes(3000, seed=3)))
            log_path = os.path.join(scratch.path, "station.log")
            ports = [devices.enter_context(kelenv.Device({"role": "xmodem"})).com for _ in range(4)]
            station = Station("--speed", str(SPEED), "--log", kelenv.windows_path(log_path), ",".join(ports),
                              image_path)
            status, lines, errors = station.finish()
            self.assertEqual(status, 0, (lines, errors))
            with open(log_path, encoding="utf-8") as log:
                log_lines = [line.rstrip("\r\n") for line in log if line.strip()]
        for port in ports:
            outcomes = [line for line in log_lines if ("[%s " % port) in line and "] outcome: success" in line]
            self.assertEqual(len(outcomes), 1, log_lines)
        times = {port: [] for port in ports}
        run_ids = {port: set() for port in ports}
        for line in log_lines:
            stamp, _, rest = line.partition(" ")[2].partition(" ")
            # [port run-id]: the unit's port, and its run's id
            named = rest[1:].split("] ", 1)[0] if rest.startswith("[") else ""
            port, _, run_id = named.rpartition(" ")
            self.assertIn(port, ports, line)
            self.assertRegex(run_id, r"^[0-9a-f]{32}$", line)
            run_ids[port].add(run_id)
            times[port].append(line[:23])
        for port in ports:
            self.assertGreater(len(times[port]), 10, log_lines)
            self.assertEqual(times[port], sorted(times[port]), "%s: lines out of time order" % port)
        # One run id a unit, another for each.
        self.assertEqual([len(ids) for ids in run_ids.values()], [1] * len(ports), run_ids)
        self.assertEqual(len(set.union(*run_ids.values())), len(ports), run_ids)


class SecondInterrupt(unittest.TestCase):
    def test_a_second_ctrl_c_ends_the_station_at_once(self):
        with kelenv.TempDir() as scratch:
            image_path = kelenv.windows_path(scratch.file("image.bin", image_bytes(5000, seed=9)))
            # 3 s for each block's ACK: the unit is surely under way at both interrupts.
            with kelenv.Device({"role": "xmodem", "ack_delay_ms": 3000}) as device:
                station = Station("--record", kelenv.windows_path(os.path.join(scratch.path, "r.csv")),
                                  device.com, image_path)
                self.assertIsNotNone(station.wait_for(lambda line: line.startswith(device.com + "  20%"),
                                                      timeout=90), station.seen)
                station.process.send_signal(signal.SIGINT)
                # The second once the first has been taken (signals sent at
                # once may arrive as one).
                self.assertIsNotNone(station.wait_for(lambda line: line.startswith("중단"), timeout=30),
                                     station.seen)
                station.process.send_signal(signal.SIGINT)
                status, lines, errors = station.finish(timeout=60)
        self.assertEqual(status, 1, (lines, errors))
        # Ended at once: no unit waited for, no summary.
        self.assertFalse(any(line.startswith("요약") for line in lines), lines)
        self.assertFalse(any(" PASS" in line or " FAIL" in line for line in lines), lines)


def add_port(name):
    guiwin.reg("add", guiwin.SERIALCOMM_KEY, "/v", "\\Device\\" + name, "/t", "REG_SZ", "/d", name, "/f")


def remove_port(name):
    guiwin.reg("delete", guiwin.SERIALCOMM_KEY, "/v", "\\Device\\" + name, "/f")


class AutomaticMode(unittest.TestCase):
    """Ports appear as on Windows: the device (a COM link) first, then its
    name in the registry's serial device map, which the station reads."""

    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        # A port that is there before the station starts is no unit.
        self.registry = guiwin.SerialCommRegistry([("\\Device\\COM3", "REG_SZ", "COM3")])
        self.registry.__enter__()
        self.addCleanup(self.registry.__exit__, None, None, None)

    def plug(self, script):
        device = kelenv.Device(script)
        self.addCleanup(device.close)
        add_port(device.com)
        return device

    def unplug(self, device):
        remove_port(device.com)
        device.close()

    def test_each_new_port_once_then_ctrl_c_lets_the_unit_under_way_finish(self):
        image = image_bytes(5000, seed=6)
        image_path = self.scratch.file("image.bin", image)
        record_path = os.path.join(self.scratch.path, "auto.csv")
        station = Station("--watch", "--speed", str(SPEED), "--record", kelenv.windows_path(record_path),
                          kelenv.windows_path(image_path))
        self.addCleanup(lambda: station.process.poll() is None and station.process.kill())
        self.assertIsNotNone(station.wait_for(lambda line: "자동 모드" in line, timeout=60), station.seen)

        # Three devices one after another; the first stays plugged in.
        stays = self.plug({"role": "xmodem", "repeat": True})
        done = station.wait_for(lambda line: line.startswith(stays.com + " PASS"), timeout=90)
        self.assertIsNotNone(done, station.seen)
        second = self.plug({"role": "xmodem", "repeat": True})
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(second.com + " PASS"), timeout=90),
                             station.seen)
        self.unplug(second)
        third = self.plug({"role": "xmodem", "repeat": True})
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(third.com + " PASS"), timeout=90),
                             station.seen)
        for device in (stays, third):
            assert_single_download(self, device, image)
            self.assertEqual(device.state()["runs"], [], "%s flashed more than once" % device.com)

        # A fourth that takes 3 s to acknowledge each block: Ctrl+C once it
        # has taken the first, with four blocks (12 s) still to go.
        slow = self.plug({"role": "xmodem", "ack_delay_ms": 3000})
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(slow.com + "  20%"), timeout=90),
                             station.seen)
        station.process.send_signal(signal.SIGINT)
        status, lines, errors = station.finish(timeout=60)
        self.assertEqual(status, 1, (lines, errors))
        # The interrupted unit's closing steps, as kelcli's own Ctrl+C does
        # them: three CAN at 115200, then the closing bytes at the user's speed.
        wire = Wire(settled_record(slow), SPEED)
        assert_frame_at_user_speed(self, wire)
        assert_returned_to_user_speed(self, wire, drained=False)
        self.assertIn(bytes([CAN] * 3), bytes(b for b, speed, _ in wire.transfer_part if speed == TRANSFER_SPEED))
        self.assertLess(slow.state()["blocks"], 5, "the unit was not under way at the interrupt")
        # The totals come last, the interrupted unit stopped, not failed.
        summary_at = next(i for i, line in enumerate(lines) if line.startswith("요약"))
        summary = lines[summary_at]
        self.assertEqual([line.split()[0] for line in lines[summary_at + 1:]], [slow.com])
        self.assertIn("통과 3", summary)
        self.assertIn("실패 0", summary)
        self.assertIn("중단 1", summary)
        self.assertTrue(any(line.split()[0] == slow.com and "STOPPED" in line for line in lines), lines)
        # COM3 was there from the start: never a unit.
        self.assertFalse(any(line.startswith("COM3 ") for line in lines), lines)

        _, rows = read_record(record_path)
        self.assertEqual(sorted(row[2] for row in rows[1:]), sorted([stays.com, second.com, third.com, slow.com]))
        self.assertEqual({row[2]: row[8] for row in rows[1:]}[slow.com], "STOPPED")


class SharedRecord(unittest.TestCase):
    def test_two_stations_append_to_one_record_at_once(self):
        with kelenv.TempDir() as scratch:
            image_path = kelenv.windows_path(scratch.file("image.bin", image_bytes(2048, seed=8)))
            record_path = os.path.join(scratch.path, "shared.csv")
            devices = [kelenv.Device({"role": "xmodem"}) for _ in range(8)]
            try:
                stations = [Station("--record", kelenv.windows_path(record_path),
                                    ",".join(device.com for device in devices[half::2]), image_path)
                            for half in (0, 1)]
                results = [station.finish() for station in stations]
            finally:
                for device in devices:
                    device.close()
            self.assertEqual([status for status, _, _ in results], [0, 0], results)
            text, rows = read_record(record_path)
        self.assertEqual(rows[0], RECORD_FIELDS)
        self.assertEqual(text.count("start,end,port"), 1, "the header twice")
        self.assertEqual(len(rows), 1 + len(devices), text)
        for row in rows[1:]:
            self.assertEqual(len(row), len(RECORD_FIELDS), row)
            self.assertEqual(row[8], "PASS", row)
        self.assertEqual(sorted(row[2] for row in rows[1:]), sorted(device.com for device in devices))


if __name__ == "__main__":
    unittest.main()
