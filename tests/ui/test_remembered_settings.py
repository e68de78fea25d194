"""The dialog remembers the file, port and speed of the last run that was
started (per user, under the application's registry key) and offers them at
the next start, where they still make sense; what is stored in any other
shape is ignored.

The boxes are read from the screen and g_strPort / g_nBaudRate from the
running kel.exe's memory, so the restored settings are seen to reach the
run, not only the boxes.

The user guide's picture of the remembered dialog is taken here
(remembered-dialog.png in the build folder; docs/ holds a copy).
"""
import hashlib
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "download"))
from download_support import (BUILD_ROOT, FILE_BOX, FILE_NOT_FOUND, PORT_BOX, SPEED_BOX, SUCCESS,  # noqa: E402
                              choose_port_from_list, choose_speed, grab, guiwin, image_bytes, kelenv, message_box,
                              padded, pixels, press_start, type_file)

PORTS = [("\\Device\\Serial0", "REG_SZ", "COM3"), ("\\Device\\Serial1", "REG_SZ", "COM4"),
         ("\\Device\\Serial2", "REG_SZ", "COM5")]
DEFAULTS = ("", "COM3", 115200)  # file box, port, speed of a fresh start with PORTS


def settings_reg(file=None, port=None, speed=None):
    """A .reg text that stores these values (each a .reg data text such as
    '"C:\\\\a.bin"', 'dword:0000e100' or 'hex(1):41,00'), or none of them."""
    lines = ["[%s]" % guiwin.settings_key()]
    for name, data in (("File", file), ("Port", port), ("Speed", speed)):
        if data is not None:
            lines.append('"%s"=%s' % (name, data))
    return "\r\n".join(lines) + "\r\n"


def raw(name, vtype, data):
    """Stores the bytes exactly (reg.exe would straighten some shapes out)."""
    return lambda: guiwin.store_raw_setting(name, vtype, data)


def reg_text(text):
    return '"%s"' % text.replace("\\", "\\\\")


def dword(value):
    return "dword:%08x" % value


class RememberedSettingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.registry = guiwin.SerialCommRegistry(PORTS)
        cls.registry.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.registry.__exit__(None, None, None)
        guiwin.clear_settings()

    def shown(self, kel):
        """(file box, port box, speed box) and what g_strPort / g_nBaudRate hold."""
        boxes = (guiwin.text(kel.window, FILE_BOX), guiwin.combo(kel.window, PORT_BOX)["text"],
                 int(guiwin.combo(kel.window, SPEED_BOX)["text"]))
        self.assertEqual((kel.port(), kel.speed()), boxes[1:], "the shared settings differ from the boxes")
        return boxes

    def stored(self):
        result = guiwin.reg("query", guiwin.settings_key(), check=False)
        return kelenv.cp949(result.stdout) if result.returncode == 0 else None

    def test_nothing_stored_starts_as_always_and_stores_nothing(self):
        guiwin.clear_settings()
        with guiwin.RunningKel(keep_settings=True) as kel:
            self.assertEqual(self.shown(kel), DEFAULTS)
            # A start that does not become a run (no such file) stores nothing.
            type_file(kel, "C:\\no\\such.bin")
            press_start(kel)
            box = message_box(kel.title)
            self.assertIsNotNone(box)
            box.close()
        self.assertIsNone(self.stored())

    def test_valid_values_come_back(self):
        # (case, stored values, what the dialog shows)
        cases = [
            ("all three", settings_reg(reg_text("C:\\fw\\펌웨어 1.bin"), reg_text("COM5"), dword(38400)),
             ("C:\\fw\\펌웨어 1.bin", "COM5", 38400)),
            ("the port in another case is the list's item", settings_reg(port=reg_text("com4")),
             ("", "COM4", 115200)),
            ("speed alone", settings_reg(speed=dword(57600)), ("", "COM3", 57600)),
        ]
        for case, stored, expected in cases:
            with self.subTest(case=case):
                guiwin.clear_settings()
                guiwin.import_registry(stored)
                with guiwin.RunningKel(keep_settings=True) as kel:
                    self.assertEqual(self.shown(kel), expected)

    def test_values_of_any_other_shape_are_ignored(self):
        cases = [
            ("file too long", settings_reg(file=reg_text("C:\\" + "a" * 300 + ".bin")), DEFAULTS),
            ("port too long", settings_reg(port=reg_text("COM" + "4" * 120)), DEFAULTS),
            ("file as a number", settings_reg(file=dword(7)), DEFAULTS),
            ("port as bytes", settings_reg(port="hex:43,4f,4d,34,00"), DEFAULTS),
            ("speed as text", settings_reg(speed=reg_text("57600")), DEFAULTS),
            ("speed as eight bytes", settings_reg(speed="hex(b):00,e1,00,00,00,00,00,00"), DEFAULTS),
            ("file with a NUL inside", raw("File", 1, "C:\0x\0".encode("utf-16-le")), DEFAULTS),
            ("file without its NUL", raw("File", 1, "C:\\a".encode("utf-16-le")), DEFAULTS),
            ("file with a line break", raw("File", 1, "a\nb\0".encode("utf-16-le")), DEFAULTS),
            # Only an absolute path names one file, whatever the current folder.
            ("file as a relative name", settings_reg(file=reg_text("fw.bin")), DEFAULTS),
            ("file outside the code page that is not there",
             raw("File", 1, "C:\\no\\caf\u00e9.bin\0".encode("utf-16-le")), DEFAULTS),
            ("file of an odd number of bytes", raw("File", 1, "ab\0".encode("utf-16-le") + b"\0"), DEFAULTS),
            ("speed of two bytes", raw("Speed", 4, b"\x00\xe1"), DEFAULTS),
            ("port not in the list", settings_reg(port=reg_text("COM9")), DEFAULTS),
            ("port that only begins like one in the list", settings_reg(port=reg_text("COM")), DEFAULTS),
            ("speed not offered", settings_reg(speed=dword(9600)), DEFAULTS),
            ("speed negative", settings_reg(speed=dword(0xFFFF1F00)), DEFAULTS),
            # One bad value does not take the good ones with it.
            ("good file, bad port and speed",
             settings_reg(reg_text("C:\\x.bin"), reg_text("COM7"), dword(12345)), ("C:\\x.bin", "COM3", 115200)),
        ]
        for case, stored, expected in cases:
            with self.subTest(case=case):
                guiwin.clear_settings()
                if callable(stored):
                    stored()
                else:
                    guiwin.import_registry(stored)
                with guiwin.RunningKel(keep_settings=True) as kel:
                    self.assertEqual(self.shown(kel), expected)


class StoredByARunTest(unittest.TestCase):
    """A run started from the dialog stores its settings; the next start of
    the program shows them."""

    def test_started_run_is_remembered(self):
        guiwin.clear_settings()
        self.addCleanup(guiwin.clear_settings)
        with kelenv.TempDir() as scratch, \
                kelenv.Device({"role": "xmodem", "repeat": True}) as device, \
                guiwin.SerialCommRegistry([("\\Device\\Serial0", "REG_SZ", "COM1"),
                                           ("\\Device\\Virtual", "REG_SZ", device.com)]):
            path = kelenv.windows_path(scratch.file("remember me.bin", image_bytes(3000, seed=9)))
            with guiwin.RunningKel() as kel:
                choose_port_from_list(kel, device.com)
                choose_speed(kel, 38400)
                type_file(kel, path)
                press_start(kel)
                box = message_box(kel.title)
                self.assertIsNotNone(box, "no outcome box")
                self.assertEqual(box.text, SUCCESS)
                box.close()
                # Changed after the run, not started: not what is remembered.
                choose_speed(kel, 57600)
            with guiwin.RunningKel(keep_settings=True) as kel:
                self.assertEqual(guiwin.text(kel.window, FILE_BOX), path)
                self.assertEqual(guiwin.combo(kel.window, PORT_BOX)["text"], device.com)
                self.assertEqual(guiwin.combo(kel.window, SPEED_BOX)["text"], "38400")
                self.assertEqual((kel.port(), kel.speed()), (device.com, 38400))
                picture = os.path.join(BUILD_ROOT, "remembered-dialog.png")
                window = guiwin.info(kel.window)
                grab(window["rect"], picture)
                left, top, right, bottom = window["rect"]
                rows = pixels(picture)
                self.assertEqual((len(rows[0]), len(rows)), (right - left, bottom - top))
            # Another program name keeps its own settings.
            with guiwin.RunningKel("other.exe", keep_settings=True) as kel:
                self.assertEqual(guiwin.text(kel.window, FILE_BOX), "")
                self.assertEqual(kel.speed(), 115200)



def stored_file():
    """The stored File value exactly as kept (reg.exe's export is UTF-16, so
    a name outside the code page comes back whole)."""
    with kelenv.TempDir() as scratch:
        exported = os.path.join(scratch.path, "settings.reg")
        guiwin.reg("export", guiwin.settings_key(), kelenv.windows_path(exported), "/y")
        with open(exported, "rb") as source:
            text = source.read().decode("utf-16")
    match = re.search(r'^"File"="(.*)"\r?$', text, re.M)
    return match.group(1).replace("\\\\", "\\") if match else None


class AbsolutePathTest(unittest.TestCase):
    """Every path is made absolute when it is taken in, and the remembered
    file is its full long name: kel started later from another folder sends
    the same file."""

    def setUp(self):
        guiwin.clear_settings()
        self.addCleanup(guiwin.clear_settings)
        self.scratch, self.device = guiwin.scratch_and_device(self)

    def folder_with_image(self, folder, name, seed):
        """A folder of the scratch holding `name`: (folder, image, its Windows path)."""
        path = os.path.join(self.scratch.path, folder)
        os.makedirs(path, exist_ok=True)
        image = image_bytes(2000 + seed, seed=seed)
        return path, image, kelenv.windows_path(self.scratch.file(os.path.join(folder, name), image))

    def run_download(self, kel, image):
        choose_port_from_list(kel, self.device.com)
        press_start(kel)
        box = message_box(kel.title)
        self.assertIsNotNone(box, "no outcome box")
        self.assertEqual(box.text, SUCCESS)
        box.close()
        self.assertEqual(self.device.state()["sha256"], hashlib.sha256(padded(image)).hexdigest())

    def test_relative_names_are_taken_against_the_folder_kel_started_in(self):
        first, first_image, first_path = self.folder_with_image("first", "fw.bin", 1)
        second, second_image, second_path = self.folder_with_image("second", "fw.bin", 2)
        # Started from a console in the first folder with a relative name.
        with guiwin.RunningKel(cwd=first, args=["fw.bin"]) as kel:
            self.assertTrue(guiwin.wait_until(lambda: guiwin.text(kel.window, FILE_BOX) == first_path),
                            guiwin.text(kel.window, FILE_BOX))
            self.run_download(kel, first_image)
        self.assertEqual(stored_file(), first_path)
        # Started with another working folder: still the first file.
        with guiwin.RunningKel(cwd=second, keep_settings=True) as kel:
            self.assertEqual(guiwin.text(kel.window, FILE_BOX), first_path)
            # A relative name dropped on it.
            guiwin.probe("drop", kel.window, "fw.bin")
            self.assertTrue(guiwin.wait_until(lambda: guiwin.text(kel.window, FILE_BOX) == second_path),
                            guiwin.text(kel.window, FILE_BOX))
            # A relative name typed into the box: made absolute when the run
            # starts, in the box and in what is remembered.
            type_file(kel, "fw.bin")
            self.run_download(kel, second_image)
            self.assertEqual(guiwin.text(kel.window, FILE_BOX), second_path)
            # Blanks name no file (made absolute they would name the folder).
            type_file(kel, "  ")
            press_start(kel)
            box = message_box(kel.title)
            self.assertIsNotNone(box, "no message box")
            self.assertEqual(box.first_line, FILE_NOT_FOUND)
            box.close()
            self.assertEqual(guiwin.text(kel.window, FILE_BOX), "  ")
        self.assertEqual(stored_file(), second_path)
        with guiwin.RunningKel(cwd=first, keep_settings=True) as kel:
            self.assertEqual(guiwin.text(kel.window, FILE_BOX), second_path)

    def test_remembered_name_outside_the_code_page_opens_the_same_file(self):
        # The box holds the short path; the remembered name is the long one,
        # and it comes back as a box value that opens the same file.
        folder, image, long_path = self.folder_with_image("outside", "caf\u00e9 \ud38c\uc6e8\uc5b4.bin", 3)
        with guiwin.RunningKel(args=[long_path]) as kel:
            self.assertTrue(guiwin.wait_until(lambda: guiwin.text(kel.window, FILE_BOX) != ""))
            short = guiwin.text(kel.window, FILE_BOX)
            self.assertIn("~", short)
            self.run_download(kel, image)
        self.assertEqual(stored_file(), long_path)
        with guiwin.RunningKel(cwd=self.scratch.path, keep_settings=True) as kel:
            shown = guiwin.text(kel.window, FILE_BOX)
            self.assertTrue(shown.isascii() and "~" in shown, shown)
            self.run_download(kel, image)


if __name__ == "__main__":
    unittest.main()
