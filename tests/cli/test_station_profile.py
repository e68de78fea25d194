"""kelcli --profile on the real kelcli (natively, and kelcli.exe under Wine)
against the virtual devices: a profile of fixed ports started by a key runs
the very station the command line gives (each device its own patched image,
one PASS line each in the record, beside the profile), and every kind of bad
profile is refused naming its line before any device hears anything."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from kelcli_support import kelcli, kelenv  # noqa: E402
from test_station import RECORD_FIELDS, read_record  # noqa: E402
from test_station_units import SERIAL_AT, Scratch, blank_image, patched, sha256  # noqa: E402


class Profile(Scratch):
    def profile(self, text, name="line3.kelstation"):
        content = text if isinstance(text, bytes) else text.encode("utf-8")
        return kelenv.windows_path(self.scratch.file(name, content))

    def test_a_key_profile_runs_the_station_and_records_beside_the_profile(self):
        image = blank_image()
        self.scratch.file("fw.bin", image)
        devices = self.devices(2)
        profile = self.profile(
            "# 3번 라인, 보드 A\n"
            "image = fw.bin\n"
            "sha256 = %s\n"
            "ports = %s\n"
            "trigger = key\n"
            "record = line3.csv\n"
            "station = 라인3\n"
            "serial = P-0001\n"
            "serial_at = %s\n" % (sha256(image), ",".join(d.com for d in devices), SERIAL_AT))
        station = subprocess.Popen(kelenv._command(kelcli(), ["--profile", profile, "--operator", "김민수", "--json"]),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            time.sleep(1.5)
            self.assertIsNone(station.poll())
            self.assertTrue(all(self.heard_nothing(d) for d in devices), "a port opened before a key")
            out, errors = station.communicate(b"\n", timeout=120)  # Enter, then the end of the input
        finally:
            if station.poll() is None:
                station.kill()
                station.wait()
        self.assertEqual(station.returncode, 0, kelenv.cp949(errors))
        ends = [json.loads(line) for line in out.decode("utf-8").splitlines() if '"event":"end"' in line]
        self.assertEqual(sorted(e["serial"] for e in ends), ["P-0001", "P-0002"])
        for end in ends:
            device = next(d for d in devices if d.com == end["port"])
            self.assert_received(device, patched(image, end["serial"]))
        _, rows = read_record(self.path("line3.csv"))
        self.assertEqual(rows[0], RECORD_FIELDS)
        lines = [dict(zip(RECORD_FIELDS, row)) for row in rows[1:]]
        self.assertEqual([(line["outcome"], line["station"], line["operator"]) for line in lines],
                         [("PASS", "라인3", "김민수")] * 2)

    def test_bad_profiles_are_refused_naming_the_line_and_nothing_is_sent(self):
        image = blank_image()
        self.scratch.file("fw.bin", image)
        device = self.devices(1)[0]
        good = "image = fw.bin\nsha256 = %s\nports = %s\ntrigger = key\n" % (sha256(image), device.com)
        cases = [
            (good + "colour = red\n", "5번째 줄", "colour"),
            ("image = fw.bin\nports = %s\n" % device.com, "sha256", "sha256"),
            (good + "speed = 12345\n", "5번째 줄", "9600"),
            (good + "speed = 9600\nspeed = 19200\n", "6번째 줄", "speed"),
            (good + "timeout = forever\n", "5번째 줄", "86400"),
            (good + "lot = L1\nlot = L2\n", "6번째 줄", "lot"),
            (good.replace("trigger = key", "trigger = pedal"), "4번째 줄", "arrival"),
            # Saved by an editor in the Korean code page, not UTF-8.
            ((good + "station = 라인3\n").encode("cp949"), "5번째 줄", "UTF-8"),
            # The image is not the pinned one: the station refuses it as kelcli's --expect-sha256 does.
            (good.replace(sha256(image), "0" * 64), "", "SHA-256"),
        ]
        for text, line_words, words in cases:
            with self.subTest(text=text):
                run = kelenv.run(kelcli(), "--profile", self.profile(text, "bad.kelstation"))
                errors = kelenv.cp949(run.stderr)
                self.assertEqual(run.returncode, 2, errors)
                self.assertIn(line_words, errors)
                self.assertIn(words, errors)
        self.assertTrue(self.heard_nothing(device))

    def test_the_profile_is_the_whole_station(self):
        profile = self.profile("image = fw.bin\nsha256 = %s\nports = *\n" % ("a" * 64))
        for extra in (["COM3", "fw.bin"], ["--speed", "9600"], ["--record", "x.csv"]):
            run = kelenv.run(kelcli(), "--profile", profile, *extra)
            self.assertEqual(run.returncode, 2)
            self.assertIn("--profile", kelenv.cp949(run.stderr))
        run = kelenv.run(kelcli(), "--profile", self.path("none.kelstation"))
        self.assertEqual(run.returncode, 2)
        self.assertIn("프로파일을 읽을 수 없습니다", kelenv.cp949(run.stderr))


if __name__ == "__main__":
    unittest.main()
