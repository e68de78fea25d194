"""Every message of the start command, read from the real box on the screen:
its text (the first line as it has always been; for a failure, why on the
next line, in the words kelcli prints), its caption (the program's name), its icon (red: error; amber: the
exclamation the framework gives a box shown with MB_OK), its owner (the main
dialog for the checks before a run, the progress dialog for a worker's
outcome), and what
the run did or did not do on the line or in the USB loader library.

The cases run one after another: every box without an owner opens in the
middle of the screen, and the icons are read from the screen's pixels.
"""
import os
import unittest

from download_support import (CAN, FAILURE, FILE_NOT_FOUND, FRAME, PORT_NOT_OPENED, PROGRESS_STATUS, shows_run_status,
                              SUCCESS, USB_NOT_SUPPORTED, choose_speed, guiwin, image_bytes, is_shown, kelenv,
                              line_holders, message_box, press_start, progress_dialog, set_port_text,
                              settled_record, start_kel, type_file, usb_calls, usb_script)

SPEED = 57600
DEVICE = "<device>"  # stands for the COM port of the case's virtual device


class Case:
    def __init__(self, name, text, icon, reason=None, file="image", port=DEVICE, library=False, usb=None,
                 device=None):
        self.name = name
        self.text = text
        self.icon = icon
        self.reason = reason      # what the second line holds, in parts; None: the box has one line
        self.file = file          # "image", "missing", "folder", "empty", "" (empty box) or "   " (blanks)
        self.port = port          # typed into the port box
        self.library = library    # the test loader library beside kel
        self.usb = usb or {}      # its script
        self.device = device      # the device's script, or None for no device


# Refused before a run: the box is the start command's own, over the main dialog.
IMAGE_REFUSED = "이미지 파일로 보낼 수 없습니다: %s"
MISSING = "<the missing file's path>"  # stands for the Windows path the case looked for

REFUSALS = [
    Case("empty file box", FILE_NOT_FOUND, "red", ["파일 경로가 비어 있습니다."], file="", device={}),
    Case("a file box of blanks", FILE_NOT_FOUND, "red", ["파일 경로가 비어 있습니다."], file="   ", device={}),
    Case("empty port box", PORT_NOT_OPENED, "red", ["포트가 지정되지 않았습니다."], port=""),
    Case("missing file, port USB", FILE_NOT_FOUND, "red", ["이 경로에 파일이 없습니다: ", MISSING], file="missing",
         port="USB", library=True, usb={"start": 1}),
    Case("USB typed without the library", USB_NOT_SUPPORTED, "red", port="USB"),
    # A file that can never be an image: refused in kelcli's words, the
    # first line naming it (%s: the case's file), before any port is opened.
    Case("serial: a folder as the file", IMAGE_REFUSED, "red", ["폴더입니다. 디스크의 보통 파일만 이미지로 보낼 수 있습니다."],
         file="folder", device={}),
    Case("serial: an empty file", IMAGE_REFUSED, "red", ["파일이 비어 있습니다 (0 바이트): 보낼 이미지가 없습니다."],
         file="empty", device={}),
    Case("USB: a folder as the file", IMAGE_REFUSED, "red", ["폴더입니다."], file="folder", port="USB",
         library=True, usb={"start": 1}),
    Case("a port that cannot be opened", PORT_NOT_OPENED, "red", ["포트 COM199", "이 컴퓨터에 없습니다", "(시스템 오류 2)"],
         port="COM199"),
    Case("usb in lower case takes the serial way", PORT_NOT_OPENED, "red", ["포트 usb", "(시스템 오류 "], port="usb",
         library=True, usb={"start": 1}),
]

# The outcome of a run: the worker's box, shown over the progress dialog.
OUTCOMES = [
    Case("USB result 3", PORT_NOT_OPENED, "red", ["USB 로더 라이브러리가 포트를 열 수 없다고 알렸습니다 (결과 3)."],
         port="USB", library=True, usb={"polls": 1, "result": 3}),
    Case("USB failure", FAILURE, "red", ["USB 로더 라이브러리가 실패를 알렸습니다 (결과 2)."], port="USB",
         library=True, usb={"polls": 1, "result": 2}),
    Case("USB success", SUCCESS, "amber", port="USB", library=True, usb={"polls": 2, "result": 1}),
    Case("serial: the device cancels at the start", FAILURE, "red", ["장치가 전송을 시작하기 전에 취소했습니다 (CAN CAN)."],
         device={"cancel_after_block": 0}),
    Case("serial: a block refused ten times", FAILURE, "red",
         ["블록 1을(를) 10번 보냈지만 장치가 받지 않았습니다 (마지막 응답: NAK)."],
         device={"nak_block": 1, "nak_count": 10}),
]


class MessagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = kelenv.TempDir()
        cls.image = cls.scratch.file("image.bin", image_bytes(3000))
        cls.folder = os.path.join(cls.scratch.path, "firmware.bin")
        os.makedirs(cls.folder)
        cls.empty = cls.scratch.file("empty.bin", b"")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__()

    def file_text(self, case):
        return {"image": kelenv.windows_path(self.image), "folder": kelenv.windows_path(self.folder),
                "missing": self.missing_path(), "empty": kelenv.windows_path(self.empty), "": "", "   ": "   "}[case.file]

    def missing_path(self):
        return kelenv.windows_path(os.path.join(self.scratch.path, "missing.bin"))

    def run_case(self, number, case):
        """Starts kel for the case, presses start and returns (kel entered,
        device or None, box, progress dialog or None, loader log path)."""
        log = os.path.join(self.scratch.path, "calls%d.log" % number)
        device = kelenv.Device(dict(case.device, role="xmodem")) if case.device is not None else None
        library = guiwin.usb_test_library() if case.library else None
        kel = start_kel("kel-msg%d.exe" % number, usb_library=library, usb_script=usb_script(log, **case.usb))
        kel.__enter__()
        self.addCleanup(kel.__exit__, None, None, None)
        if device:
            self.addCleanup(device.close)
        set_port_text(kel, device.com if case.port == DEVICE else case.port)
        choose_speed(kel, SPEED)
        type_file(kel, self.file_text(case))
        press_start(kel)
        box = message_box(kel.title)
        self.assertIsNotNone(box, "no message box")
        dialog = progress_dialog(kel, 0)
        return kel, device, box, dialog, log

    def check_box(self, kel, case, box):
        self.assertEqual(box.caption, kel.title)
        # guiprobe gives the box's line breaks as "\\n" (and a path's "\\n"
        # as it is: only the first break separates).
        lines = box.text.split("\\n", 1)
        self.assertEqual(lines[0], case.text % self.file_text(case) if "%s" in case.text else case.text)
        if case.reason is None:
            self.assertEqual(len(lines), 1, box)
        else:
            self.assertEqual(len(lines), 2, box)
            for part in case.reason:
                self.assertIn(self.missing_path() if part == MISSING else part, lines[1])
        self.assertEqual(box.icon, case.icon)
        self.assertEqual(box.buttons, ["1 확인"])

    def test_refusals_before_a_run(self):
        for number, case in enumerate(REFUSALS):
            with self.subTest(case=case.name):
                kel, device, box, dialog, log = self.run_case(number, case)
                self.check_box(kel, case, box)
                # Shown by the start command on the user-interface thread,
                # over the main dialog; no run began.
                self.assertEqual(box.owner, int(kel.hwnd, 16))
                self.assertIsNone(dialog)
                box.close()
                self.assertIsNone(kel.process.poll())
                self.assertEqual(usb_calls(log), [])
                if device:
                    # The port was never opened: the device saw nothing at all.
                    self.assertEqual(settled_record(device), [])
                self.assertEqual(guiwin.info(kel.window)["enabled"], 1)

    def test_outcomes_of_a_run(self):
        for number, case in enumerate(OUTCOMES, start=len(REFUSALS)):
            with self.subTest(case=case.name):
                kel, device, box, dialog, log = self.run_case(number, case)
                self.check_box(kel, case, box)
                # The worker's box is owned by the progress dialog, which is
                # still shown beneath it and takes no input meanwhile.
                self.assertIsNotNone(dialog, "no progress dialog under the box")
                self.assertEqual(box.owner, int(dialog[1:], 16))
                self.assertTrue(is_shown(dialog))
                self.assertEqual(guiwin.info(dialog)["enabled"], 0)
                self.assertTrue(shows_run_status(guiwin.text(dialog, PROGRESS_STATUS)),
                                guiwin.text(dialog, PROGRESS_STATUS))
                box.close()
                self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
                if device:
                    self.check_serial_run(device, staged=case.file not in ("folder", "empty"))
                else:
                    self.check_usb_run(log)
                self.assertIsNone(kel.process.poll())

    def check_serial_run(self, device, staged):
        events = settled_record(device)
        ins = [e for e in events if e.kind == "in"]
        sent = b"".join(e.data for e in ins)
        if not staged:
            # A file that cannot be staged never puts the device into
            # download mode: nothing at all goes out.
            self.assertEqual(sent, b"")
            self.assertTrue(guiwin.wait_until(lambda: line_holders(device.com) == [], timeout=5),
                            line_holders(device.com))
            return
        self.assertTrue(sent.startswith(FRAME), sent[:60].hex())
        self.assertEqual(ins[0].speed, SPEED)
        # The run ends with its three CAN bytes, back at the chosen speed,
        # and lets go of the port.
        self.assertTrue(sent.endswith(bytes([CAN] * 3)), sent[-8:].hex())
        self.assertEqual(ins[-1].speed, SPEED)
        self.assertTrue(guiwin.wait_until(lambda: line_holders(device.com) == [], timeout=5),
                        line_holders(device.com))

    def check_usb_run(self, log):
        names = [name for kind, _, _, name in usb_calls(log) if kind == "E"]
        self.assertEqual(names[:2], ["Create", "Start"])
        self.assertEqual(names[-2:], ["Stop", "Destroy"])
        self.assertEqual(names.count("Stop"), 1)
        self.assertEqual(names.count("Destroy"), 1)


if __name__ == "__main__":
    unittest.main()
