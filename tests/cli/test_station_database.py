"""The station's records in a real database: a PostgreSQL server of the
test's own (tests/support/pg_server.py) reached through unixODBC and
psqlODBC, by the native kelcli and by kelcli.exe under Wine (whose odbc32
forwards to the host's unixODBC of the program's width, with the driver
named by its library's path), against virtual devices. Each case is checked in
the database and in the local record: every line once as one row with the
record's fields, nothing lost while the server is away, nothing twice, and
every refusal before any device hears anything, with no secret printed."""
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from kelcli_support import image_bytes, kelcli, kelenv  # noqa: E402
import pg_server  # noqa: E402
from test_station import SPEED, Station, read_record  # noqa: E402

COLUMNS = ["run_id", "started_at", "ended_at", "port", "image", "image_size", "image_sha256", "speed", "result",
           "outcome", "reason", "duration_s", "bytes_acknowledged", "resends", "kelcli_version", "station",
           "image_path", "check_mode", "serial", "operator", "lot", "slot", "image_file_sha256", "boot_line",
           "computer"]
# The driver of the program's width: a 32-bit kelcli.exe under wine32 loads
# the i386 one.
DRIVER = ("/usr/lib/i386-linux-gnu/odbc/psqlodbcw.so" if not kelenv.NATIVE and os.environ.get("WINEARCH") == "win32"
          else pg_server.DRIVER)
linux_only = unittest.skipUnless(kelenv.NATIVE, "a Linux kelcli's case (file modes, a killed process group)")


@unittest.skipIf(pg_server.available(DRIVER) is not None, pg_server.available(DRIVER))
class DatabaseStation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = pg_server.PgServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.table = "units_%s" % self.id().rsplit(".", 1)[1][5:35]
        self.image = image_bytes(2048, seed=32)
        self.image_path = kelenv.windows_path(self.scratch.file("펌웨어.bin", self.image))
        self.record = os.path.join(self.scratch.path, "line.csv")
        self.connection = self.connection_file()

    def connection_file(self, **how):
        """An @FILE argument as the program names it, with the test's driver."""
        return "@" + kelenv.windows_path(self.server.connection_file(self.scratch.path, **dict({"driver": DRIVER},
                                                                                              **how))[1:])

    def devices(self, count, **script):
        devices = []
        for i in range(count):
            device = kelenv.Device(dict({"role": "xmodem"}, **{k: v(i) if callable(v) else v
                                                              for k, v in script.items()}))
            self.addCleanup(device.close)
            devices.append(device)
        return devices

    def station_arguments(self, ports, *extra, connection=None):
        return ["--speed", str(SPEED), "--record", kelenv.windows_path(self.record), "--database",
                connection or self.connection, "--database-table", self.table, "--database-create",
                *extra, ",".join(ports), self.image_path]

    def station(self, ports, *extra, connection=None):
        return Station(*self.station_arguments(ports, *extra, connection=connection))

    def forward(self, *extra):
        return kelenv.run(kelcli(), "--forward", "--record", kelenv.windows_path(self.record), "--database",
                          self.connection,
                          "--database-table", self.table, *extra, timeout=120)

    def rows(self):
        return self.server.sql("SELECT %s FROM %s ORDER BY started_at, port" % (", ".join(COLUMNS), self.table))

    def record_rows(self):
        _, rows = read_record(self.record)
        return [dict(zip(rows[0], row)) for row in rows[1:]]

    def journal(self):
        with open(self.record + ".sent") as journal:
            return journal.read().split()

    def assert_database_holds_the_record(self):
        """Every record line once as a row, field by field; every line marked sent."""
        lines = {row["run_id"]: row for row in self.record_rows()}
        rows = {row[0]: dict(zip(COLUMNS, row)) for row in self.rows()}
        self.assertEqual(len(rows), len(self.rows()))
        self.assertEqual(sorted(rows), sorted(lines))
        for run_id, line in lines.items():
            row = rows[run_id]
            self.assertRegex(run_id, "^[0-9a-f]{32}$")
            for column in ("port", "image", "image_size", "image_sha256", "speed", "result", "outcome", "reason",
                           "duration_s", "bytes_acknowledged", "resends", "kelcli_version", "station",
                           "image_path", "check_mode", "serial", "operator", "lot", "slot", "image_file_sha256",
                           "boot_line", "computer"):
                self.assertEqual(row[column], line[column], column)
            # The same moments: the server gives them in UTC.
            for column, field in (("started_at", "start"), ("ended_at", "end")):
                moment = self.server.sql("SELECT '%s'::timestamptz = '%s'::timestamptz" % (row[column], line[field]))
                self.assertEqual(moment, [["t"]], (row[column], line[field]))
        self.assertEqual(sorted(self.journal()), sorted(lines))

    def test_a_station_of_eight_each_line_a_row(self):
        devices = self.devices(8)
        status, lines, errors = self.station([d.com for d in devices], "--serial", "L1-0001", "--operator", "김민수",
                                             "--lot", "WO-32").finish()
        self.assertEqual(status, 0, (lines, errors))
        self.assertEqual(len(self.record_rows()), 8)
        self.assertEqual(sorted(row["serial"] for row in self.record_rows()), ["L1-%04d" % n for n in range(1, 9)])
        self.assertEqual({(row["operator"], row["lot"]) for row in self.record_rows()}, {("김민수", "WO-32")})
        self.assertTrue(all(row["outcome"] == "PASS" for row in self.record_rows()))
        self.assert_database_holds_the_record()
        self.assertEqual([row[0] for row in self.server.sql("SELECT DISTINCT image FROM %s" % self.table)],
                         ["펌웨어.bin"])
        self.assertIn("DB 대기 0줄", next(line for line in lines if line.startswith("요약")))
        self.assertNotIn(pg_server.PASSWORD, "\n".join(lines) + errors)

    def test_outside_texts_are_values_even_without_standard_strings(self):
        # A plant's server may treat a backslash in a literal as an escape:
        # a lot ending in one would end no literal there and take what
        # follows as its own. Bound values arrive as they are, quote,
        # backslash and Korean text alike, each line as one row.
        self.server.sql("ALTER DATABASE postgres SET standard_conforming_strings = off")
        self.addCleanup(self.server.sql, "ALTER DATABASE postgres RESET standard_conforming_strings")
        lot = "WO'32 \\"
        operator = "김'민수\\"
        devices = self.devices(2)
        status, lines, errors = self.station([d.com for d in devices], "--serial", "L'1-0001", "--operator",
                                             operator, "--lot", lot).finish()
        self.assertEqual(status, 0, (lines, errors))
        self.assertEqual(len(self.record_rows()), 2)
        self.assertEqual({(row["operator"], row["lot"]) for row in self.record_rows()}, {(operator, lot)})
        self.assert_database_holds_the_record()
        self.assertEqual(sorted(row[0] for row in self.server.sql("SELECT serial FROM %s" % self.table)),
                         ["L'1-0001", "L'1-0002"])
        self.assertEqual(self.server.sql("SELECT DISTINCT operator, lot FROM %s" % self.table), [[operator, lot]])

    def test_a_serial_take_that_fails_costs_that_unit_alone(self):
        # One slot started by key, board after board: the second board's
        # number cannot be taken (the server is stopped), so it does not
        # start; once the server is back the next boards take the next
        # numbers, none twice, none skipped.
        device = self.devices(1, repeat=True)[0]
        args = ["--json", "--trigger", "key", "--serial", "S-001"]
        station = subprocess.Popen(kelenv._command(kelcli(), self.station_arguments([device.com], *args)),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def next_end():
            # A key for a slot under way is not taken: the slot is ready
            # again once its unit's line is in the record.
            deadline = time.monotonic() + 60
            while ends and len(self.record_rows()) < len(ends) and time.monotonic() < deadline:
                time.sleep(0.05)
            station.stdin.write(b"1\n")
            station.stdin.flush()
            while True:
                line = station.stdout.readline()
                self.assertTrue(line, "the station ended first")
                event = json.loads(line.decode("utf-8"))
                if event["event"] == "end":
                    return event

        ends = []
        try:
            ends.append(next_end())
            self.server.stop()
            try:
                ends.append(next_end())
            finally:
                self.server.start()
            ends.append(next_end())
            ends.append(next_end())
            station.stdin.close()
            out = station.stdout.read()
            errors = station.stderr.read()
            station.wait(timeout=120)
        finally:
            if station.poll() is None:
                station.kill()
                station.wait()
        self.assertEqual(station.returncode, 1, kelenv.cp949(errors))  # one unit did not start
        self.assertEqual([o for o in out.decode("utf-8").splitlines() if '"event":"end"' in o], [])
        self.assertEqual([(e["outcome"], e["serial"]) for e in ends],
                         [("success", "S-001"), ("not_started", None), ("success", "S-002"), ("success", "S-003")])
        self.assertEqual(sorted(row["serial"] for row in self.record_rows() if row["serial"]),
                         ["S-001", "S-002", "S-003"])
        self.assertEqual(self.server.sql("SELECT taken FROM kel_serials WHERE series = 'S-001'"), [["3"]])
        with open(self.record + ".serials-db") as journal:
            self.assertEqual([line.split("\t")[0] for line in journal.read().splitlines() if line and line[0] != "#"],
                             ["S-001", "S-002", "S-003"])

    def test_server_stopped_after_the_third_unit_and_started_after_the_sixth(self):
        # Unit i acknowledges each block after i seconds: the lines come one
        # by one, two seconds apart.
        devices = self.devices(8, ack_delay_ms=lambda i: 1000 * (i + 1))
        station = self.station([d.com for d in devices])
        restarted = {}

        def follow_the_record():
            stopped = False
            deadline = time.monotonic() + 240
            while time.monotonic() < deadline:
                count = len(self.record_rows()) if os.path.exists(self.record) else 0
                if count >= 3 and not stopped:
                    self.server.stop()
                    stopped = True
                if count >= 6 and stopped:
                    restarted["at"] = time.time()
                    self.server.start()
                    return
                time.sleep(0.05)

        follower = threading.Thread(target=follow_the_record)
        follower.start()
        status, lines, errors = station.finish()
        follower.join()
        self.assertEqual(status, 0, (lines, errors))
        self.assertIn("at", restarted, lines)
        # The units went on while the server was away: their lines were
        # written before it was back.
        ends = sorted(row["end"] for row in self.record_rows())
        away_ends = [e for e in ends if self.server.sql("SELECT '%s'::timestamptz < to_timestamp(%f)" %
                                                        (e, restarted["at"])) == [["t"]]]
        self.assertGreaterEqual(len(away_ends), 6, ends)
        self.assertTrue(any("데이터베이스에 보내지 못했습니다" in line for line in lines), lines)
        self.assertIn("DB 대기 0줄", next(line for line in lines if line.startswith("요약")))
        self.assertEqual(len(self.record_rows()), 8)
        self.assert_database_holds_the_record()

    def test_server_away_for_the_whole_station_then_forward(self):
        self.server.stop()
        try:
            devices = self.devices(8)
            status, lines, errors = self.station([d.com for d in devices]).finish()
        finally:
            self.server.start()
        self.assertEqual(status, 0, (lines, errors))
        self.assertIn("DB 대기 8줄", next(line for line in lines if line.startswith("요약")), lines)
        self.assertTrue(any("kelcli --forward" in line for line in lines), lines)
        # No connection succeeded, so no table was made: --forward makes it
        # when asked, as the station would have.
        refused = self.forward()
        self.assertEqual(refused.returncode, 2, refused)
        self.assertIn("--database-create", kelenv.cp949(refused.stderr))
        sent = self.forward("--database-create")
        self.assertEqual(sent.returncode, 0, sent)
        self.assertIn("8줄", kelenv.cp949(sent.stdout))
        self.assert_database_holds_the_record()
        again = self.forward()
        self.assertEqual(again.returncode, 0, again)
        self.assertIn("0줄", kelenv.cp949(again.stdout))
        self.assertEqual(len(self.rows()), 8)

    def test_a_server_that_accepts_and_never_answers_holds_no_unit(self):
        # A listener that takes connections and never says a word: every
        # attempt must end by its time-out, beside the units.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        held = []
        self.addCleanup(lambda: [c.close() for c in held] and None)
        self.addCleanup(listener.close)

        def hold():
            while True:
                try:
                    held.append(listener.accept()[0])
                except OSError:
                    return

        threading.Thread(target=hold, daemon=True).start()
        silent = self.connection_file(name="silent.conn", port=listener.getsockname()[1])
        devices = self.devices(2)
        status, lines, errors = self.station([d.com for d in devices], connection=silent).finish()
        self.assertEqual(status, 0, (lines, errors))
        self.assertTrue(all(row["outcome"] == "PASS" for row in self.record_rows()))
        self.assertIn("DB 대기 2줄", next(line for line in lines if line.startswith("요약")), lines)
        self.assertTrue(held, "kelcli never reached the listener")

    @linux_only
    def test_four_stations_of_fifty_units_on_one_database_with_serial_numbers(self):
        # Four stations at once, each ten runs of five units one after
        # another (a station started again keeps counting), each with a
        # record and a journal of its own.
        first = "L3-%06d" % 998  # the count crosses a power of ten on the way
        devices = [self.devices(5, repeat=True) for _ in range(4)]
        records = [os.path.join(self.scratch.path, "station%d.csv" % i) for i in range(4)]
        failures = []

        def shift(i):
            for _ in range(10):
                status, lines, errors = Station(
                    "--speed", str(SPEED), "--record", records[i], "--station", "ST%d" % i, "--database",
                    self.connection, "--database-table", self.table, "--database-create", "--serial", first,
                    ",".join(d.com for d in devices[i]), self.image_path).finish()
                if status != 0:
                    failures.append((i, status, lines, errors))
                    return

        shifts = [threading.Thread(target=shift, args=(i,)) for i in range(4)]
        for thread in shifts:
            thread.start()
        for thread in shifts:
            thread.join()
        self.assertEqual(failures, [])
        rows = self.server.sql("SELECT run_id, serial, station FROM %s" % self.table)
        self.assertEqual(len(rows), 200)
        serials = [row[1] for row in rows]
        self.assertEqual(len(set(serials)), 200)
        self.assertEqual(sorted(serials), ["L3-%06d" % n for n in range(998, 1198)])
        self.assertEqual(self.server.sql("SELECT taken FROM kel_serials WHERE series = '%s'" % first), [["200"]])
        for i, record in enumerate(records):
            _, lines = read_record(record)
            mine = {row["run_id"]: row["serial"] for row in (dict(zip(lines[0], line)) for line in lines[1:])}
            self.assertEqual(len(mine), 50)
            self.assertEqual({row[0]: row[1] for row in rows if row[2] == "ST%d" % i}, mine)
            with open(record + ".sent") as journal:
                self.assertEqual(sorted(journal.read().split()), sorted(mine))

    @linux_only
    def test_kill_between_the_local_line_and_the_insert(self):
        # With the server away the station's line stays unsent; the station
        # is killed outright once its line is in the record.
        self.server.stop()
        try:
            devices = self.devices(2, ack_delay_ms=lambda i: 0 if i == 0 else 60000)
            # A group of its own: the kill takes the station and its units at
            # once, as a power cut would.
            station = kelenv.start(kelcli(), "--speed", str(SPEED), "--record", self.record, "--database",
                                   self.connection, "--database-table", self.table, "--database-create",
                                   ",".join(d.com for d in devices), self.image_path, start_new_session=True)
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and not (os.path.exists(self.record) and self.record_rows()):
                time.sleep(0.05)
            os.killpg(station.pid, signal.SIGKILL)
            station.wait(timeout=60)
        finally:
            self.server.start()
        self.assertEqual(len(self.record_rows()), 1)
        self.assertFalse(os.path.exists(self.record + ".sent") and self.journal())
        sent = self.forward("--database-create")
        self.assertEqual(sent.returncode, 0, sent)
        self.assert_database_holds_the_record()
        # The insert went in but its mark was lost with the kill: the row is
        # found there and counted as sent, never stored twice.
        os.unlink(self.record + ".sent")
        again = self.forward()
        self.assertEqual(again.returncode, 0, again)
        self.assertIn("이미 있던 줄 1", kelenv.cp949(again.stdout))
        self.assertEqual(len(self.rows()), 1)
        self.assert_database_holds_the_record()

    def test_refusals_before_anything_is_sent(self):
        other = "units_other_%d" % os.getpid()
        self.server.sql("CREATE TABLE %s (run_id varchar(32), part text)" % other)
        self.server.sql("GRANT ALL ON %s TO %s" % (other, pg_server.ROLE))
        cases = [
            ("wrong password", self.connection_file(password="wrong-9a8b", name="w"), [],
             "password authentication failed"),
            ("unknown driver", self.connection_file(driver="/nonexistent/libnodriver.so", name="u"), [],
             "SQLSTATE 01000"),
            ("a table with other columns", self.connection, ["--database-table", other], "다른 열: part"),
            ("a password on the command line", self.server.connection(driver=DRIVER), [], "비밀번호를 명령줄에"),
        ]
        if kelenv.NATIVE:  # Windows keeps a file's readers in its access list, which the guide tells how to set
            cases.append(("a file others can read", self.connection_file(mode=0o644, name="r"), [], "권한 644"))
        for name, connection, extra, said in cases:
            with self.subTest(name):
                device = self.devices(1)[0]
                record = os.path.join(self.scratch.path, "refused-%s.csv" % name.replace(" ", "-"))
                run = kelenv.run(kelcli(), "--speed", str(SPEED), "--record", kelenv.windows_path(record),
                                 "--database", connection,
                                 *(extra or ["--database-table", self.table]), device.com, self.image_path,
                                 timeout=120)
                out = kelenv.cp949(run.stdout) + kelenv.cp949(run.stderr)
                self.assertEqual(run.returncode, 2, out)
                self.assertIn(said, out)
                self.assertNotIn(pg_server.PASSWORD, out)
                self.assertNotIn("wrong-9a8b", out)
                self.assertEqual([e for e in device.settled_record() if e.kind == "in"], [], name)
                # A connection that was read and tried is shown, its password masked.
                if name in ("wrong password", "unknown driver", "a table with other columns"):
                    self.assertIn("Pwd=***", out)


if __name__ == "__main__":
    unittest.main()
