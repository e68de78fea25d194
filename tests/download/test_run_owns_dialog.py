"""A run owns kel's windows and the session until it has ended: the outcome
box stays in front of the progress dialog, which takes no input while it is
up; the end of the session is refused while a run is on and, when it comes
anyway, ends the run as its cancel does; a WM_QUIT during a run ends the run
as its cancel does (the dialog answering meanwhile) and then kel; a start
posted to the dialog during a run is ignored.

Everything on the real kel.exe: messages are sent or posted to its windows
as the system or another program would, clicks are real X pointer clicks.
"""
import os
import re
import subprocess
import time
import unittest

from download_support import (CAN, FAILURE, FRAME, PROGRESS_CANCEL, PROGRESS_STATUS, shows_run_status, SUCCESS, bar_position,
                              choose_port_from_list, choose_speed, guiwin, image_bytes, is_shown, kelenv,
                              line_holders, message_box, press_start, progress_dialog, settled_record, start_kel,
                              type_file, usb_calls, usb_runs, usb_script)

SPEED = 57600
TERMINATION_COMPLETE = "Termination Complete ..Shutting Down !!"
WM_QUERYENDSESSION, WM_ENDSESSION, WM_QUIT, WM_COMMAND = 0x11, 0x16, 0x12, 0x111
IDOK = 1


def screen_centre(window, control):
    """The screen point at the middle of a control of `window`."""
    box = guiwin.info(window)
    left, top, right, bottom = box["rect"]
    frame = ((right - left) - box["client"][2]) // 2
    client_top = bottom - frame - box["client"][3]
    item = next(c for c in guiwin.children(window) if c["id"] == control)
    l, t, r, b = item["rect"]
    return left + frame + (l + r) // 2, client_top + (t + b) // 2


def inside(point, rect):
    return rect[0] <= point[0] < rect[2] and rect[1] <= point[1] < rect[3]


def real_click(point):
    """A click of the pointer's left button on the X display, as a user's."""
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"], check=True, timeout=30,
                   env=dict(os.environ))


def session_answer(window):
    """What the window answers to WM_QUERYENDSESSION: 1 lets the session end."""
    line = guiwin.probe("send", window, "-", WM_QUERYENDSESSION, 0, 0)[0]
    return int(line.split(" ")[1])


def calls_named(log, name):
    return sum(1 for kind, _, _, called in usb_calls(log) if kind == "E" and called == name)


class RunOwnsDialogTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)

    def start(self, name, usb=None, device=None, winedebug=None):
        if device:
            registry = guiwin.SerialCommRegistry([("\\Device\\VirtualDevice", "REG_SZ", device.com)])
            registry.__enter__()
            self.addCleanup(registry.__exit__, None, None, None)
        self.log = os.path.join(self.scratch.path, name + ".log")
        kel = start_kel(name + ".exe", usb_library=guiwin.usb_test_library(),
                        usb_script=usb_script(self.log, **(usb or {})))
        if winedebug:
            kel.env = dict(kel.env or os.environ, WINEDEBUG=winedebug)
        kel.__enter__()
        self.addCleanup(kel.__exit__, None, None, None)
        return kel

    def serial_kel(self, name, size, winedebug=None):
        """kel on a device whose line runs at its speed, with an image that
        takes it a few seconds, and a run started."""
        device = kelenv.Device({"role": "xmodem", "wire": True, "repeat": True})
        self.addCleanup(device.close)
        kel = self.start(name, device=device, winedebug=winedebug)
        choose_port_from_list(kel, device.com)
        choose_speed(kel, SPEED)
        type_file(kel, kelenv.windows_path(self.scratch.file(name + ".bin", image_bytes(size, seed=3))))
        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog, "no progress dialog")
        self.assertTrue(guiwin.wait_until(lambda: bar_position(dialog) >= 5, timeout=20), "the bar did not move")
        return kel, device, dialog

    def usb_kel(self, name, usb):
        kel = self.start(name, usb=usb)
        type_file(kel, kelenv.windows_path(self.scratch.file(name + ".bin", image_bytes(100))))
        choose_port_from_list(kel, "USB")
        return kel

    def check_cancelled_serial_run(self, device):
        """The run ended as a cancel ends it: the three CAN bytes last, the
        port let go, no whole image."""
        self.assertTrue(guiwin.wait_until(lambda: line_holders(device.com) == [], timeout=10),
                        line_holders(device.com))
        sent = b"".join(e.data for e in settled_record(device) if e.kind == "in")
        self.assertTrue(sent.endswith(bytes([CAN] * 3)), sent[-16:].hex())
        self.assertNotEqual(device.state()["phase"], "done")

    # -- the outcome box

    def test_outcome_box_stays_in_front_of_the_progress_dialog(self):
        kel = self.usb_kel("kel-owned", {"polls": 1, "result": 1})
        press_start(kel)
        box = message_box(kel.title)
        self.assertIsNotNone(box, "no outcome box")
        dialog = progress_dialog(kel, 0)
        self.assertIsNotNone(dialog, "no progress dialog under the box")
        # Owned by the progress dialog: always above it, and the dialog is
        # disabled for as long as the box is up.
        self.assertEqual(box.owner, int(dialog[1:], 16))
        self.assertEqual(guiwin.info(dialog)["enabled"], 0)
        # A user's click on the dialog's cancel (where the box leaves it
        # uncovered) does nothing: no termination, the box stays.
        status = guiwin.text(dialog, PROGRESS_STATUS)
        self.assertTrue(shows_run_status(status), status)
        cancel = screen_centre(dialog, PROGRESS_CANCEL)
        if not inside(cancel, guiwin.info(box.window)["rect"]):
            real_click(cancel)
            time.sleep(1.5)
        self.assertEqual(guiwin.text(dialog, PROGRESS_STATUS), status)
        self.assertTrue(is_shown(box.window))
        self.assertEqual(box.text, SUCCESS)
        box.close()
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        self.assertEqual(guiwin.info(kel.window)["enabled"], 1)
        names = [name for kind, _, _, name in usb_calls(self.log) if kind == "E"]
        self.assertEqual(names[-2:], ["Stop", "Destroy"])

    # -- the end of the session

    def test_session_end_is_refused_during_a_run_and_ends_it_when_it_comes(self):
        # Wine has the shutdown-block reason as a stub that says what it was
        # given among its "fixme" messages.
        kel, device, dialog = self.serial_kel("kel-session", 200000, winedebug="-all,fixme+all")
        # Both windows ask Windows to wait while the run is on.
        self.assertEqual(session_answer(kel.window), 0)
        self.assertEqual(session_answer(dialog), 0)
        # The reason Windows shows, in Korean ("펌웨어를 ..."), from the dialog.
        reasons = [line for line in kel.wine_log().splitlines() if "ShutdownBlockReasonCreate" in line]
        self.assertTrue(reasons, "no shutdown-block reason given")
        # Wine writes each character outside ASCII as a backslash and its hex.
        reason = re.sub(r"\\u?([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), reasons[0])
        self.assertIn("펌웨어를 장치에 내려받는 중입니다.", reason)
        # The session ends anyway: the run ends as its cancel does, with no box.
        guiwin.probe("post", kel.window, "-", WM_ENDSESSION, 1, 0)
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        self.check_cancelled_serial_run(device)
        self.assertIsNone(message_box(kel.title, 2000))
        # With no run, the session may end.
        self.assertEqual(session_answer(kel.window), 1)

    # (case, kel's name, serial device's script or None for USB, USB script, the box's first line)
    OUTCOME_BOXES = [
        ("serial success", "kel-end-ok", {"role": "xmodem", "repeat": True}, None, SUCCESS),
        ("serial failure", "kel-end-fail", {"role": "xmodem", "repeat": True, "cancel_after_block": 1}, None,
         FAILURE),
        ("USB success", "kel-end-usb-ok", None, {"polls": 1, "result": 1}, SUCCESS),
        ("USB failure", "kel-end-usb-fail", None, {"polls": 1, "result": 2}, FAILURE),
    ]

    def test_session_end_while_the_outcome_box_is_up_ends_the_run_at_once(self):
        for case, name, script, usb, first_line in self.OUTCOME_BOXES:
            with self.subTest(case=case):
                if script:
                    device = kelenv.Device(script)
                    self.addCleanup(device.close)
                    kel = self.start(name, device=device)
                    choose_port_from_list(kel, device.com)
                    type_file(kel, kelenv.windows_path(self.scratch.file(name + ".bin", image_bytes(5000))))
                else:
                    kel = self.usb_kel(name, usb)
                press_start(kel)
                box = message_box(kel.title, 60000)
                self.assertIsNotNone(box, "no outcome box")
                self.assertEqual(box.first_line, first_line)
                dialog = progress_dialog(kel, 0)
                self.assertIsNotNone(dialog)
                # The handler returns (within the probe's 5 s) without a
                # click, and by then the run's closing steps are done.
                answer = guiwin.probe("send", kel.window, "-", WM_ENDSESSION, 1, 0, check=False)
                self.assertEqual(answer, ["result 0"])
                if script:
                    self.assertEqual(line_holders(device.com), [])
                    sent = b"".join(e.data for e in settled_record(device) if e.kind == "in")
                    self.assertTrue(sent.endswith(bytes([CAN] * 3)), sent[-16:].hex())
                else:
                    names = [called for kind, _, _, called in usb_calls(self.log) if kind == "E"]
                    self.assertEqual(names[-2:], ["Stop", "Destroy"])
                    self.assertEqual([calls_named(self.log, n) for n in ("Create", "Stop", "Destroy")], [1, 1, 1])
                # The box and the progress dialog have gone; no other box.
                self.assertEqual(guiwin.probe("gone", box.window, 2000, check=False), ["gone"])
                self.assertEqual(guiwin.probe("gone", dialog, 2000, check=False), ["gone"])
                self.assertIsNone(message_box(kel.title, 1500))
                kel.__exit__(None, None, None)

    # -- WM_QUIT during a run

    def test_quit_during_a_run_ends_the_run_as_cancel_does_then_kel(self):
        # Start takes 20 s: the quit comes while the worker is inside it, and
        # the checks below are made before it returns, even on a busy machine.
        kel = self.usb_kel("kel-quit", {"startms": 20000, "polls": 1, "result": 1})
        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog, "no progress dialog")
        self.assertTrue(guiwin.wait_until(lambda: calls_named(self.log, "Start") == 1, timeout=10))
        guiwin.probe("post", kel.window, "-", WM_QUIT, 0, 0)
        # The cancel's way: the dialog stays up with its termination text and
        # answers while the worker is still inside the library's call.
        self.assertTrue(guiwin.wait_until(lambda: guiwin.text(dialog, PROGRESS_STATUS) == TERMINATION_COMPLETE,
                                          timeout=10), "the dialog did not wait for the worker")
        self.assertEqual(bar_position(dialog), 0)
        self.assertEqual(guiwin.info(kel.window)["text"], kel.title)
        self.assertFalse(any(kind == "L" and name == "Start" for kind, _, _, name in usb_calls(self.log)),
                         "Start returned too soon for the test")
        # Then the run's closing steps, and kel ends without a box.
        self.assertEqual(kel.wait_exit(60), 0)
        runs = usb_runs(usb_calls(self.log))
        self.assertEqual(len(runs), 1)
        self.assertEqual([name for kind, _, _, name in runs[0] if kind == "E"],
                         ["Create", "Start", "Stop", "Destroy"])
        self.assertEqual(runs[0][-1][0], "L", "Destroy did not return")

    # -- a start during a run

    def test_start_posted_during_a_run_is_ignored(self):
        kel, device, dialog = self.serial_kel("kel-twice", 20000)
        guiwin.probe("post", kel.window, "-", WM_COMMAND, IDOK, 0)
        box = message_box(kel.title, 60000)
        self.assertIsNotNone(box, "no outcome box")
        self.assertEqual(box.text, SUCCESS)
        box.close()
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        # No second box, one frame on the line, the port let go.
        self.assertIsNone(message_box(kel.title, 2000))
        self.assertTrue(guiwin.wait_until(lambda: line_holders(device.com) == [], timeout=10))
        sent = b"".join(e.data for e in settled_record(device) if e.kind == "in")
        self.assertEqual(sent.count(FRAME), 1)
        self.assertEqual(device.state()["phase"], "done")

    def test_start_posted_during_a_usb_run_makes_no_second_instance(self):
        kel = self.usb_kel("kel-twice-usb", {"polls": 6, "result": 1})
        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog, "no progress dialog")
        self.assertTrue(guiwin.wait_until(lambda: calls_named(self.log, "GetResult") >= 1, timeout=10))
        guiwin.probe("post", kel.window, "-", WM_COMMAND, IDOK, 0)
        box = message_box(kel.title)
        self.assertIsNotNone(box, "no outcome box")
        self.assertEqual(box.text, SUCCESS)
        box.close()
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        self.assertIsNone(message_box(kel.title, 2000))
        self.assertTrue(guiwin.wait_until(lambda: calls_named(self.log, "Destroy") == 1, timeout=10))
        self.assertEqual([calls_named(self.log, name) for name in ("Create", "Start", "Stop", "Destroy")],
                         [1, 1, 1, 1])


if __name__ == "__main__":
    unittest.main()
