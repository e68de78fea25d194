"""A serial download from kel's dialog, as a user makes it: the device's port
chosen from the list (the registry's serial device list names it), the speed
chosen, the file typed (and for the second run browsed), start pressed. The
device is the virtual XMODEM-1K receiver with a real line's pace, so the
progress dialog can be watched while the image goes out.

The two pictures of the user guide are taken here (download-progress.png and
download-success.png in the build folder; docs/ holds copies).
"""
import hashlib
import os
import time
import unittest

from download_support import (BROWSE, BUILD_ROOT, CAN, EOT, FILE_BOX, FRAME, PROGRESS_CANCEL, PROGRESS_STATUS, SUCCESS,
                              TRANSFER_SPEED, PortTrace, bar_position, choose_port_from_list, choose_speed, grab,
                              guiwin, image_bytes, is_shown, kelenv, line_holders, message_box, padded, port_runs,
                              press_start, progress_dialog, settled_record, shows_run_status, start_kel, type_file)

SPEED = 57600
# Controls of the system's open dialog (explorer style).
OPEN_NAME_EDIT = "1148/1148/1148"
ACK = 0x06
MARGIN = 12  # pixels of the screen around the windows in the pictures


def union(*rects):
    return (min(r[0] for r in rects) - MARGIN, min(r[1] for r in rects) - MARGIN,
            max(r[2] for r in rects) + MARGIN, max(r[3] for r in rects) + MARGIN)


class SerialDownloadTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        # Each block takes the device 100 ms: the first image's transfer lasts
        # three seconds and more, long enough to watch the bar on a busy machine.
        self.device = kelenv.Device({"role": "xmodem", "wire": True, "repeat": True, "ack_delay_ms": 100})
        self.addCleanup(self.device.close)
        # A second port that sorts first, so the device's has to be chosen.
        registry = guiwin.SerialCommRegistry([("\\Device\\Serial0", "REG_SZ", "COM1"),
                                              ("\\Device\\VirtualDevice", "REG_SZ", self.device.com)])
        registry.__enter__()
        self.addCleanup(registry.__exit__, None, None, None)
        self.kel = start_kel("kel.exe", trace=True).__enter__()
        self.addCleanup(self.kel.__exit__, None, None, None)

    def test_two_downloads_from_the_dialog(self):
        kel, device = self.kel, self.device
        first = image_bytes(30 * 1024 - 500, seed=3)
        second = image_bytes(4 * 1024 + 7, seed=4)
        first_path = self.scratch.file("first.bin", first)
        second_path = self.scratch.file("second.bin", second)

        choose_port_from_list(kel, device.com)
        choose_speed(kel, SPEED)
        type_file(kel, kelenv.windows_path(first_path))
        press_start(kel)
        positions, box, dialog = self.watch_progress()
        self.check_outcome_over_progress(box, dialog)
        # The bar moved through the transfer (it was seen between empty and
        # full, never going back) and ended full.
        moving = [p for p in positions if 0 < p < 100]
        self.assertGreaterEqual(len(set(moving)), 1, positions)
        self.assertEqual(positions, sorted(positions))
        self.assertEqual(bar_position(dialog), 100)
        grab(union(guiwin.info(dialog)["rect"], guiwin.info(box.window)["rect"]),
             os.path.join(BUILD_ROOT, "download-success.png"))

        # While the box is up, the run has not ended: the image is in, the
        # port is back at the chosen speed, and no CAN byte has been sent.
        state = device.state()
        self.check_received(state, first)
        events = settled_record(device)
        self.check_wire(events)
        eot_ack = self.eot_ack_time(events)
        self.assertEqual([e for e in events if e.kind == "in" and e.ms > eot_ack], [])
        self.assertTrue(line_holders(device.com), "the port is not open during the run")

        box.close()
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        self.check_closing(eot_ack)

        # The second run right after, with the file browsed.
        self.browse(second_path)
        started = device.record()[-1].ms
        press_start(kel)
        box = message_box(kel.title)
        self.assertIsNotNone(box, "no outcome box in the second run")
        self.assertEqual(box.text, SUCCESS)
        box.close()
        state = device.state()
        self.assertEqual(len(state["runs"]), 1)
        self.check_received(state["runs"][0], first)
        self.check_received(state, second)
        events = [e for e in settled_record(device) if e.ms > started]
        self.check_wire(events)
        self.check_closing(self.eot_ack_time(events))

        trace = PortTrace(kel.wine_log())
        traced = port_runs(trace)
        self.assertEqual(len(traced), 2)
        for worker, writes in traced:
            self.check_traced_writes(trace.user_interface_thread(), worker, writes)

    def test_cancel_during_the_transfer_tells_the_device_at_115200_first(self):
        """A receiver still listening at 115200 hears the cancel in its own
        speed; then the run's closing bytes come at the chosen speed."""
        kel, device = self.kel, self.device
        image = self.scratch.file("big.bin", image_bytes(200 * 1024, seed=5))
        choose_port_from_list(kel, device.com)
        choose_speed(kel, SPEED)
        type_file(kel, kelenv.windows_path(image))
        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog, "no progress dialog")
        self.assertTrue(guiwin.wait_until(lambda: bar_position(dialog) >= 10, timeout=30), "the bar did not move")
        guiwin.probe("click", dialog, PROGRESS_CANCEL)
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        self.assertTrue(guiwin.wait_until(lambda: line_holders(device.com) == [], timeout=10),
                        line_holders(device.com))
        sent = [(byte, e.speed) for e in settled_record(device) if e.kind == "in" for byte in e.data]
        self.assertEqual(sent[-6:], [(CAN, TRANSFER_SPEED)] * 3 + [(CAN, SPEED)] * 3, sent[-8:])
        self.assertLess(device.state()["blocks"], 200)

    def watch_progress(self):
        """Samples the bar until the outcome box comes; takes the picture of
        a download in progress on the way. Returns (positions, box, dialog)."""
        kel = self.kel
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog, "no progress dialog")
        self.assertTrue(guiwin.wait_until(lambda: shows_run_status(guiwin.text(dialog, PROGRESS_STATUS))),
                        guiwin.text(dialog, PROGRESS_STATUS))
        positions = []
        pictured = False
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            box = message_box(kel.title, 0)
            if box:
                return positions, box, dialog
            positions.append(bar_position(dialog))
            if not pictured and 30 <= positions[-1] <= 70:
                grab(union(guiwin.info(dialog)["rect"]), os.path.join(BUILD_ROOT, "download-progress.png"))
                pictured = True
            time.sleep(0.1)
        self.fail("no outcome box; bar at %s" % positions[-5:])

    def check_outcome_over_progress(self, box, dialog):
        self.assertEqual(box.caption, self.kel.title)
        self.assertEqual(box.text, SUCCESS)
        self.assertEqual(box.icon, "amber")
        # Owned by the progress dialog: in front of it, which takes no input.
        self.assertEqual(box.owner, int(dialog[1:], 16))
        self.assertTrue(is_shown(dialog), "the progress dialog is no longer shown")
        self.assertEqual(guiwin.info(dialog)["enabled"], 0)

    def check_received(self, state, image):
        self.assertEqual(state["phase"], "done")
        self.assertEqual(state["received"], len(padded(image)))
        self.assertEqual(state["sha256"], hashlib.sha256(padded(image)).hexdigest())

    def check_wire(self, events):
        """The frame at the chosen speed, then the transfer at 115200 ending
        with the EOT; judged byte by byte, whatever reads the pty made of
        them. Closing CAN bytes of the run, if already there, come after."""
        sent = [(byte, e.speed) for e in events if e.kind == "in" for byte in e.data]
        frame, rest = sent[:len(FRAME)], sent[len(FRAME):]
        self.assertEqual(bytes(byte for byte, _ in frame), FRAME)
        self.assertEqual({speed for _, speed in frame}, {SPEED})
        while rest and rest[-1] == (CAN, SPEED):
            rest.pop()
        self.assertEqual({speed for _, speed in rest}, {TRANSFER_SPEED})
        self.assertEqual(rest[-1][0], EOT)

    @staticmethod
    def eot_ack_time(events):
        eot = max(e.ms for e in events if e.kind == "in" and e.data == bytes([EOT]))
        return min(e.ms for e in events if e.kind == "out" and e.ms >= eot and e.data == bytes([ACK]))

    def check_closing(self, eot_ack):
        """After the box: three CAN bytes at the chosen speed, then the port
        closed (no process but the device holds the line any more)."""
        device = self.device
        self.assertTrue(guiwin.wait_until(lambda: len(b"".join(e.data for e in ins_after(device, eot_ack))) >= 3,
                                          timeout=10), "no CAN bytes")
        after = [e for e in settled_record(device) if e.kind == "in" and e.ms > eot_ack]
        self.assertEqual(b"".join(e.data for e in after), bytes([CAN] * 3))
        self.assertEqual({e.speed for e in after}, {SPEED})
        self.assertTrue(guiwin.wait_until(lambda: line_holders(device.com) == [], timeout=5),
                        line_holders(device.com))

    def check_traced_writes(self, ui_thread, worker, writes):
        """What kel wrote to the port in one run, as Wine traced it: the
        worker's frame and transfer ending with the one-byte EOT, then three
        one-byte writes by the user-interface thread, and nothing else."""
        counts = [count for _, _, count in writes]
        threads = [thread for _, thread, _ in writes]
        self.assertEqual(counts[-4:], [1, 1, 1, 1], counts[-8:])
        self.assertNotEqual(worker, ui_thread)
        self.assertEqual(threads[:-3], [worker] * (len(writes) - 3))
        self.assertEqual(threads[-3:], [ui_thread] * 3)

    def browse(self, path):
        kel = self.kel
        guiwin.probe("click", kel.window, BROWSE)
        opened = guiwin.probe("wait", "owned:" + kel.window)[0].split(" ")[1]
        guiwin.probe("settext", "#" + opened, OPEN_NAME_EDIT, kelenv.windows_path(path))
        guiwin.probe("key", "#" + opened, OPEN_NAME_EDIT, "RETURN")
        self.assertEqual(guiwin.probe("gone", "#" + opened, 10000, check=False), ["gone"])
        self.assertEqual(guiwin.text(kel.window, FILE_BOX), kelenv.windows_path(path))


def ins_after(device, ms):
    return [e for e in device.record() if e.kind == "in" and e.ms > ms]


if __name__ == "__main__":
    unittest.main()
