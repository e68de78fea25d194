"""kelcli --json: standard output holds only JSON objects, one a line (the
run's start, its progress at most every tenth, a note for each wait or
resend, its end with a stable reason key), the human output goes to standard
error; a station writes the same objects for each unit, with its port. Any
name escapes to valid JSON."""
import json
import os
import signal
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
from kelcli_support import FILE_NOT_FOUND, SUCCESS, image_bytes, kelcli, kelenv, settled_record  # noqa: E402

SIZE = 6000
START_KEYS = ["event", "port", "speed", "image", "image_size", "image_sha256", "version"]
END_KEYS = ["event", "port", "exit_status", "result", "outcome", "reason", "reason_key", "bytes_acknowledged",
            "resends", "duration_s", "check_mode", "image_size", "image_sha256", "image_file_sha256", "run_id", "serial",
            "operator", "lot", "slot", "station", "boot_line", "started_at", "ended_at"]


def json_lines(stdout):
    """Every line of standard output as an object: anything else fails."""
    text = stdout.decode("utf-8")  # strict: JSON is UTF-8
    return [json.loads(line) for line in text.splitlines()]



def read_to_end(process, timeout):
    """What `process` still writes on its standard output (through the reader
    it has, buffered lines and all) and on its standard error, once it has
    ended within `timeout` seconds."""
    taken = {}
    readers = [threading.Thread(target=lambda name=name: taken.__setitem__(name, getattr(process, name).read()))
               for name in ("stdout", "stderr")]
    for reader in readers:
        reader.start()
    process.wait(timeout=timeout)
    for reader in readers:
        reader.join(timeout)
    return taken["stdout"], taken["stderr"]

class KelcliJson(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.image = self.scratch.file("image.bin", image_bytes(SIZE))

    def tearDown(self):
        self.scratch.__exit__()

    def check_run(self, objects, port, exit_status, reason_key, result):
        self.assertEqual(objects[0]["event"], "start", objects)
        self.assertEqual(list(objects[0]), START_KEYS)
        self.assertEqual(objects[0]["port"], port)
        self.assertEqual(objects[-1]["event"], "end", objects)
        self.assertEqual(list(objects[-1]), END_KEYS)
        end = objects[-1]
        self.assertEqual((end["exit_status"], end["reason_key"], end["result"]), (exit_status, reason_key, result),
                         end)
        percents = [o["percent"] for o in objects if o["event"] == "progress"]
        self.assertEqual(len({p // 10 for p in percents}), len(percents), percents)  # at most every tenth
        self.assertEqual(percents, sorted(percents))
        for o in objects:
            self.assertEqual(o["port"], port)
        return end

    def test_single_runs(self):
        import hashlib
        digest = hashlib.sha256(image_bytes(SIZE)).hexdigest()
        missing = kelenv.windows_path(os.path.join(self.scratch.path, "nothing.bin"))
        # (name, device script or None, file, exit status, reason key, result, notes expected)
        cases = [
            ("success", {"role": "xmodem"}, self.image, 0, "success", 0, []),
            ("naks", {"role": "xmodem", "nak_block": 2, "nak_count": 10}, self.image, 1, "block_not_acknowledged",
             -4, ["block_resend"] * 9),
            ("missing file", None, missing, 2, "file_not_found", None, []),
        ]
        for name, script, image, status, key, result, notes in cases:
            with self.subTest(name):
                if script is None:
                    port = "COM5" if not kelenv.NATIVE else "/dev/null-port"
                    run = kelenv.run(kelcli(), "--json", port, image)
                else:
                    with kelenv.Device(script) as device:
                        port = device.com
                        run = kelenv.run(kelcli(), "--json", "--speed=57600", port, kelenv.windows_path(image))
                        settled_record(device)
                self.assertEqual(run.returncode, status, run.stderr)
                objects = json_lines(run.stdout)
                end = self.check_run(objects, port, status, key, result)
                self.assertEqual([o["note"] for o in objects if o["event"] == "note"], notes)
                errors = kelenv.cp949(run.stderr)
                if status == 0:
                    self.assertEqual(objects[0]["image_size"], SIZE)
                    self.assertEqual(objects[0]["image_sha256"], digest)
                    self.assertEqual(objects[0]["speed"], 57600)
                    self.assertEqual(end["bytes_acknowledged"], SIZE)
                    self.assertEqual(end["outcome"], "success")
                    self.assertEqual([o["percent"] for o in objects if o["event"] == "progress"][-1], 100)
                    self.assertIn(SUCCESS, errors)  # the human words, on standard error
                elif status == 2:
                    self.assertIsNone(objects[0]["image_size"])
                    self.assertTrue(end["reason"].startswith(FILE_NOT_FOUND), end)
                    self.assertEqual(end["outcome"], "not_started")
                else:
                    self.assertEqual(end["resends"], 9)
                    self.assertIn("블록 2", end["reason"])
                    self.assertEqual(end["outcome"], "failure")

    def test_a_station_writes_each_units_objects_with_its_port(self):
        with kelenv.Device({"role": "xmodem"}) as first, \
                kelenv.Device({"role": "xmodem", "nak_block": 2, "nak_count": 10}) as second:
            run = kelenv.run(kelcli(), "--json", "%s,%s" % (first.com, second.com), kelenv.windows_path(self.image))
        self.assertEqual(run.returncode, 1, run.stderr)
        objects = json_lines(run.stdout)
        self.check_run([o for o in objects if o["port"] == first.com], first.com, 0, "success", 0)
        self.check_run([o for o in objects if o["port"] == second.com], second.com, 1, "block_not_acknowledged", -4)
        self.assertEqual({o["port"] for o in objects}, {first.com, second.com})
        # The station's own screen (its summary) is on standard error.
        self.assertIn("요약", kelenv.cp949(run.stderr))

    def test_a_unit_that_dies_without_its_end_still_has_one(self):
        # A program that waits for one end per port would wait for ever.
        with kelenv.Device({"role": "xmodem", "ack_delay_ms": 2000}) as doomed, \
                kelenv.Device({"role": "xmodem"}) as healthy:
            station = kelenv.start(kelcli(), "--json", "%s,%s" % (doomed.com, healthy.com),
                                   kelenv.windows_path(self.image))
            try:
                # Once the unit has begun (its start object is through), it
                # is ended from outside.
                out = b""
                while b'"event":"start","port":%s' % json.dumps(doomed.com).encode() not in out:
                    line = station.stdout.readline()
                    self.assertTrue(line, "the station ended first: %r" % out)
                    out += line
                os.kill(self.unit_process(doomed.com), signal.SIGKILL)
                # The rest through the same buffered reader: communicate()
                # reads the pipe itself and would lose what readline() has
                # already taken into the reader's buffer (the healthy unit's
                # start object, now and then).
                rest, errors = read_to_end(station, 120)
                out += rest
            finally:
                if station.poll() is None:
                    station.kill()
                    station.communicate()
        # Failed, whatever status the killed process left (Wine gives it 0).
        self.assertEqual(station.returncode, 1)
        self.assertIn(doomed.com + " FAIL", kelenv.cp949(errors))
        objects = json_lines(out)
        ends = [o for o in objects if o["port"] == doomed.com and o["event"] == "end"]
        self.assertEqual(len(ends), 1, objects)
        self.assertEqual(list(ends[0]), END_KEYS)
        self.assertEqual((ends[0]["outcome"], ends[0]["reason_key"], ends[0]["result"]),
                         ("failure", "unit_ended_without_end", None), ends[0])
        self.assertEqual(ends[0]["reason"], "kelcli가 결과를 알리지 않고 끝났습니다")
        self.assertIsInstance(ends[0]["exit_status"], int)
        self.check_run([o for o in objects if o["port"] == healthy.com], healthy.com, 0, "success", 0)

    def unit_process(self, port):
        """The process id of the station's unit for `port` (its kelcli, by its
        command line)."""
        found = subprocess.run(["pgrep", "-f", "--", "--unit-events.* %s " % port], stdout=subprocess.PIPE,
                               text=True).stdout.split()
        self.assertEqual(len(found), 1, "unit processes for %s: %s" % (port, found))
        return int(found[0])


if __name__ == "__main__":
    unittest.main()
