"""Every unit known, on the real kelcli (natively, and kelcli.exe under Wine
for the Windows file locking and names), against the virtual devices: each
unit's serial number written into its own copy of the image (what each
device received is checked byte for byte against its unit's patched image
and against its line of the record), the journal's rule that no number is
ever given twice (across a stop and a new start, a station killed with
SIGKILL once it has journaled a number, two stations on one journal at
once), and every refusal made before any device hears anything."""
import hashlib
import json
import os
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from kelcli_support import image_bytes, kelcli, kelenv, padded, settled_record  # noqa: E402
from test_station import RECORD_FIELDS, SPEED, Station, read_record  # noqa: E402

FIELD_OFFSET = 0x210
FIELD_SIZE = 16
SERIAL_AT = "0x%X:%d" % (FIELD_OFFSET, FIELD_SIZE)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def blank_image(size=3000, fill=0xFF, seed=5):
    """An image whose serial field is blank (all `fill`)."""
    data = bytearray(image_bytes(size, seed=seed))
    data[FIELD_OFFSET:FIELD_OFFSET + FIELD_SIZE] = bytes([fill]) * FIELD_SIZE
    return bytes(data)


def patched(image, serial):
    data = bytearray(image)
    data[FIELD_OFFSET:FIELD_OFFSET + FIELD_SIZE] = serial.encode("ascii").ljust(FIELD_SIZE, b"\0")
    return bytes(data)


def json_objects(stdout):
    return [json.loads(line) for line in stdout.decode("utf-8").splitlines()]


def journal_taken(path):
    """How many numbers a journal holds, while a station may be writing it:
    0 for one not there yet, or created and not yet given its header."""
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as journal:
        lines = journal.read().decode("utf-8", errors="replace").split("\n")
    return len([line for line in lines[2:] if line]) if lines[0] == "# kelcli serial journal" else 0


def journal_serials(path):
    """The numbers a journal holds as taken, in its order."""
    with open(path, "rb") as journal:
        lines = journal.read().decode("utf-8").split("\n")
    assert lines[0] == "# kelcli serial journal", lines[:2]
    return [line.split("\t")[0] for line in lines[2:] if line]


class Scratch(kelenv.DevicesCase):
    def heard_nothing(self, device):
        return not [e for e in device.settled_record() if e.kind == "in"]

    def assert_received(self, device, image):
        """The device took `image` whole (its fill included), and nothing else."""
        settled_record(device)
        state = device.state()
        self.assertEqual(state["phase"], "done", device.com)
        self.assertEqual(state["sha256"], sha256(padded(image)), "%s: not its own image" % device.com)


class SerialNumbers(Scratch):
    def station(self, ports, image_path, *extra):
        record = kelenv.windows_path(self.path("record.csv"))
        station = Station("--speed", str(SPEED), "--record", record, *extra, ",".join(ports),
                          kelenv.windows_path(image_path))
        return station.finish()

    def rows(self):
        _, rows = read_record(self.path("record.csv"))
        self.assertEqual(rows[0], RECORD_FIELDS)
        return [dict(zip(RECORD_FIELDS, row)) for row in rows[1:]]

    def test_each_unit_sends_its_own_number_and_none_comes_twice_across_a_restart(self):
        image = blank_image()
        image_path = self.scratch.file("fw.bin", image)
        options = ("--serial", "L3-000998", "--serial-at", SERIAL_AT, "--operator", "김민수", "--lot", "WO-17")
        first = self.devices(3)
        status, _, errors = self.station([d.com for d in first], image_path, *options)
        self.assertEqual(status, 0, errors)
        # Stopped, started again: the counter goes on; a unit that fails uses its number up.
        second = self.devices(2) + self.devices(1, {"role": "xmodem", "nak_block": 1, "nak_count": 10})
        status, _, errors = self.station([d.com for d in second], image_path, *options)
        self.assertEqual(status, 1, errors)
        expected = ["L3-000998", "L3-000999", "L3-001000", "L3-001001", "L3-001002", "L3-001003"]
        rows = self.rows()
        self.assertEqual(sorted(row["serial"] for row in rows), expected)  # in the order the units ended
        self.assertEqual(journal_serials(self.path("record.csv.serials")), expected)
        by_port = {row["port"]: row for row in rows}
        for device, serial in zip(first + second, expected):
            row = by_port[device.com]
            with self.subTest(serial=serial):
                self.assertEqual(row["serial"], serial)
                self.assertEqual((row["operator"], row["lot"]), ("김민수", "WO-17"))
                self.assertEqual(row["image_file_sha256"], sha256(image))
                self.assertRegex(row["run_id"], r"^[0-9a-f]{32}$")
                self.assertTrue(row["slot"], row)
                if row["outcome"] == "PASS":
                    self.assertEqual(row["image_sha256"], sha256(patched(image, serial)))
                    self.assertEqual(row["image_size"], str(len(image)))
                    self.assertEqual(row["image_sha256"], sha256(patched(image, serial)))
                    self.assert_received(device, patched(image, serial))
                else:
                    self.assertEqual(row["outcome"], "FAIL")
        with open(image_path, "rb") as file:
            self.assertEqual(file.read(), image, "the image file itself was changed")

    def test_a_list_is_taken_in_order_and_refused_once_it_runs_out(self):
        image = blank_image(fill=0x00)
        image_path = self.scratch.file("fw.bin", image)
        serials = self.scratch.file("serials.txt", b"# lot 17\r\nSN-A1\r\n\r\nSN-B2\n  SN-C3  \n")
        journal = self.path("shared.serials")
        options = ("--serial-list", kelenv.windows_path(serials), "--serial-journal", kelenv.windows_path(journal),
                   "--serial-at", SERIAL_AT)
        devices = self.devices(2)
        status, _, errors = self.station([d.com for d in devices], image_path, *options)
        self.assertEqual(status, 0, errors)
        for device, serial in zip(devices, ["SN-A1", "SN-B2"]):
            self.assert_received(device, patched(image, serial))
        # One number is left, two ports want one: nothing starts.
        late = self.devices(2)
        status, _, errors = self.station([d.com for d in late], image_path, *options)
        self.assertEqual(status, 2, errors)
        self.assertIn("일련번호가 포트 수만큼 남아 있지 않습니다", errors)
        self.assertTrue(all(self.heard_nothing(d) for d in late))
        self.assertEqual(journal_serials(journal), ["SN-A1", "SN-B2"])

    def test_refusals_before_anything_is_sent(self):
        image = blank_image()
        image_path = self.scratch.file("fw.bin", image)
        code_path = self.scratch.file("code.bin", image_bytes(3000, seed=5))  # no blank field
        record = kelenv.windows_path(self.path("record.csv"))
        listed = self.scratch.file("dup.txt", b"A-1\nA-2\nA-1\n")
        # Begin a journal counting from L3-000001.
        with kelenv.Device({"role": "xmodem"}) as device:
            status, _, errors = self.station([device.com], image_path, "--serial", "L3-000001")
            self.assertEqual(status, 0, errors)
        # (name, arguments before PORT FILE, image, words on stderr)
        cases = [
            ("field not blank", ["--record", record, "--serial", "L3-000001", "--serial-at", SERIAL_AT],
             code_path, "비어 있지 않습니다"),
            ("field outside the image", ["--record", record, "--serial", "L3-000001", "--serial-at", "2990:16"],
             image_path, "밖에 있습니다"),
            ("another FIRST", ["--record", record, "--serial", "L4-000001"], image_path, "counter L3-000001"),
            ("FIRST without digits", ["--record", record, "--serial", "L3-A"], image_path, "숫자가 없습니다"),
            ("a count that outgrows its width", ["--serial-journal", kelenv.windows_path(self.path("j2")),
                                                 "--serial", "Q9"], image_path, "남아 있지 않습니다"),
            ("serial longer than its field", ["--record", kelenv.windows_path(self.path("r3.csv")),
                                              "--serial", "SERIAL-000000000001", "--serial-at", SERIAL_AT],
             image_path, "보다 깁니다"),
            ("a number twice in the list", ["--record", record, "--serial-list", kelenv.windows_path(listed)],
             image_path, "두 번 있습니다"),
            ("no journal", ["--serial", "L3-000001", "--serial-at", SERIAL_AT], image_path, "--serial-journal"),
            ("a field without a number", ["--record", record, "--serial-at", SERIAL_AT], image_path, "--serial-at"),
        ]
        before = journal_serials(self.path("record.csv.serials"))
        for name, arguments, image_file, words in cases:
            with self.subTest(name):
                devices = self.devices(2)
                run = kelenv.run(kelcli(), "--json", *arguments, ",".join(d.com for d in devices),
                                 kelenv.windows_path(image_file))
                errors = kelenv.cp949(run.stderr)
                self.assertEqual(run.returncode, 2, errors)
                self.assertIn(words, errors)
                objects = json_objects(run.stdout)
                self.assertEqual([o["event"] for o in objects], ["station_refused"], objects)
                self.assertTrue(objects[0]["reason_key"] and objects[0]["reason"], objects)
                self.assertTrue(all(self.heard_nothing(d) for d in devices))
        self.assertEqual(journal_serials(self.path("record.csv.serials")), before)

    def test_a_single_run_writes_its_number_and_tells_it(self):
        image = blank_image()
        image_path = kelenv.windows_path(self.scratch.file("fw.bin", image))
        with kelenv.Device({"role": "xmodem"}) as device:
            run = kelenv.run(kelcli(), "--json", "--serial", "SN-0042", "--serial-at", SERIAL_AT, "--operator", "op",
                             "--lot", "L", device.com, image_path)
            self.assertEqual(run.returncode, 0, kelenv.cp949(run.stderr))
            self.assert_received(device, patched(image, "SN-0042"))
        end = json_objects(run.stdout)[-1]
        self.assertEqual((end["serial"], end["operator"], end["lot"]), ("SN-0042", "op", "L"))
        self.assertEqual(end["image_sha256"], sha256(patched(image, "SN-0042")))
        self.assertEqual(end["image_file_sha256"], sha256(image))
        self.assertRegex(end["run_id"], r"^[0-9a-f]{32}$")
        self.assertRegex(end["started_at"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")
        # Not blank: refused before the port is opened.
        code = kelenv.windows_path(self.scratch.file("code.bin", image_bytes(3000, seed=5)))
        with kelenv.Device({"role": "xmodem"}) as device:
            run = kelenv.run(kelcli(), "--json", "--serial", "SN-0043", "--serial-at", SERIAL_AT, device.com, code)
            self.assertEqual(run.returncode, 2, kelenv.cp949(run.stderr))
            self.assertTrue(self.heard_nothing(device))
        self.assertEqual(json_objects(run.stdout)[-1]["reason_key"], "serial_field_not_blank")


class RecordAndJsonAgree(Scratch):
    def test_every_shared_field_is_the_same_in_the_line_and_the_object(self):
        image = blank_image()
        image_path = kelenv.windows_path(self.scratch.file("fw.bin", image))
        record = self.path("record.csv")
        devices = self.devices(1) + self.devices(1, {"role": "xmodem", "nak_block": 2, "nak_count": 10})
        missing = "COM199" if not kelenv.NATIVE else "/dev/kel-no-such-port"
        ports = [d.com for d in devices] + [missing]
        run = kelenv.run(kelcli(), "--json", "--record", kelenv.windows_path(record), "--serial", "A-01",
                         "--serial-at", SERIAL_AT, "--operator", "op", "--lot", "lot", "--station", "ST-1",
                         ",".join(ports), image_path, timeout=240)
        self.assertEqual(run.returncode, 1, kelenv.cp949(run.stderr))
        ends = {o["port"]: o for o in json_objects(run.stdout) if o["event"] == "end"}
        _, rows = read_record(record)
        lines = {row[2]: dict(zip(RECORD_FIELDS, row)) for row in rows[1:]}
        self.assertEqual(set(ends), set(ports))
        self.assertEqual(set(lines), set(ports))
        shared = ["reason", "duration_s", "bytes_acknowledged", "resends", "image_size", "image_sha256",
                  "image_file_sha256", "run_id", "serial", "operator", "lot", "slot", "station", "boot_line"]
        for port in ports:
            end, line = ends[port], lines[port]
            with self.subTest(port=port):
                for name in shared:
                    value = end[name]
                    as_cell = "" if value is None else ("%.3f" % value if name == "duration_s" else str(value))
                    self.assertEqual(as_cell, line[name], name)
                self.assertEqual((end["started_at"], end["ended_at"]), (line["start"], line["end"]))
        self.assertEqual(ends[missing]["image_sha256"], None)  # its port never opened: nothing was sent
        self.assertEqual(ends[missing]["reason_key"], "port_not_opened")


class Journal(Scratch):
    def test_a_station_killed_once_it_has_journaled_a_number_never_gives_it_again(self):
        image = blank_image(size=1500)
        image_path = kelenv.windows_path(self.scratch.file("fw.bin", image))
        journal = self.path("j.serials")
        options = ["--serial-journal", kelenv.windows_path(journal), "--serial", "K-0001", "--serial-at", SERIAL_AT]
        taken = []
        for _ in range(3):
            devices = self.devices(2)
            station = kelenv.start(kelcli(), *options, ",".join(d.com for d in devices), image_path,
                                   start_new_session=True)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if journal_taken(journal) >= len(taken) + 1:
                    break
                time.sleep(0.002)
            # The station and its units, at once: as a power cut would.
            os.killpg(station.pid, signal.SIGKILL)
            station.communicate()
            taken = journal_serials(journal)
        self.assertEqual(len(taken), len(set(taken)), taken)
        # Started again: the next number is one no unit was ever given.
        devices = self.devices(2)
        run = kelenv.run(kelcli(), "--json", *options, ",".join(d.com for d in devices), image_path)
        self.assertEqual(run.returncode, 0, kelenv.cp949(run.stderr))
        ends = [o for o in json_objects(run.stdout) if o["event"] == "end"]
        for end, device in zip(sorted(ends, key=lambda o: o["serial"]), devices):
            self.assert_received(device, patched(image, end["serial"]))
        fresh = [o["serial"] for o in ends]
        self.assertEqual(len(fresh), 2, ends)
        self.assertFalse(set(fresh) & set(taken), (fresh, taken))
        self.assertEqual(journal_serials(journal), taken + sorted(fresh))

    def test_two_stations_on_one_journal_never_give_one_number_twice(self):
        rounds, ports = (10, 10) if kelenv.NATIVE else (2, 4)
        image_path = kelenv.windows_path(self.scratch.file("fw.bin", blank_image(size=1100)))
        journal = self.path("line.serials")
        options = ["--serial-journal", kelenv.windows_path(journal), "--serial", "W-00001", "--serial-at", SERIAL_AT]
        results = []

        def shift(devices):
            for _ in range(rounds):
                run = kelenv.run(kelcli(), "--json", *options, ",".join(d.com for d in devices), image_path,
                                 timeout=240)
                results.append((run.returncode, [o for o in json_objects(run.stdout) if o["event"] == "end"],
                                kelenv.cp949(run.stderr)))

        lines = [self.devices(ports, {"role": "xmodem", "repeat": True}) for _ in range(2)]
        workers = [threading.Thread(target=shift, args=(devices,)) for devices in lines]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        self.assertEqual([status for status, _, _ in results], [0] * (2 * rounds), [r[2] for r in results])
        given = [end["serial"] for _, ends, _ in results for end in ends]
        self.assertEqual(len(given), 2 * rounds * ports)
        self.assertEqual(len(set(given)), len(given), "a number given twice")
        self.assertEqual(sorted(journal_serials(journal)), sorted(given))
        self.assertEqual(sorted(given), ["W-%05d" % n for n in range(1, 2 * rounds * ports + 1)])



BOOT_MISSING = "장치가 %d초 안에 부팅 메시지를 보내지 않았습니다"


def wait_for_log(path, words, timeout=60):
    """Waits until the log holds `words`; the log's text."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as log:
                text = log.read()
            if words in text:
                return text
        time.sleep(0.05)
    raise AssertionError("the log never said %r" % words)


class BootCheck(Scratch):
    def test_single_runs(self):
        image = image_bytes(2500, seed=9)
        image_path = kelenv.windows_path(self.scratch.file("fw.bin", image))
        # (name, device's boot output or None, arguments, exit status, reason key, boot line, reason)
        cases = [
            ("matched", {"boot_text": "ROM 1.0\r\nbooting...\r\nKEL v2 ready\r\n"},
             ["--expect-boot", "v2 ready$"], 0, "success", "KEL v2 ready", ""),
            ("another line", {"boot_text": "ROM 1.0\r\npanic: bad image\r\n"},
             ["--expect-boot", "ready", "--boot-wait", "2"], 1, "no_boot_line", None,
             (BOOT_MISSING % 2) + " (마지막 줄: panic: bad image)"),
            ("silence", {}, ["--expect-boot", "ready", "--boot-wait", "1"], 1, "no_boot_line", None,
             (BOOT_MISSING % 1) + " (아무것도 오지 않았습니다)"),
            ("bytes outside UTF-8, no line break", {"boot_hex": "0d0aff4f4b"},
             ["--expect-boot", r"^\\xFFOK$"], 0, "success", "\\xFFOK", ""),
        ]
        for name, boot, arguments, status, key, line, reason in cases:
            with self.subTest(name):
                with kelenv.Device(dict({"role": "xmodem"}, **boot)) as device:
                    run = kelenv.run(kelcli(), "--json", "--speed", str(SPEED), *arguments, device.com, image_path)
                    self.assert_received(device, image)
                errors = kelenv.cp949(run.stderr)
                self.assertEqual(run.returncode, status, errors)
                end = json_objects(run.stdout)[-1]
                self.assertEqual((end["reason_key"], end["boot_line"], end["reason"]), (key, line, reason))
                # The download itself was taken whole, and is told so.
                self.assertEqual((end["result"], end["bytes_acknowledged"]), (0, len(image)))
                if reason:
                    self.assertIn(reason, errors)

    def test_a_pattern_that_is_no_regex_is_refused_at_start(self):
        image_path = kelenv.windows_path(self.scratch.file("fw.bin", image_bytes(2000)))
        for form in ("single", "station"):
            with self.subTest(form), kelenv.Device({"role": "xmodem"}) as device:
                port = device.com if form == "single" else device.com + "," + device.com + "-2"
                run = kelenv.run(kelcli(), "--expect-boot", "ready([", port, image_path)
                self.assertEqual(run.returncode, 2)
                self.assertIn("정규식이 아닙니다", kelenv.cp949(run.stderr))
                self.assertTrue(self.heard_nothing(device))

    def test_ctrl_c_during_the_check_stops_the_run(self):
        image = image_bytes(2000)
        image_path = kelenv.windows_path(self.scratch.file("fw.bin", image))
        log = self.path("run.log")
        for form in ("single", "station"):
            with self.subTest(form):
                if os.path.exists(log):
                    os.remove(log)
                devices = self.devices(1 if form == "single" else 2)
                record = self.path("%s.csv" % form)
                extra = [] if form == "single" else ["--record", kelenv.windows_path(record)]
                run = kelenv.start(kelcli(), "--json", "--log", kelenv.windows_path(log), "--expect-boot", "ready",
                                   "--boot-wait", "120", *extra, ",".join(d.com for d in devices), image_path)
                text = wait_for_log(log, "boot check: waiting")
                if form == "station":
                    # Both units in their check: the stop finds each there.
                    deadline = time.monotonic() + 60
                    while text.count("boot check: waiting") < 2 and time.monotonic() < deadline:
                        time.sleep(0.05)
                        text = wait_for_log(log, "boot check: waiting")
                run.send_signal(signal.SIGINT)
                out, errors = run.communicate(timeout=60)
                self.assertEqual(run.returncode, 1, kelenv.cp949(errors))
                ends = [o for o in json_objects(out) if o["event"] == "end"]
                self.assertEqual([e["reason_key"] for e in ends], ["interrupted"] * len(devices), ends)
                for device in devices:
                    self.assert_received(device, image)
                if form == "station":
                    _, rows = read_record(record)
                    self.assertEqual([row[8] for row in rows[1:]], ["STOPPED"] * 2, rows)

    def test_a_station_records_each_unit_s_boot_line(self):
        image = blank_image()
        image_path = kelenv.windows_path(self.scratch.file("fw.bin", image))
        record = self.path("record.csv")
        good = self.devices(2, {"role": "xmodem", "boot_text": "app up\r\n"})
        bad = self.devices(1, {"role": "xmodem", "boot_text": "app crashed\r\n"})
        run = kelenv.run(kelcli(), "--json", "--record", kelenv.windows_path(record), "--serial", "B-01",
                         "--serial-at", SERIAL_AT, "--expect-boot", "^app up$", "--boot-wait", "3",
                         ",".join(d.com for d in good + bad), image_path, timeout=240)
        self.assertEqual(run.returncode, 1, kelenv.cp949(run.stderr))
        _, rows = read_record(record)
        lines = {row[2]: dict(zip(RECORD_FIELDS, row)) for row in rows[1:]}
        ends = {o["port"]: o for o in json_objects(run.stdout) if o["event"] == "end"}
        for device, serial in zip(good + bad, ["B-01", "B-02", "B-03"]):
            line, end = lines[device.com], ends[device.com]
            self.assert_received(device, patched(image, serial))
            self.assertEqual((line["serial"], line["boot_line"]), (serial, end["boot_line"] or ""))
            if device in good:
                self.assertEqual((line["outcome"], line["boot_line"]), ("PASS", "app up"))
            else:
                self.assertEqual((line["outcome"], line["result"], end["reason_key"]), ("FAIL", "0", "no_boot_line"))
                self.assertEqual(line["reason"], (BOOT_MISSING % 3) + " (마지막 줄: app crashed)")


class TriggerKey(Scratch):
    def start_station(self, *args):
        """A station whose standard input the test types into, as a test executive would."""
        return subprocess.Popen(kelenv._command(kelcli(), args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def read_ends(self, station, count, timeout=120):
        """The next `count` end objects on the station's output."""
        ends = []
        deadline = time.monotonic() + timeout
        while len(ends) < count and time.monotonic() < deadline:
            line = station.stdout.readline()  # the station's own limits end it, and with it this read
            self.assertTrue(line, "the station ended first")
            event = json.loads(line.decode("utf-8"))
            if event["event"] == "end":
                ends.append(event)
        self.assertEqual(len(ends), count)
        return ends

    def test_enter_starts_every_idle_slot_a_digit_one_and_no_port_opens_before(self):
        image = blank_image()
        image_path = kelenv.windows_path(self.scratch.file("fw.bin", image))
        record = self.path("record.csv")
        devices = self.devices(2, {"role": "xmodem", "repeat": True})
        station = self.start_station("--json", "--trigger", "key", "--record", kelenv.windows_path(record),
                                     "--serial", "T-001", "--serial-at", SERIAL_AT,
                                     ",".join(d.com for d in devices), image_path)
        try:
            time.sleep(1.5)
            self.assertIsNone(station.poll())
            self.assertTrue(all(self.heard_nothing(d) for d in devices), "a port opened before a key")
            station.stdin.write(b"\n")  # Enter: both slots
            station.stdin.flush()
            first = self.read_ends(station, 2)
            # A key for a slot under way is not taken: the slot is ready again
            # once its unit is recorded.
            deadline = time.monotonic() + 60
            while len(read_record(record)[1]) < 3 and time.monotonic() < deadline:
                time.sleep(0.05)
            station.stdin.write(b"2\n")  # slot 2 alone: its next board
            station.stdin.flush()
            second = self.read_ends(station, 1)
            station.stdin.write(b"7\nxyz\n")  # no such slot, no such key: nothing
            station.stdin.close()  # the end of the input ends the station once its units are done
            out = station.stdout.read()
            errors = station.stderr.read()
            station.wait(timeout=120)
        finally:
            if station.poll() is None:
                station.kill()
                station.wait()
        self.assertEqual(station.returncode, 0, kelenv.cp949(errors))
        self.assertEqual([o for o in out.decode("utf-8").splitlines() if '"event":"end"' in o], [])
        self.assertEqual(sorted(e["serial"] for e in first), ["T-001", "T-002"])
        self.assertEqual([(e["port"], e["serial"]) for e in second], [(devices[1].com, "T-003")])
        serial_of = {e["port"]: e["serial"] for e in first}
        settled_record(devices[1])
        runs = devices[1].state()["runs"] + [devices[1].state()]
        received = [run["sha256"] for run in runs if run["phase"] == "done"]
        self.assertEqual(received, [sha256(padded(patched(image, serial_of[devices[1].com]))),
                                    sha256(padded(patched(image, "T-003")))])
        self.assert_received(devices[0], patched(image, serial_of[devices[0].com]))
        _, rows = read_record(record)
        self.assertEqual(sorted(row[RECORD_FIELDS.index("serial")] for row in rows[1:]), ["T-001", "T-002", "T-003"])
        self.assertIn("준비된 자리", kelenv.cp949(errors))

    def test_trigger_is_refused_with_watch(self):
        run = kelenv.run(kelcli(), "--watch", "--trigger", "key", "COM3", "fw.bin")
        self.assertEqual(run.returncode, 2)
        self.assertIn("--trigger key", kelenv.cp949(run.stderr))
        run = kelenv.run(kelcli(), "--trigger", "footswitch", "COM3", "fw.bin")
        self.assertEqual(run.returncode, 2)

if __name__ == "__main__":
    unittest.main()
