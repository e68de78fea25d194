"""Cancelling a run from the progress dialog's button, serial and USB: no
failure box, the closing steps only after the worker has ended (Wine's trace
of kel's port writes; the test loader's call log), the device's three CAN
bytes, the next run working, and no handle left behind (the process's
entries in the system's handle list, compared after complete runs). A worker
is never ended from outside: one still inside a library call is waited for
with the dialog up and answering; meanwhile a new press of cancel ends kel,
never the rest of a double-click or a held key."""
import os
import time
import unittest

from download_support import (CAN, PROGRESS_CANCEL, PROGRESS_STATUS, SUCCESS, PortTrace, bar_position,
                              choose_port_from_list, choose_speed, guiwin, image_bytes, kelenv, line_holders,
                              message_box, port_runs, press_start, progress_dialog, settled_record, start_kel,
                              type_file, usb_calls, usb_runs, usb_script)

SPEED = 57600
TERMINATION_COMPLETE = "Termination Complete ..Shutting Down !!"


def handles(kel):
    """The process's entries in the system's handle list, counted by (object
    type, access). Wine 8's GetProcessHandleCount answers 0, so the list is
    what can be compared."""
    counts = {}
    for line in guiwin.probe("handles", kel.window):
        if line.startswith("type "):
            _, kind, access, number = line.split(" ")
            counts[(int(kind), int(access.split("=")[1], 16))] = int(number)
    if not counts:
        raise AssertionError("no handles listed")
    return counts


def call_returned(log, name, occurrence):
    """Whether the `occurrence`-th (0-based) call of `name` has returned."""
    return sum(1 for kind, _, _, called in usb_calls(log) if kind == "L" and called == name) > occurrence


def call_entered(log, name, occurrence):
    return sum(1 for kind, _, _, called in usb_calls(log) if kind == "E" and called == name) > occurrence


def cancel_available(dialog):
    return next(c for c in guiwin.children(dialog) if c["id"] == PROGRESS_CANCEL)["enabled"]


class CancelTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)

    def start(self, name, usb, device=None):
        """kel with the test loader library (scripted by `usb`) and, with a
        device, the registry listing its port."""
        if device:
            registry = guiwin.SerialCommRegistry([("\\Device\\VirtualDevice", "REG_SZ", device.com)])
            registry.__enter__()
            self.addCleanup(registry.__exit__, None, None, None)
        self.log = os.path.join(self.scratch.path, name + ".log")
        kel = start_kel(name + ".exe", usb_library=guiwin.usb_test_library(),
                        usb_script=usb_script(self.log, **usb), trace=True).__enter__()
        self.addCleanup(kel.__exit__, None, None, None)
        return kel

    # -- steps of a test

    def complete_run(self, kel):
        press_start(kel)
        box = message_box(kel.title)
        self.assertIsNotNone(box, "no outcome box")
        self.assertEqual(box.text, SUCCESS)
        box.close()
        self.assertEqual(guiwin.probe("gone", "owned:" + kel.window, 10000, check=False), ["gone"])

    def cancel_run(self, kel, moved=1):
        """Starts a run, presses cancel once the bar has reached `moved`, and
        checks that the run ends without a box."""
        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog, "no progress dialog")
        if moved:
            self.assertTrue(guiwin.wait_until(lambda: bar_position(dialog) >= moved, timeout=20),
                            "the bar did not move")
        guiwin.probe("click", dialog, PROGRESS_CANCEL)
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        # After a cancel the worker shows no failure box.
        self.assertIsNone(message_box(kel.title, 2000))
        self.assertIsNone(kel.process.poll())
        self.assertEqual(guiwin.info(kel.window)["enabled"], 1)

    def settled_handles(self, kel):
        time.sleep(0.3)
        return handles(kel)

    # -- checks

    def check_serial_cancel_closing(self, device, before_ms):
        """The device got the three CAN bytes, and nothing of the transfer
        after them; the port is closed."""
        self.assertTrue(guiwin.wait_until(lambda: line_holders(device.com) == [], timeout=10),
                        line_holders(device.com))
        events = [e for e in settled_record(device) if e.kind == "in" and e.ms > before_ms]
        sent = b"".join(e.data for e in events)
        self.assertTrue(sent.endswith(bytes([CAN] * 3)), sent[-16:].hex())
        self.assertGreater(len(sent), 3 + 1024, "the transfer had not begun")
        time.sleep(1.0)  # a worker still sending would show by now
        self.assertEqual(len([e for e in device.record() if e.kind == "in" and e.ms > before_ms]), len(events))

    def check_traced_cancel(self, kel):
        """In Wine's trace: the run's last writes are three one-byte writes by
        the user-interface thread, and the worker traced nothing after the
        first of them."""
        trace = PortTrace(kel.wine_log())
        worker, writes = port_runs(trace)[-1]
        closing = writes[-3:]
        self.assertEqual([count for _, _, count in closing], [1, 1, 1])
        ui_thread = trace.user_interface_thread()
        self.assertNotEqual(worker, ui_thread)
        self.assertEqual([thread for _, thread, _ in closing], [ui_thread] * 3)
        self.assertLess(trace.last_line_of(worker), closing[0][0])

    def check_usb_calls(self, run):
        """One run of the test loader's log: Create and Destroy on the
        user-interface thread, Destroy last, Stop once and by the worker, and
        no two calls overlapping (each entry followed by its own return: no
        call was cut short)."""
        names = [name for kind, _, _, name in run if kind == "E"]
        self.assertEqual(names[0], "Create")
        self.assertEqual(names[-1], "Destroy")
        self.assertEqual(names.count("Stop"), 1)
        self.assertEqual(names.count("Destroy"), 1)
        self.assertEqual(run[-1][0], "L", "Destroy did not return")
        ui_thread = run[0][2]
        self.assertEqual(run[-1][2], ui_thread)
        calls = list(run)
        while calls:
            entry = calls.pop(0)
            self.assertEqual(entry[0], "E", run)
            self.assertTrue(calls, "%s never returned" % entry[3])
            returned = calls.pop(0)
            self.assertEqual((returned[0], returned[2], returned[3]), ("L", entry[2], entry[3]), run)
        stop = next(call for call in run if call[3] == "Stop")
        start = next(call for call in run if call[3] == "Start")
        self.assertEqual(stop[2], start[2], "Stop not made by the worker")

    # -- the tests

    def test_cancel_serial_then_usb_leaves_nothing_behind(self):
        device = kelenv.Device({"role": "xmodem", "wire": True, "repeat": True})
        self.addCleanup(device.close)
        kel = self.start("kel-cancel", {"polls": 6, "result": 1}, device)
        small = kelenv.windows_path(self.scratch.file("small.bin", image_bytes(6000, seed=5)))
        large = kelenv.windows_path(self.scratch.file("large.bin", image_bytes(60000, seed=6)))
        choose_port_from_list(kel, device.com)
        choose_speed(kel, SPEED)

        type_file(kel, small)
        self.complete_run(kel)
        self.assertTrue(guiwin.wait_until(lambda: line_holders(device.com) == [], timeout=10))
        after_first = self.settled_handles(kel)

        type_file(kel, large)
        before = device.record()[-1].ms
        self.cancel_run(kel, moved=20)
        self.check_serial_cancel_closing(device, before)
        self.check_traced_cancel(kel)

        type_file(kel, small)
        self.complete_run(kel)
        self.assertTrue(guiwin.wait_until(lambda: line_holders(device.com) == [], timeout=10))
        self.assertEqual(self.settled_handles(kel), after_first)
        state = device.state()
        self.assertEqual([run["phase"] for run in state["runs"]] + [state["phase"]],
                         ["done", "cancelled", "done"])

        choose_port_from_list(kel, "USB")
        self.complete_run(kel)
        after_usb = self.settled_handles(kel)
        self.cancel_run(kel, moved=1)
        self.complete_run(kel)
        self.assertEqual(self.settled_handles(kel), after_usb)
        self.assertEqual(after_usb, after_first)

        runs = usb_runs(usb_calls(self.log))
        self.assertEqual(len(runs), 3)
        for run in runs:
            self.check_usb_calls(run)
        # The cancelled run stopped polling: fewer results than a whole run.
        results = [sum(1 for call in run if call[0] == "E" and call[3] == "GetResult") for run in runs]
        self.assertEqual(results[0], 6)
        self.assertLess(results[1], 6)

    def cancel_inside_start(self, kel, occurrence, first_cancel=None):
        """Starts a run, cancels while the worker is inside Start (its
        `occurrence`-th) with `first_cancel(dialog)` (default: a press of the
        button), and waits until the dialog has given up its delays: it is
        still up, answering, with the termination text and cancel available
        again. Returns the dialog."""
        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog, "no progress dialog")
        self.assertTrue(guiwin.wait_until(lambda: call_entered(self.log, "Start", occurrence), timeout=10))
        if first_cancel:
            first_cancel(dialog)
        else:
            guiwin.probe("click", dialog, PROGRESS_CANCEL)
        # Both together only once the delays are over: during them the
        # button is disabled.
        self.assertTrue(guiwin.wait_until(lambda: guiwin.text(dialog, PROGRESS_STATUS) == TERMINATION_COMPLETE
                                          and cancel_available(dialog), timeout=10),
                        "the dialog did not wait for the worker")
        self.assertFalse(call_returned(self.log, "Start", occurrence), "Start returned too soon for the test")
        # Answering: a message sent to the bar is handled (guiprobe gives up
        # on a window that does not answer within 5 s).
        self.assertEqual(bar_position(dialog), 0)
        return dialog

    def test_cancel_while_the_library_holds_its_lock_waits_for_the_call(self):
        # Start takes 8 s holding the library's lock, which Stop takes too:
        # the cancelled run's worker is still inside Start after the dialog's
        # delays. Ended there, it would leave the lock held and Stop (and kel)
        # waiting for ever.
        kel = self.start("kel-usbhold", {"startms": 8000, "polls": 1, "result": 1, "lock": 1})
        type_file(kel, kelenv.windows_path(self.scratch.file("image.bin", image_bytes(100))))
        choose_port_from_list(kel, "USB")
        self.complete_run(kel)
        after_first = self.settled_handles(kel)

        dialog = self.cancel_inside_start(kel, occurrence=1)
        self.assertEqual(guiwin.probe("gone", dialog, 30000, check=False), ["gone"])
        self.assertTrue(call_returned(self.log, "Start", 1))
        self.assertIsNone(message_box(kel.title, 2000))
        self.assertIsNone(kel.process.poll())
        self.assertEqual(guiwin.info(kel.window)["enabled"], 1)

        self.complete_run(kel)
        # Nothing was ended from outside: not even the handle Wine keeps for
        # an ended thread's message queue is left behind.
        self.assertEqual(self.settled_handles(kel), after_first)
        runs = usb_runs(usb_calls(self.log))
        self.assertEqual(len(runs), 3)
        for run in runs:
            self.check_usb_calls(run)
        self.assertEqual([call[3] for call in runs[1] if call[0] == "E"], ["Create", "Start", "Stop", "Destroy"])

    def test_only_a_deliberate_second_cancel_ends_kel_while_the_library_is_inside_a_call(self):
        # A call that does not return in any useful time. The first cancel
        # comes as a double-click (the second click lands while the dialog
        # sleeps through its delays) or with a key held from then on (its
        # repeats go on during the delays and after them, with the button
        # available again and focused): none of it may end kel. A new click
        # once cancel is available again is the user's way out.
        # (case, the first cancel)
        cases = [
            ("double-click", lambda dialog: guiwin.probe("clicks", dialog, PROGRESS_CANCEL, 2, 150)),
            ("held Enter", lambda dialog: guiwin.probe("hold", dialog, PROGRESS_CANCEL, "RETURN", 3000, "click")),
            # Escape is the dialog's own cancel key.
            ("held Escape", lambda dialog: guiwin.probe("hold", dialog, PROGRESS_CANCEL, "ESCAPE", 3000)),
        ]
        for number, (case, first_cancel) in enumerate(cases):
            with self.subTest(case=case):
                kel = self.start("kel-stuck%d" % number, {"startms": 120000, "lock": 1})
                type_file(kel, kelenv.windows_path(self.scratch.file("image.bin", image_bytes(100))))
                choose_port_from_list(kel, "USB")
                dialog = self.cancel_inside_start(kel, occurrence=0, first_cancel=first_cancel)
                # Whatever the input left behind has had its chance by now.
                time.sleep(1.0)
                self.assertIsNone(kel.process.poll(), "kel ended without a deliberate cancel")
                self.assertEqual(guiwin.text(dialog, PROGRESS_STATUS), TERMINATION_COMPLETE)
                self.assertIsNone(message_box(kel.title, 500))

                guiwin.probe("clicks", dialog, PROGRESS_CANCEL, 1, 0)
                self.assertEqual(kel.wait_exit(15), 1)
                # Left inside Start: nothing was called after it.
                self.assertEqual([(kind, name) for kind, _, _, name in usb_calls(self.log)],
                                 [("E", "Create"), ("L", "Create"), ("E", "Start")])

    def test_success_after_a_cancel_is_still_shown(self):
        # Start takes 0.8 s and reports success at once: the cancel comes
        # while the worker is inside it, and the download succeeds anyway.
        kel = self.start("kel-late", {"startms": 800, "start": 1})
        type_file(kel, kelenv.windows_path(self.scratch.file("image.bin", image_bytes(100))))
        choose_port_from_list(kel, "USB")
        self.complete_run(kel)
        after_first = self.settled_handles(kel)

        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog, "no progress dialog")
        guiwin.probe("click", dialog, PROGRESS_CANCEL)
        # A generous bound: the box comes once the dialog's two delays are
        # over and the worker has its success, later on a busy machine.
        box = message_box(kel.title, 30000)
        self.assertIsNotNone(box, "no success box after the cancel")
        self.assertEqual(box.text, SUCCESS)
        # The worker is showing its box: the dialog waits for it, and nothing
        # ends the box from outside; the user closes it.
        self.assertNotEqual(guiwin.probe("gone", box.window, 3000, check=False), ["gone"])
        self.assertEqual(guiwin.text(dialog, PROGRESS_STATUS), TERMINATION_COMPLETE)
        box.close()
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        self.assertTrue(guiwin.wait_until(lambda: usb_calls(self.log)[-1][3] == "Destroy", timeout=10))

        self.complete_run(kel)
        self.assertEqual(self.settled_handles(kel), after_first)
        runs = usb_runs(usb_calls(self.log))
        self.assertEqual(len(runs), 3)
        for run in runs:
            self.check_usb_calls(run)

if __name__ == "__main__":
    unittest.main()
