"""kel.exe NAME.kelstation: the station's window on the real kel.exe and
kelcli.exe under Wine, against the virtual devices. The tiles' states are
read from their window texts (what a screen reader reads); the record is the
station engine's, as kelcli --profile writes it. Four fixed ports started by
Space, ports that arrive, a bad profile of each kind (a box, nothing sent),
stop all, closing the window and a session end while units run, and a
screenshot of 8 and of 64 tiles (station-8.png, station-64.png in the build
folder)."""
import hashlib
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "cli"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
import guiwin  # noqa: E402
import kelenv  # noqa: E402
from kelcli_support import image_bytes, padded  # noqa: E402
from test_station import RECORD_FIELDS, read_record  # noqa: E402

STOP_ALL = 100
OPERATOR = 101
LOT = 102
BEGIN = 103
HEADER = (110, 111, 112)  # station and image, operator and lot, counters
TILE = "KelStationTile"
CAN = b"\x18"
WM_QUERYENDSESSION = 0x11
WM_ENDSESSION = 0x16
OUTPUT = os.environ.get("KEL_BUILD_ROOT", kelenv.BIN)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class StationKel(guiwin.RunningKel):
    """kel.exe with kelcli.exe beside it, as the installer puts them."""

    def _start(self):
        shutil.copyfile(kelenv.exe("kelcli.exe"), os.path.join(self.folder, "kelcli.exe"))
        super()._start()


class StationWindow(kelenv.DevicesCase):
    def registry(self, devices):
        registry = guiwin.SerialCommRegistry([("\\Device\\Virtual%d" % i, "REG_SZ", d.com)
                                              for i, d in enumerate(devices)])
        registry.__enter__()
        self.addCleanup(registry.__exit__, None, None, None)
        return registry

    def profile(self, body, image, name="line3.kelstation"):
        self.scratch.file("fw.bin", image)
        text = "# 3번 라인\nimage = fw.bin\nsha256 = %s\nrecord = line3.csv\nstation = 라인3\n" % sha256(image) + body
        return kelenv.windows_path(self.scratch.file(name, text.encode("utf-8")))

    def open(self, profile):
        kel = StationKel(args=[profile])
        kel.__enter__()
        self.addCleanup(kel.__exit__, None, None, None)
        return kel

    def tiles(self, kel):
        return [c["text"] for c in guiwin.children(kel.window) if c["wclass"] == TILE]

    def wait_tiles(self, kel, count, word, timeout=90):
        """Waits until `count` tiles say `word`; returns the tiles' texts."""
        guiwin.wait_until(lambda: sum(word in t for t in self.tiles(kel)) >= count, timeout=timeout, interval=0.3)
        tiles = self.tiles(kel)
        self.assertGreaterEqual(sum(word in t for t in tiles), count, tiles)
        return tiles

    def lines(self, count=None, timeout=60):
        record = self.path("line3.csv")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(record):
                _, rows = read_record(record)
                if count is None or len(rows) - 1 >= count:
                    self.assertEqual(rows[0], RECORD_FIELDS)
                    return [dict(zip(RECORD_FIELDS, row)) for row in rows[1:]]
            time.sleep(0.2)
        self.fail("the record has not %s lines" % count)

    def heard_nothing(self, device):
        return not [e for e in device.settled_record() if e.kind == "in"]

    def told_to_stop(self, device):
        return CAN * 3 in b"".join(e.data for e in device.settled_record() if e.kind == "in")

    def test_space_starts_four_fixed_ports_and_each_passes(self):
        image = image_bytes(5000, seed=7)
        devices = self.devices(4)
        kel = self.open(self.profile("ports = %s\ntrigger = key\noperator = 김민수\nlot = WO-1\n"
                                     % ",".join(d.com for d in devices), image))
        tiles = self.wait_tiles(kel, 4, "대기", timeout=30)
        self.assertEqual([t.split(":")[0] for t in tiles], ["%d %s" % (i + 1, d.com) for i, d in enumerate(devices)])
        time.sleep(1.0)
        self.assertTrue(all(self.heard_nothing(d) for d in devices), "a port opened before a key")
        guiwin.probe("key", kel.window, "-", "SPACE")
        self.wait_tiles(kel, 4, "통과")
        lines = self.lines(4)
        self.assertEqual(sorted(line["port"] for line in lines), sorted(d.com for d in devices))
        self.assertEqual({(line["outcome"], line["station"], line["operator"], line["lot"]) for line in lines},
                         {("PASS", "라인3", "김민수", "WO-1")})
        for device in devices:
            self.assertEqual(device.state()["sha256"], sha256(padded(image)), device.com)
        def header_now():
            return {c["id"]: c["text"] for c in guiwin.children(kel.window) if c["id"] in HEADER}
        guiwin.wait_until(lambda: header_now()[HEADER[2]].startswith("통과 4"), timeout=10)
        header = header_now()
        self.assertEqual(header[HEADER[0]], "스테이션 라인3    이미지 fw.bin  5000 바이트  SHA-256 " + sha256(image)[:16])
        self.assertTrue(header[HEADER[1]].startswith("작업자 김민수    로트 WO-1"), header)
        self.assertEqual(header[HEADER[2]].split("    ")[:3], ["통과 4", "실패 0", "중단 0"])

    def test_a_digit_starts_its_slot_alone(self):
        image = image_bytes(3000, seed=8)
        devices = self.devices(3)
        kel = self.open(self.profile("ports = %s\ntrigger = key\noperator = a\nlot = b\n"
                                     % ",".join(d.com for d in devices), image))
        self.wait_tiles(kel, 3, "대기", timeout=30)
        guiwin.probe("key", kel.window, "-", "0x32")  # '2'
        self.wait_tiles(kel, 1, "통과")
        self.assertEqual([line["port"] for line in self.lines(1)], [devices[1].com])
        self.assertTrue(self.heard_nothing(devices[0]) and self.heard_nothing(devices[2]))

    def test_operator_and_lot_left_open_are_asked_and_a_failed_tile_says_why(self):
        image = image_bytes(4000, seed=13)
        good = self.devices(1)[0]
        cancels = self.devices(1, {"role": "xmodem", "cancel_after_block": 1})[0]
        kel = self.open(self.profile("ports = %s,%s\ntrigger = key\n" % (good.com, cancels.com), image))
        self.wait_tiles(kel, 2, "대기", timeout=30)
        # Not started until both answers are in: a key does nothing yet.
        guiwin.probe("key", kel.window, "-", "SPACE")
        time.sleep(1.0)
        self.assertTrue(self.heard_nothing(good))
        guiwin.probe("settext", kel.window, OPERATOR, "박지훈")
        guiwin.probe("settext", kel.window, LOT, "WO-77")
        guiwin.probe("click", kel.window, BEGIN)
        guiwin.wait_until(lambda: not any(c["id"] == BEGIN for c in guiwin.children(kel.window)), timeout=10)
        guiwin.probe("key", kel.window, "-", "SPACE")
        self.wait_tiles(kel, 1, "통과")
        tiles = self.wait_tiles(kel, 1, "실패")
        failed = next(t for t in tiles if "실패" in t)
        self.assertTrue(failed.startswith("2 %s: 실패 (" % cancels.com), failed)  # with its reason
        lines = {line["port"]: line for line in self.lines(2)}
        self.assertEqual((lines[good.com]["outcome"], lines[cancels.com]["outcome"]), ("PASS", "FAIL"))
        self.assertEqual({(line["operator"], line["lot"]) for line in lines.values()}, {("박지훈", "WO-77")})
        self.assertIn(lines[cancels.com]["reason"], failed)

    def test_every_port_that_arrives_gets_a_tile_and_its_unit(self):
        image = image_bytes(4000, seed=9)
        devices = self.devices(3)
        registry = self.registry([])
        kel = self.open(self.profile("ports = *\noperator = a\nlot = b\n", image))
        time.sleep(2.0)
        self.assertEqual(self.tiles(kel), [])
        registry._write([("\\Device\\Virtual%d" % i, "REG_SZ", d.com) for i, d in enumerate(devices)])
        tiles = self.wait_tiles(kel, 3, "통과")
        self.assertEqual(sorted(t.split(":")[0].split(" ")[1] for t in tiles), sorted(d.com for d in devices))
        self.assertEqual(sorted(line["port"] for line in self.lines(3)), sorted(d.com for d in devices))

    def test_bad_profiles_are_refused_with_a_box_and_nothing_is_sent(self):
        image = image_bytes(3000, seed=10)
        device = self.devices(1)[0]
        cases = [
            ("ports = %s\ncolour = red\n", "7번째 줄"),
            ("ports = %s\nspeed = 12345\n", "7번째 줄"),
            ("ports = %s\ntrigger = pedal\n", "7번째 줄"),
        ]
        for body, words in cases:
            with self.subTest(body=body):
                kel = StationKel(args=[self.profile(body % device.com, image, "bad.kelstation")], wait_window=False)
                kel.__enter__()
                try:
                    box = guiwin.probe("msgbox", "kel 스테이션", 20000)
                    fields = dict(line.split(" ", 1) for line in box if " " in line)
                    self.assertIn(words, fields.get("text", ""), box)
                    guiwin.probe("click", "#" + fields["hwnd"], 1)
                    self.assertEqual(kel.wait_exit(timeout=20), 2)
                finally:
                    kel.__exit__(None, None, None)
        # Missing sha256: the profile written by hand.
        text = "image = fw.bin\nports = %s\n" % device.com
        kel = StationKel(args=[kelenv.windows_path(self.scratch.file("nosha.kelstation", text.encode()))],
                         wait_window=False)
        kel.__enter__()
        try:
            box = guiwin.probe("msgbox", "kel 스테이션", 20000)
            self.assertTrue(any("sha256" in line for line in box), box)
            guiwin.probe("click", "#" + box[0].split(" ")[1], 1)
            self.assertEqual(kel.wait_exit(timeout=20), 2)
        finally:
            kel.__exit__(None, None, None)
        self.assertTrue(self.heard_nothing(device))

    def slow_station(self):
        """Four units under way, each with several seconds still to go."""
        image = image_bytes(12000, seed=11)
        devices = self.devices(4, {"role": "xmodem", "ack_delay_ms": 1500})
        kel = self.open(self.profile("ports = %s\ntrigger = key\noperator = a\nlot = b\n"
                                     % ",".join(d.com for d in devices), image))
        self.wait_tiles(kel, 4, "대기", timeout=30)
        guiwin.probe("key", kel.window, "-", "SPACE")
        self.wait_tiles(kel, 4, "블록", timeout=60)
        return kel, devices

    def assert_all_stopped(self, devices):
        lines = self.lines(4)
        self.assertEqual([line["outcome"] for line in lines], ["STOPPED"] * 4, lines)
        for device in devices:
            self.assertTrue(self.told_to_stop(device), device.com)

    def test_stop_all_stops_every_unit_as_a_first_ctrl_c(self):
        kel, devices = self.slow_station()
        guiwin.probe("click", kel.window, STOP_ALL)
        self.wait_tiles(kel, 4, "중단", timeout=60)
        self.assert_all_stopped(devices)
        self.assertIsNone(kel.wait_exit(timeout=1), "the window stays with its results")

    def test_closing_mid_run_asks_then_stops_and_waits(self):
        kel, devices = self.slow_station()
        guiwin.probe("post", kel.window, "-", 0x10, 0, 0)  # WM_CLOSE
        box = guiwin.probe("msgbox", "kel 스테이션", 20000)
        hwnd = box[0].split(" ")[1]
        self.assertTrue(any(line.startswith("button 6 ") for line in box), box)  # 예
        self.assertEqual(len(read_record(self.path("line3.csv"))[1]), 1, "stopped before the answer")
        guiwin.probe("click", "#" + hwnd, 6)
        self.assertEqual(kel.wait_exit(timeout=60), 1)
        self.assert_all_stopped(devices)

    def test_a_session_end_blocks_then_stops_and_records_before_it_returns(self):
        kel, devices = self.slow_station()
        result = guiwin.probe("send", kel.window, "-", WM_QUERYENDSESSION, 0, 0)[0]
        self.assertEqual(result, "result 0")  # held off, with the reason
        guiwin.probe("send", kel.window, "-", WM_ENDSESSION, 1, 0)
        # The handler has returned: every unit is in the record already.
        _, rows = read_record(self.path("line3.csv"))
        self.assertEqual([row[RECORD_FIELDS.index("outcome")] for row in rows[1:]], ["STOPPED"] * 4)
        self.assert_all_stopped(devices)

    def screenshot(self, count, name):
        image = image_bytes(2000, seed=12)
        devices = self.devices(count)
        kel = self.open(self.profile("ports = %s\ntrigger = key\noperator = 김민수\nlot = WO-1\n"
                                     % ",".join(d.com for d in devices), image))
        self.wait_tiles(kel, count, "대기", timeout=60)
        guiwin.probe("key", kel.window, "-", "SPACE")
        self.wait_tiles(kel, count, "통과", timeout=180)
        time.sleep(0.6)  # the next drawing
        rect = guiwin.info(kel.window)["rect"]
        left, top, right, bottom = rect
        path = os.path.join(OUTPUT, name)
        subprocess.run(["import", "-display", os.environ.get("DISPLAY", ":0"), "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage", path],
                       check=True, timeout=60)
        self.assertEqual(len(self.lines(count)), count)

    def test_screenshot_of_8_tiles(self):
        self.screenshot(8, "station-8.png")

    def test_screenshot_of_64_tiles(self):
        self.screenshot(64, "station-64.png")


if __name__ == "__main__":
    unittest.main()
