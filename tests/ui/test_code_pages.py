"""Korean reads right on any Windows: the same kel.exe under the ANSI code
page 949 (a Korean Windows) and 1252 (a Western one) shows its dialog, its
boxes and its progress dialog in Korean, and files, ports and the
remembered settings work under both.

Wine takes a process's ANSI code page from the locale of its Linux
environment (LANG, LC_ALL), so kel runs in the tests' prefix under
ko_KR.UTF-8 (949) and under en_US.UTF-8 (1252); guiprobe, which reads the
windows, stays under ko_KR. Each run leaves a picture of the dialog in the
build folder (main-dialog-cpN.png); the labels and the start button must
be drawn the same under both.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "download"))
from download_support import (FILE_BOX, PROGRESS_STATUS, STATUS, SUCCESS, choose_port_from_list,  # noqa: E402
                              grab, guiwin, image_bytes, kelenv, message_box, press_start, progress_dialog,
                              type_file, usb_script)
from test_main_dialog_screenshot import capture  # noqa: E402

OUTPUT = os.environ.get("KEL_BUILD_ROOT", kelenv.BIN)
# (code page, the Linux locale that gives it)
CODE_PAGES = [(949, "ko_KR.UTF-8"), (1252, "en_US.UTF-8")]
LABELS = {"파일:", "포트:", "속도:"}
START_TEXT = "시 작"


def locale_env(name):
    return dict(os.environ, LANG=name, LC_ALL=name)


def code_page_under(name):
    result = kelenv.run(kelenv.exe("guiprobe.exe"), "acp", env=locale_env(name))
    return int(kelenv.cp949(result.stdout).split()[1])


class CodePageTest(unittest.TestCase):
    def setUp(self):
        guiwin.clear_settings()
        self.addCleanup(guiwin.clear_settings)
        self.scratch, self.device = guiwin.scratch_and_device(self)

    def kel(self, locale, **options):
        kel = guiwin.RunningKel(keep_settings=True, **options)
        kel.env = dict(kel.env or os.environ, LANG=locale, LC_ALL=locale)
        kel.__enter__()
        self.addCleanup(kel.__exit__, None, None, None)
        return kel

    def test_the_environments_have_these_code_pages(self):
        for code_page, locale in CODE_PAGES:
            self.assertEqual(code_page_under(locale), code_page, locale)

    def test_the_dialog_reads_the_same_under_both(self):
        pictures = {}
        for code_page, locale in CODE_PAGES:
            with self.subTest(code_page=code_page):
                kel = self.kel(locale)
                time.sleep(0.5)  # painted
                window = guiwin.info(kel.window)
                path = os.path.join(OUTPUT, "main-dialog-cp%d.png" % code_page)
                _, _, rows = capture(window["rect"], path)
                children = guiwin.children(kel.window)
                pictures[code_page] = (window, rows, children)
                kel.__exit__(None, None, None)
                self.assertEqual({c["text"] for c in children if c["wclass"] == "Static"}, LABELS)
                self.assertEqual(next(c["text"] for c in children if c["id"] == 1), START_TEXT)
        # The labels and the start button, pixel for pixel.
        for control in [c for c in pictures[949][2] if c["wclass"] == "Static" or c["id"] == 1]:
            window, _, _ = pictures[949]
            frame = ((window["rect"][2] - window["rect"][0]) - window["client"][2]) // 2
            top = (window["rect"][3] - window["rect"][1]) - frame - window["client"][3]
            left, ctop, right, bottom = control["rect"]
            crops = [[row[frame + left:frame + right] for row in rows[top + ctop:top + bottom]]
                     for _, rows, _ in (pictures[949], pictures[1252])]
            self.assertEqual(crops[0], crops[1], "%r drawn otherwise under 1252" % control["text"])
            dark = sum(1 for row in crops[0] for pixel in row if max(pixel) < 100)
            self.assertGreater(dark, 10, "%r not drawn" % control["text"])

    def test_boxes_progress_and_settings_under_1252(self):
        locale = "en_US.UTF-8"
        # A box of the dialog's own: the file box is empty.
        kel = self.kel(locale)
        press_start(kel)
        box = message_box(kel.title)
        self.assertEqual(box.text, "'파일'을 찾을 수 없습니다.\\n파일 경로가 비어 있습니다.")
        grab(guiwin.info(box.window)["rect"], os.path.join(OUTPUT, "message-box-cp1252.png"))
        box.close()
        # A serial run: the file and the port as ever, the outcome in Korean.
        image = image_bytes(4000, seed=9)
        path = kelenv.windows_path(self.scratch.file("fw.bin", image))
        type_file(kel, path)
        choose_port_from_list(kel, self.device.com)
        press_start(kel)
        box = message_box(kel.title, 60000)
        self.assertEqual(box.text, SUCCESS)
        box.close()
        self.assertEqual(self.device.state()["phase"], "done")
        kel.__exit__(None, None, None)
        # The settings come back at the next start under the same code page.
        kel = self.kel(locale)
        self.assertEqual(guiwin.text(kel.window, FILE_BOX), path)
        self.assertEqual(kel.port(), self.device.com)
        kel.__exit__(None, None, None)

    def test_the_progress_dialog_under_1252(self):
        log = os.path.join(self.scratch.path, "usb.log")
        kel = guiwin.RunningKel(keep_settings=True, usb_library=guiwin.usb_test_library())
        kel.env = dict(locale_env("en_US.UTF-8"), KEL_TEST_USBLOADER=usb_script(log, polls=6, result=1))
        kel.__enter__()
        self.addCleanup(kel.__exit__, None, None, None)
        type_file(kel, kelenv.windows_path(self.scratch.file("usb.bin", image_bytes(100))))
        choose_port_from_list(kel, "USB")
        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog)
        self.assertTrue(guiwin.wait_until(lambda: guiwin.text(dialog, PROGRESS_STATUS) != ""))
        # The status in Korean (what it says is the run's to tell: it begins
        # as "다운로드"), never as question marks.
        status = guiwin.text(dialog, PROGRESS_STATUS)
        grab(guiwin.info(dialog)["rect"], os.path.join(OUTPUT, "progress-dialog-cp1252.png"))
        self.assertTrue(status.startswith(STATUS), status)
        self.assertNotIn("?", status)
        box = message_box(kel.title)
        self.assertEqual(box.text, SUCCESS)
        box.close()


if __name__ == "__main__":
    unittest.main()
