"""No record line is lost without a word, and each names the block check its
unit ran in: one table of the ways a run log or a station's record can be
pointed wrong or taken away under a running station, and of the images no
unit can send, on the real kelcli (natively and kelcli.exe under Wine).

Links are refused natively only: Wine shows a Linux symbolic link as the file
it leads to (no reparse point), so the Windows side's refusal of a reparse
point cannot be shown under Wine. Stopping the station with SIGSTOP is done
natively only (the Windows program's process under Wine is not ours to stop
cleanly). A kelcli whose worker thread could not start cannot be made here on
either side (the system always gives the thread); its words are in the code.
"""
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from kelcli_support import CAN, STX, TRANSFER_SPEED, image_bytes, kelenv, run_kelcli  # noqa: E402
from test_station import BOM, RECORD_FIELDS, SPEED, Station, read_record  # noqa: E402
from test_station_record import SmallFilesystem  # noqa: E402

# A record begun before the check mode was recorded: appended to in its shape.
EARLIER_HEADER = ",".join(RECORD_FIELDS[:16]) + "\r\n"
# Far beyond a run that refuses at once; a run that spins never gets there.
REFUSAL_LIMIT_S = 60
LOG_STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ")


def rows_of(path):
    _, rows = read_record(path)
    return rows[0], [dict(zip(rows[0], row)) for row in rows[1:]]


def iso_seconds(text):
    """An ISO 8601 time of the record as seconds since the epoch."""
    from datetime import datetime
    return datetime.strptime(text[:-3] + text[-2:], "%Y-%m-%dT%H:%M:%S.%f%z").timestamp()


def log_seconds(line):
    from datetime import datetime
    return datetime.strptime(LOG_STAMP.match(line).group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()


class RecordsKept(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.image = image_bytes(3000, seed=29)
        self.image_path = self.scratch.file("image.bin", self.image)

    def path(self, name):
        return os.path.join(self.scratch.path, name)

    def device(self, script=None):
        device = kelenv.Device(script or {"role": "xmodem"})
        self.addCleanup(device.close)
        return device

    @staticmethod
    def heard(device):
        return [e for e in device.settled_record() if e.kind == "in"]

    def station(self, *args):
        station = Station(*args)
        self.addCleanup(lambda: station.process.poll() is None and station.process.kill())
        return station

    def test_no_record_line_is_lost_without_a_word(self):
        cases = [("an empty image", self.case_empty_image),
                 ("an image of 2 GiB", self.case_image_of_2_gib),
                 ("a record removed during a shift", self.case_record_removed),
                 ("a record replaced during a shift", self.case_record_replaced),
                 ("a full disk under a running station", self.case_full_disk_during_the_shift),
                 ("a full disk at the start", self.case_full_disk_at_the_start)]
        if kelenv.NATIVE:
            cases += [("a dangling link as --log", self.case_dangling_link_as_log),
                      ("a dangling link as --record", self.case_dangling_link_as_record),
                      ("a link to a file as --log", self.case_link_to_a_file_as_log),
                      ("a link to a record as --record", self.case_link_to_a_record),
                      ("a station held up by SIGSTOP", self.case_station_held_up),
                      ("a second name of a watched device", self.case_second_name_of_a_watched_device)]
        for name, case in cases:
            with self.subTest(case=name):
                case()

    # -- links (natively) ---------------------------------------------------

    def refused(self, run, path, device):
        self.assertEqual(run.returncode, 2, run)
        self.assertIn(path, run.stderr)
        self.assertIn("링크", run.stderr)
        self.assertEqual(self.heard(device), [], "the device heard something")

    def case_dangling_link_as_log(self):
        link = self.path("dangling.log")
        os.symlink(self.path("gone/run.log"), link)
        device = self.device()
        # Before: O_CREAT|O_EXCL said EEXIST and the plain open ENOENT, for ever.
        run = run_kelcli("--log", link, device.com, self.image_path, timeout=REFUSAL_LIMIT_S)
        self.refused(run, link, device)
        self.assertFalse(os.path.exists(self.path("gone")))

    def case_dangling_link_as_record(self):
        link = self.path("dangling.csv")
        os.symlink(self.path("unmounted-share/record.csv"), link)
        device = self.device()
        run = run_kelcli("--record", link, device.com, self.image_path, timeout=REFUSAL_LIMIT_S)
        self.refused(run, link, device)

    def case_link_to_a_file_as_log(self):
        system_file = self.scratch.file("passwd", b"root:x:0:0::/root:/bin/sh\n")
        link = self.path("run.log")
        os.symlink(system_file, link)
        device = self.device()
        run = run_kelcli("--log", link, device.com, self.image_path, timeout=REFUSAL_LIMIT_S)
        self.refused(run, link, device)
        with open(system_file, "rb") as kept:
            self.assertEqual(kept.read(), b"root:x:0:0::/root:/bin/sh\n")

    def case_link_to_a_record(self):
        record = self.scratch.file("real.csv", (BOM + EARLIER_HEADER).encode())
        link = self.path("record.csv")
        os.symlink(record, link)
        device = self.device()
        run = run_kelcli("--record", link, device.com, self.image_path, timeout=REFUSAL_LIMIT_S)
        self.refused(run, link, device)
        with open(record, "rb") as kept:
            self.assertEqual(kept.read(), (BOM + EARLIER_HEADER).encode())

    # -- images no unit can send ---------------------------------------------

    def refused_image(self, image):
        for form in ("single run", "station"):
            device = self.device()
            args = ["--record", kelenv.windows_path(self.path("refused.csv"))] if form == "station" else []
            run = run_kelcli(*args, device.com, kelenv.windows_path(image), timeout=REFUSAL_LIMIT_S)
            # Before: the port was opened (DTR and RTS raised) and the run
            # failed there (exit 1); a station hashed the image first.
            self.assertEqual(run.returncode, 2, (form, run))
            self.assertIn("이미지 파일로 보낼 수 없습니다", run.stderr, (form, run))
            self.assertEqual(self.heard(device), [], form)
            self.assertFalse(os.path.exists(self.path("refused.csv")), "%s: a record was begun" % form)

    def case_empty_image(self):
        self.refused_image(self.scratch.file("empty.bin", b""))

    def case_image_of_2_gib(self):
        big = self.path("big.bin")
        with open(big, "wb") as out:
            out.truncate(2 << 30)  # sparse: no disk spent
        self.refused_image(big)

    # -- a record taken away under a running station --------------------------

    def two_units(self, record, between):
        """A station of a quick unit and a slow one; `between` runs once the
        quick one has passed and the slow one is still under way."""
        quick = self.device()
        slow = self.device({"role": "xmodem", "ack_delay_ms": 2500})
        station = self.station("--speed", str(SPEED), "--record", kelenv.windows_path(record),
                               quick.com + "," + slow.com, kelenv.windows_path(self.image_path))
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(quick.com + " PASS"), timeout=120),
                             station.seen)
        # The screen's PASS comes before the record's line: wait for the line.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (os.path.exists(record) and len(rows_of(record)[1]) == 1):
            time.sleep(0.05)
        self.assertEqual([row["port"] for row in rows_of(record)[1]], [quick.com])
        between()
        status, lines, errors = station.finish()
        return status, lines, errors, quick, slow

    def check_begun_again(self, record, lines, slow):
        self.assertTrue(any("새로 시작" in line for line in lines), lines)
        header, rows = rows_of(record)
        self.assertEqual(header, RECORD_FIELDS)
        self.assertEqual([(row["port"], row["outcome"]) for row in rows], [(slow.com, "PASS")])

    def case_record_removed(self):
        record = self.path("removed.csv")
        status, lines, errors, _, slow = self.two_units(record, lambda: os.unlink(record))
        self.assertEqual(status, 0, (lines, errors))
        self.check_begun_again(record, lines, slow)

    def case_record_replaced(self):
        record = self.path("rotated.csv")
        kept = self.path("rotated-1.csv")
        status, lines, errors, quick, slow = self.two_units(record, lambda: os.rename(record, kept))
        self.assertEqual(status, 0, (lines, errors))
        self.check_begun_again(record, lines, slow)
        _, rows = rows_of(kept)
        self.assertEqual([row["port"] for row in rows], [quick.com])

    def small_filesystem(self, name):
        small = SmallFilesystem(self.path(name))
        self.addCleanup(small.close)
        if not small.mounted:
            self.skipTest("a tmpfs cannot be mounted here: %s" % small.why)
        return small

    def case_full_disk_during_the_shift(self):
        small = self.small_filesystem("small")
        # Full but for a few bytes: the header is there, no unit's line fits.
        start = (BOM + EARLIER_HEADER).encode()
        filling = start + b"#" * (8192 - 40 - len(start)) + b"\r\n"
        record = os.path.join(small.path, "full.csv")
        with open(record, "wb") as out:
            out.write(filling)
        devices = [self.device() for _ in range(3)]
        station = self.station("--speed", str(SPEED), "--record", kelenv.windows_path(record),
                               ",".join(d.com for d in devices), kelenv.windows_path(self.image_path))
        status, lines, errors = station.finish()
        self.assertEqual(status, 1, (lines, errors))
        for device in devices:
            # Said for every line lost, naming its unit (before: once, naming none).
            said = [line for line in lines if line.startswith(device.com + ": ") and "기록 파일에 쓰지 못했습니다" in line]
            self.assertEqual(len(said), 1, (device.com, lines))
            self.assertIn("자리가 없습니다", said[0])
        summary = lines[[i for i, line in enumerate(lines) if "기록 파일에 줄이 없는 장치 3대" in line][0]:]
        for device in devices:
            self.assertTrue(any(line.strip().startswith(device.com + " ") for line in summary), (device.com, summary))
        with open(record, "rb") as kept:
            self.assertEqual(kept.read(), filling, "a torn line was left in the record")

    def case_full_disk_at_the_start(self):
        small = self.small_filesystem("full")
        filler = os.path.join(small.path, "filler")
        with open(filler, "wb") as out:
            try:
                out.write(b"#" * 65536)
                out.flush()
            except OSError:
                pass  # the disk is full: as meant
        record = os.path.join(small.path, "record.csv")
        device = self.device()
        run = run_kelcli("--record", kelenv.windows_path(record), device.com, kelenv.windows_path(self.image_path),
                         timeout=REFUSAL_LIMIT_S)
        self.assertEqual(run.returncode, 2, run)
        self.assertIn("기록 파일을 쓸 수 없습니다", run.stderr)
        self.assertIn("자리가 없습니다", run.stderr, run)
        self.assertFalse(os.path.exists(record), "an empty record was left behind")
        self.assertEqual(self.heard(device), [], "the device heard something")

    # -- the unit's own times (natively) ---------------------------------------

    def case_station_held_up(self):
        device = self.device({"role": "xmodem", "ack_delay_ms": 400})
        record = self.path("held.csv")
        log = self.path("held.log")
        station = self.station("--speed", str(SPEED), "--record", record, "--log", log, device.com,
                               self.image_path)
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(device.com), timeout=120), station.seen)
        # Held for longer than the unit takes (three blocks, 0.4 s each).
        station.process.send_signal(signal.SIGSTOP)
        try:
            time.sleep(8)
        finally:
            station.process.send_signal(signal.SIGCONT)
        status, lines, errors = station.finish()
        self.assertEqual(status, 0, (lines, errors))
        _, rows = rows_of(record)
        self.assertEqual(len(rows), 1, rows)
        row = rows[0]
        with open(log, encoding="utf-8") as text:
            stamped = [line for line in text if LOG_STAMP.match(line)]
        unit_start, unit_end = log_seconds(stamped[0]), log_seconds(stamped[-1])
        # The record's times are the unit's (its log's first and last lines
        # lie inside them), not the station's reading 8 s late.
        start, end = iso_seconds(row["start"]), iso_seconds(row["end"])
        self.assertLessEqual(start, unit_start + 0.01, row)
        self.assertGreaterEqual(end, unit_end - 0.01, row)
        self.assertLess(end - unit_end, 1.0, (row, stamped[-1]))
        self.assertLess(unit_start - start, 1.0, (row, stamped[0]))
        self.assertAlmostEqual(float(row["duration_s"]), end - start, delta=0.05)

    # -- automatic mode (natively: a port there is any path to its device) -----

    def case_second_name_of_a_watched_device(self):
        first, second, other = self.path("ttyFIRST"), self.path("by-id-first"), self.path("ttyOTHER")
        record = self.path("watch.csv")
        station = self.station("--watch", "--speed", str(SPEED), "--record", record,
                               ",".join([first, second, other]), self.image_path)
        self.assertIsNotNone(station.wait_for(lambda line: "자동 모드" in line, timeout=60), station.seen)
        device = self.device({"role": "xmodem", "repeat": True})
        os.symlink(device.com, first)
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(first + " PASS"), timeout=120),
                             station.seen)
        # Its second name appears after the first was flashed (as a by-id link
        # comes after its ttyUSB0); then another device, whose pass shows that
        # the station has looked at the ports since.
        os.symlink(device.com, second)
        another = self.device({"role": "xmodem", "repeat": True})
        os.symlink(another.com, other)
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(other + " PASS"), timeout=120),
                             station.seen)
        station.process.send_signal(signal.SIGINT)
        status, lines, errors = station.finish()
        self.assertEqual(status, 0, (lines, errors))
        _, rows = rows_of(record)
        self.assertEqual(sorted(row["port"] for row in rows), sorted([first, other]), rows)


class CheckMode(unittest.TestCase):
    """The mode each unit ran in, in the record and the JSON end, and
    --require-crc, which refuses a device that asks for checksums before any
    block."""

    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.image = image_bytes(2500, seed=3)
        self.image_path = kelenv.windows_path(self.scratch.file("image.bin", self.image))

    def device(self, mode):
        device = kelenv.Device({"role": "xmodem", "mode": mode})
        self.addCleanup(device.close)
        return device

    def json_end(self, *args):
        result = kelenv.run(kelcli_program(), "--json", *args, timeout=180)
        objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
        return result.returncode, objects[-1], kelenv.cp949(result.stderr)

    def test_single_runs(self):
        cases = [("crc", [], 0, "success", "crc"),
                 ("checksum", [], 0, "success", "checksum"),
                 ("crc", ["--require-crc"], 0, "success", "crc"),
                 ("checksum", ["--require-crc"], 1, "checksum_refused", "checksum")]
        for mode, extra, status, key, named in cases:
            with self.subTest(device=mode, options=extra):
                device = self.device(mode)
                code, end, errors = self.json_end(*extra, "--speed", str(SPEED), device.com, self.image_path)
                self.assertEqual((code, end["reason_key"], end["check_mode"]), (status, key, named), (end, errors))
                sent = device.bytes("in", TRANSFER_SPEED)
                if key == "checksum_refused":
                    self.assertEqual(end["result"], -3, end)
                    self.assertIn("체크섬", end["reason"])
                    self.assertNotIn(bytes([STX]), sent, "a block went out")
                    self.assertIn(bytes([CAN]) * 3, sent, "the device was not told")
                else:
                    self.assertEqual(device.state()["phase"], "done")

    def test_a_station_records_each_unit_s_mode(self):
        record = os.path.join(self.scratch.path, "modes.csv")
        crc, checksum = self.device("crc"), self.device("checksum")
        station = Station("--speed", str(SPEED), "--record", kelenv.windows_path(record),
                          crc.com + "," + checksum.com, self.image_path)
        status, lines, errors = station.finish()
        self.assertEqual(status, 0, (lines, errors))
        refusing = self.device("checksum")
        station = Station("--require-crc", "--speed", str(SPEED), "--record", kelenv.windows_path(record),
                          refusing.com, self.image_path)
        status, lines, errors = station.finish()
        self.assertEqual(status, 1, (lines, errors))
        _, rows = rows_of(record)
        by_port = {row["port"]: row for row in rows}
        self.assertEqual((by_port[crc.com]["check_mode"], by_port[crc.com]["outcome"]), ("crc", "PASS"))
        self.assertEqual((by_port[checksum.com]["check_mode"], by_port[checksum.com]["outcome"]),
                         ("checksum", "PASS"))
        refused = by_port[refusing.com]
        self.assertEqual((refused["check_mode"], refused["outcome"], refused["result"]), ("checksum", "FAIL", "-3"))
        self.assertNotIn(bytes([STX]), refusing.bytes("in", TRANSFER_SPEED))


def kelcli_program():
    return kelenv.exe("kelcli.exe")


if __name__ == "__main__":
    unittest.main()
