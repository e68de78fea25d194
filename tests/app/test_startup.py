"""Start-up and end of kel.exe: the name it takes from its file, the ways the
main dialog can and cannot be closed, and the executable's own resources
(manifest and version block)."""
import os
import sys
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import guiwin  # noqa: E402
import kelenv  # noqa: E402
import peimage  # noqa: E402

# How long a window that should stay open is watched after a key.
SETTLE_SECONDS = 1.5
# What the start command says when the file box names nothing that exists.
FILE_NOT_FOUND = "'파일'을 찾을 수 없습니다."
EMPTY_PATH = "파일 경로가 비어 있습니다."


def close_message_box(caption):
    """Presses OK (IDOK, the box's only button) of the message box with this
    caption and waits until it has gone."""
    box = guiwin.probe("msgbox", caption, 10000)[0].split(" ")[1]
    guiwin.probe("click", "#" + box, 1)
    guiwin.probe("gone", "#" + box, 10000)


class NameFromFileTest(unittest.TestCase):
    # (file name of the copy, window title): the last extension goes, nothing else.
    CASES = [
        ("kel.exe", "kel"),
        ("신규도구.exe", "신규도구"),
        ("a.b.c.exe", "a.b.c"),
    ]

    def test_title_is_file_name_without_last_extension(self):
        for name, title in self.CASES:
            with self.subTest(name=name):
                with guiwin.RunningKel(name) as kel:
                    window = guiwin.info(kel.window)
                    self.assertEqual(window["text"], title)
                    self.assertEqual(window["class"], "#32770")
                    # The resource's own title is never shown.
                    self.assertEqual(guiwin.probe("wait", "Downloader", 0, check=False), ["not found Downloader"])

    def test_message_box_caption_is_file_name_without_last_extension(self):
        # Start with an empty file box raises a message box captioned with
        # the application's name.
        for name, title in self.CASES:
            with self.subTest(name=name):
                with guiwin.RunningKel(name) as kel:
                    guiwin.probe("click", kel.window, 1)
                    box = guiwin.probe("msgbox", title, 10000)
                    self.assertIn("caption " + title, box)
                    # The first line as always; the second says the box was empty.
                    self.assertIn("text " + FILE_NOT_FOUND + "\\n" + EMPTY_PATH, box)
                    close_message_box(title)


class ClosingTest(unittest.TestCase):
    def focused_control(self, kel):
        line = guiwin.probe("focus", kel.window)[0]
        return "#" + line.rsplit("hwnd=", 1)[1]

    def test_close_ends_the_process(self):
        # Each way of closing the window; the process must end by itself.
        ways = {
            "title bar Close (SC_CLOSE)": lambda kel: guiwin.probe("close", kel.window),
            "Alt+F4": lambda kel: guiwin.probe("key", self.focused_control(kel), "-", "F4", "alt"),
        }
        for way, close in ways.items():
            with self.subTest(way=way):
                with guiwin.RunningKel() as kel:
                    close(kel)
                    self.assertEqual(kel.wait_exit(timeout=15), 0, "process still running or failed")
                    self.assertEqual(guiwin.probe("gone", kel.title, 5000, check=False), ["gone"])

    def test_escape_and_enter_leave_the_dialog_open(self):
        # At start-up the focus is on the start button, the default button:
        # Enter there is the start command, Escape would be IDCANCEL.
        for key in ("ESCAPE", "RETURN"):
            with self.subTest(key=key):
                with guiwin.RunningKel() as kel:
                    focus = guiwin.probe("focus", kel.window)[0]
                    self.assertIn("id=1 class=Button", focus)
                    guiwin.probe("key", self.focused_control(kel), "-", key)
                    if key == "RETURN":
                        # Enter is the start command; with an empty file box
                        # it ends in a message box, closed here first.
                        box = guiwin.probe("msgbox", kel.title, 10000)
                        self.assertIn("text " + FILE_NOT_FOUND + "\\n" + EMPTY_PATH, box)
                        close_message_box(kel.title)
                    time.sleep(SETTLE_SECONDS)
                    self.assertIsNone(kel.process.poll(), "kel ended after %s" % key)
                    self.assertEqual(guiwin.info(kel.window)["text"], kel.title)
                    # Closing still works afterwards.
                    guiwin.probe("close", kel.window)
                    self.assertEqual(kel.wait_exit(timeout=15), 0)

    def test_escape_in_the_speed_box_leaves_the_dialog_open(self):
        # Escape in a drop-down list is also the dialog's IDCANCEL unless the
        # dialog filters it first; the speed box keeps working afterwards.
        with guiwin.RunningKel() as kel:
            guiwin.probe("key", kel.window, 1002, "ESCAPE")
            guiwin.probe("key", kel.window, 1002, "DOWN")
            self.assertTrue(guiwin.wait_until(lambda: kel.speed() == 38400), "speed box stopped working")
            self.assertIsNone(kel.process.poll())


class RestartRegistrationTest(unittest.TestCase):
    def test_start_up_registers_with_the_restart_facility(self):
        # Wine keeps no restart registrations; its stub reports every call,
        # with the arguments: no command line, no exclusions (flags 0).
        with guiwin.RunningKel(winedebug="-all,fixme+process") as kel:
            calls = guiwin.wait_until(
                lambda: [line for line in kel.wine_log().splitlines() if "RegisterApplicationRestart" in line])
        self.assertEqual(len(calls), 1, calls)
        self.assertTrue(calls[0].endswith("RegisterApplicationRestart ((null),0)"), calls)


class ExecutableResourcesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.resources = peimage.PeImage(kelenv.exe("kel.exe")).resources()

    def only(self, rtype, name):
        entries = self.resources[rtype][name]
        self.assertEqual(len(entries), 1, "one language only")
        return next(iter(entries.items()))

    def test_manifest_asks_for_invoker_rights_and_dpi_awareness_only(self):
        _, data = self.only(peimage.RT_MANIFEST, 1)
        root = ET.fromstring(data)
        asm1 = "{urn:schemas-microsoft-com:asm.v1}"
        asm3 = "{urn:schemas-microsoft-com:asm.v3}"
        settings = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
        self.assertEqual(root.tag, asm1 + "assembly")
        level = root.find("%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel"
                          % (asm3, asm3, asm3, asm3))
        self.assertEqual(level.attrib, {"level": "asInvoker", "uiAccess": "false"})
        dpi = root.find("%sapplication/%swindowsSettings/%sdpiAware" % (asm3, asm3, settings))
        self.assertEqual(dpi.text, "true")
        # Nothing else: no dependencies (common controls version), no other settings.
        self.assertEqual([child.tag for child in root], [asm3 + "trustInfo", asm3 + "application"])
        self.assertEqual(len(list(root.iter())), 8)

    def test_version_block_is_1_0_0_1_with_us_english_strings(self):
        language, data = self.only(peimage.RT_VERSION, 1)
        self.assertEqual(language, 0x0409)
        file_version, product_version, strings, translations = peimage.parse_version(data)
        self.assertEqual(file_version, (1, 0, 0, 1))
        self.assertEqual(product_version, (1, 0, 0, 1))
        self.assertEqual(translations, [(0x0409, 1200)])
        tables = {table for table, _ in strings}
        self.assertEqual(tables, {"040904B0"})
        self.assertEqual(strings[("040904B0", "FileVersion")], "1.0.0.1")
        self.assertEqual(strings[("040904B0", "ProductVersion")], "1.0.0.1")


if __name__ == "__main__":
    unittest.main()
