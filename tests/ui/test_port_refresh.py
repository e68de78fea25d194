"""The port list follows the machine: when the system says that a serial
port has arrived or gone (WM_DEVICECHANGE), kel reads the registry's serial
device list again, keeps the user's choice (also while its port is away:
the box still names it, start says it is not there, and it is selected again
when it comes back; never another port), leaves a name being typed and its
caret alone, reads once per burst of notices, and changes nothing while a
run is on.

The notices are sent as the system sends them to top-level windows (guiprobe
devicechange); the list is changed in the registry first, as the system does
before it tells the windows.
"""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "download"))
from download_support import (PORT_BOX, PORT_EDIT, SUCCESS, choose_port_from_list, guiwin, image_bytes,  # noqa: E402
                              kelenv, message_box, press_start, progress_dialog, set_port_text, settled_record,
                              type_file)

# Longer than kel's wait after the last notice of a burst (half a second),
# with room for a busy machine.
SETTLE_SECONDS = 2.0


def port(name):
    return ("\\Device\\" + name, "REG_SZ", name)


def add_port(name):
    guiwin.reg("add", guiwin.SERIALCOMM_KEY, "/v", "\\Device\\" + name, "/t", "REG_SZ", "/d", name, "/f")


def remove_port(name):
    guiwin.reg("delete", guiwin.SERIALCOMM_KEY, "/v", "\\Device\\" + name, "/f")


def notice(kel, event, name="", count=1):
    guiwin.probe("devicechange", kel.window, event, name or "-", count)


def items(kel):
    return guiwin.combo(kel.window, PORT_BOX)["items"]


def box_text(kel):
    return guiwin.combo(kel.window, PORT_BOX)["text"]


class PortRefreshTest(unittest.TestCase):
    def setUp(self):
        self.registry = guiwin.SerialCommRegistry([port("COM3"), port("COM5")])
        self.registry.__enter__()
        self.addCleanup(self.registry.__exit__, None, None, None)

    def wait_items(self, kel, expected):
        self.assertTrue(guiwin.wait_until(lambda: items(kel) == expected, timeout=15), items(kel))

    def test_list_follows_ports_and_keeps_the_choice(self):
        with guiwin.RunningKel() as kel:
            choose_port_from_list(kel, "COM5")
            # (what changes in the registry, the notice, the list after it,
            #  the box's text and g_strPort after it)
            steps = [
                ("COM4 arrives", lambda: add_port("COM4"), ("arrival", "COM4"),
                 ["COM3", "COM4", "COM5"], "COM5"),
                ("COM3 is removed", lambda: remove_port("COM3"), ("removal", "COM3"), ["COM4", "COM5"], "COM5"),
                ("the chosen COM5 goes: the box still names it", lambda: remove_port("COM5"), ("nodes", ""),
                 ["COM4"], "COM5"),
                ("COM7 and COM6 arrive together", lambda: (add_port("COM7"), add_port("COM6")), ("nodes", ""),
                 ["COM4", "COM6", "COM7"], "COM5"),
                ("COM5 comes back: chosen again", lambda: add_port("COM5"), ("arrival", "COM5"),
                 ["COM4", "COM5", "COM6", "COM7"], "COM5"),
            ]
            for step, change, (event, name), expected, chosen in steps:
                with self.subTest(step=step):
                    change()
                    notice(kel, event, name)
                    self.wait_items(kel, expected)
                    self.assertEqual(box_text(kel), chosen)
                    self.assertEqual(kel.port(), chosen)
                    # Selected in the list whenever the list has it.
                    combo = guiwin.combo(kel.window, PORT_BOX)
                    self.assertEqual(combo["selected"], expected.index(chosen) if chosen in expected else -1)

    def test_port_away_is_not_flashed_and_no_other_device_is(self):
        # Two units on the bench; the chosen one's adapter is pulled. A start
        # meanwhile says its port is not there; the other unit hears nothing.
        with kelenv.TempDir() as scratch, kelenv.Device({"role": "xmodem", "repeat": True}) as other:
            away = "COM198"  # no device behind it, as an adapter that is out
            self.registry._write([port(other.com), port(away)])
            path = kelenv.windows_path(scratch.file("unit.bin", image_bytes(3000, seed=2)))
            with guiwin.RunningKel() as kel:
                choose_port_from_list(kel, away)
                type_file(kel, path)
                remove_port(away)
                notice(kel, "removal", away)
                self.wait_items(kel, [other.com])
                self.assertEqual((box_text(kel), kel.port()), (away, away))
                press_start(kel)
                box = message_box(kel.title)
                self.assertIsNotNone(box, "no box")
                self.assertEqual(box.first_line, "'포트'를 열 수 없습니다.")
                self.assertIn("포트 %s이(가) 이 컴퓨터에 없습니다" % away, box.text)
                box.close()
                self.assertEqual(settled_record(other), [])
                # Plugged in again: chosen in the list again.
                add_port(away)
                notice(kel, "arrival", away)
                self.wait_items(kel, sorted([other.com, away]))
                combo = guiwin.combo(kel.window, PORT_BOX)
                self.assertEqual((combo["text"], combo["selected"]), (away, combo["items"].index(away)))
                self.assertEqual(kel.port(), away)

    def test_typing_while_a_notice_comes_keeps_text_and_caret(self):
        with guiwin.RunningKel() as kel:
            set_port_text(kel, "CO")
            add_port("COM8")
            notice(kel, "arrival", "COM8")
            self.wait_items(kel, ["COM3", "COM5", "COM8"])
            self.assertEqual(box_text(kel), "CO")
            guiwin.probe("type", kel.window, PORT_EDIT, "M7")
            self.assertTrue(guiwin.wait_until(lambda: kel.port() == "COM7"), kel.port())
            self.assertEqual(box_text(kel), "COM7")

    def test_typed_port_outside_the_list_stays(self):
        with guiwin.RunningKel() as kel:
            set_port_text(kel, "COM42")
            add_port("COM8")
            notice(kel, "arrival", "COM8")
            self.wait_items(kel, ["COM3", "COM5", "COM8"])
            self.assertEqual(box_text(kel), "COM42")
            self.assertEqual(kel.port(), "COM42")

    def test_usb_item_stays_with_the_library(self):
        with guiwin.RunningKel(usb_library=guiwin.usb_test_library()) as kel:
            choose_port_from_list(kel, "USB")
            add_port("COM4")
            notice(kel, "nodes")
            self.wait_items(kel, ["COM3", "COM4", "COM5", "USB"])
            self.assertEqual((box_text(kel), kel.port()), ("USB", "USB"))

    def test_a_burst_of_notices_is_one_reading(self):
        # Wine's trace of the registry calls shows each reading of the list.
        with guiwin.RunningKel(winedebug="-all,+reg") as kel:
            readings = lambda: len(re.findall(r'NtOpenKeyEx \(\w+,L"Hardware\\\\DeviceMap\\\\SerialComm"',
                                              kel.wine_log()))
            self.assertTrue(guiwin.wait_until(lambda: readings() >= 1), "the trace shows no reading at start-up")
            before = readings()
            add_port("COM4")
            notice(kel, "nodes", count=10)
            self.wait_items(kel, ["COM3", "COM4", "COM5"])
            time.sleep(SETTLE_SECONDS)
            self.assertEqual(readings() - before, 1)

    def test_nothing_changes_while_a_run_is_on(self):
        with kelenv.TempDir() as scratch, kelenv.Device({"role": "xmodem", "repeat": True}) as device:
            # The device's port first in the list, so it is the one chosen.
            self.registry._write([port(device.com), port("COM9")])
            path = kelenv.windows_path(scratch.file("run.bin", image_bytes(20000, seed=5)))
            with guiwin.RunningKel() as kel:
                before = items(kel)
                self.assertEqual(box_text(kel), device.com)
                type_file(kel, path)
                press_start(kel)
                self.assertIsNotNone(progress_dialog(kel), "no progress dialog")
                add_port("COM1")
                notice(kel, "arrival", "COM1")
                # The outcome box keeps the run on until it is closed.
                box = message_box(kel.title)
                self.assertIsNotNone(box, "no outcome box")
                self.assertEqual(box.text, SUCCESS)
                remove_port(device.com)
                notice(kel, "removal", device.com)
                time.sleep(SETTLE_SECONDS)
                self.assertEqual(items(kel), before)
                self.assertEqual((box_text(kel), kel.port()), (device.com, device.com))
                box.close()
                # Once the run is over, the list catches up with both changes;
                # the port of the run stays chosen while it is away.
                self.wait_items(kel, ["COM1", "COM9"])
                self.assertEqual((box_text(kel), kel.port()), (device.com, device.com))


if __name__ == "__main__":
    unittest.main()
