"""The port and speed boxes: how they are filled at start-up (registry's
serial device list, the fallback names, the USB item) and how the shared
settings g_strPort and g_nBaudRate follow them.

The settings are read from the running kel.exe's memory (guiprobe peek, at
the addresses its symbol table gives), so the program under test is the real
one, with nothing added for the tests.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import guiwin  # noqa: E402
import kelenv  # noqa: E402

PORT, SPEED = 1001, 1002
PORT_EDIT = "1001/1001"  # the edit inside the port box

FALLBACK = ["COM1", "COM10", "COM11", "COM12", "COM13", "COM14", "COM15", "COM16", "COM17", "COM18",
            "COM19", "COM2", "COM20", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"]


def sz(name, data):
    return (name, "REG_SZ", data)


class PortListTest(unittest.TestCase):
    # (case, registry values or None for no key, test library beside kel,
    #  expected items in list order, selected index, box text)
    CASES = [
        ("registry names, sorted by the box",
         [sz("\\Device\\Serial0", "COM7"), sz("\\Device\\Serial1", "COM10"), sz("\\Device\\Serial2", "COM3")],
         False, ["COM10", "COM3", "COM7"], 0, "COM10"),
        ("no key: COM1 to COM20", None, False, FALLBACK, 0, "COM1"),
        ("empty key: nothing to choose", [], False, [], -1, ""),
        ("library loads: USB added in its place, not selected",
         [sz("a", "COM3"), sz("b", "COM1")], True, ["COM1", "COM3", "USB"], 0, "COM1"),
        ("registry port named like USB: no second USB",
         [sz("a", "COM2"), sz("b", "usbmodem1")], True, ["COM2", "usbmodem1"], 0, "COM2"),
        ("empty key and library: USB alone, nothing selected", [], True, ["USB"], -1, ""),
        ("data of exactly 100 bytes with its NUL is kept",
         [sz("a", "P" * 99)], False, ["P" * 99], 0, "P" * 99),
    ]

    # Values that hold no usable port name, each between two good ones: it
    # is left out and never ends the list. (case, the odd value)
    ODD_VALUES = [
        ("data longer than 99 bytes", sz("\\Device\\Long", "X" * 100)),
        ("data far longer, under a 120-character name", sz("\\Device\\" + "A" * 112, "COM" + "1" * 150)),
        ("a name longer than 100 bytes, data too long", sz("b" * 120, "COM" + "8" * 120)),
        ("a REG_DWORD", ("\\Device\\Number", "REG_DWORD", "7")),
        ("a REG_BINARY", ("\\Device\\Bytes", "REG_BINARY", "434f4d38")),
        ("a REG_MULTI_SZ", ("\\Device\\Multi", "REG_MULTI_SZ", "COM8\\0COM9")),
        ("an empty REG_SZ", sz("\\Device\\Empty", "")),
        ("a blank REG_SZ", sz("\\Device\\Blank", "   ")),
        ("two lines", ("\\Device\\Lines", "REG_SZ_RAW", "COM8\r\nCOM9")),
        ("a NUL inside", ("\\Device\\Nul", "REG_SZ_RAW", "COM8\0COM9\0")),
        ("a tab inside", ("\\Device\\Tab", "REG_SZ_RAW", "COM\t8")),
    ]

    def test_a_value_that_is_no_port_name_is_left_out(self):
        good = [sz("\\Device\\Serial0", "COM5"), sz("\\Device\\Serial1", "COM1"),
                sz("\\Device\\Serial2", "COM6")]
        for case, odd in self.ODD_VALUES:
            # The list is the same whatever the registry's order: the odd
            # value first, in the middle and last.
            for order in ([odd] + good, good[:1] + [odd] + good[1:], good + [odd]):
                with self.subTest(case=case, order=[name for name, _, _ in order]):
                    with guiwin.SerialCommRegistry(order), guiwin.RunningKel() as kel:
                        box = guiwin.combo(kel.window, PORT)
                        self.assertEqual(box["items"], ["COM1", "COM5", "COM6"])
                        self.assertEqual((box["selected"], box["text"]), (0, "COM1"))
                        self.assertEqual(kel.port(), "COM1")

    def test_text_stored_without_its_nul_is_a_port_name(self):
        with guiwin.SerialCommRegistry([("a", "REG_SZ_RAW", "COM9"), sz("b", "COM9")]), \
                guiwin.RunningKel() as kel:
            # Two values naming one port offer it once.
            self.assertEqual(guiwin.combo(kel.window, PORT)["items"], ["COM9"])

    def test_the_remembered_port_survives_an_odd_value(self):
        guiwin.clear_settings()
        self.addCleanup(guiwin.clear_settings)
        values = [sz("a", "COM5"), sz("b", "COM6")]
        guiwin.reg("add", guiwin.settings_key(), "/v", "Port", "/t", "REG_SZ", "/d", "COM6", "/f")
        with guiwin.SerialCommRegistry([sz("\\Device\\" + "A" * 112, "COM" + "1" * 150)] + values), \
                guiwin.RunningKel(keep_settings=True) as kel:
            self.assertEqual(guiwin.combo(kel.window, PORT)["text"], "COM6")
            self.assertEqual(kel.port(), "COM6")

    def test_port_list_at_start_up(self):
        for case, values, library, items, selected, box_text in self.CASES:
            with self.subTest(case=case):
                usb = guiwin.usb_test_library() if library else None
                with guiwin.SerialCommRegistry(values), guiwin.RunningKel(usb_library=usb) as kel:
                    box = guiwin.combo(kel.window, PORT)
                    self.assertEqual(box["items"], items)
                    self.assertEqual(box["selected"], selected)
                    self.assertEqual(box["text"], box_text)
                    self.assertEqual(kel.port(), box_text)

    def test_a_library_that_does_not_load_adds_no_usb(self):
        with kelenv.TempDir() as scratch:
            broken = os.path.join(scratch.path, "veltrin_usbloader.dll")
            with open(broken, "wb") as out:
                out.write(b"not a library")
            with guiwin.SerialCommRegistry([sz("a", "COM4")]), guiwin.RunningKel(usb_library=broken) as kel:
                self.assertEqual(guiwin.combo(kel.window, PORT)["items"], ["COM4"])


class SettingsFollowBoxesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.registry = guiwin.SerialCommRegistry([sz("a", "COM3"), sz("b", "COM4"), sz("c", "COM5")])
        cls.registry.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.registry.__exit__(None, None, None)

    def test_speed_list_and_g_nBaudRate(self):
        with guiwin.RunningKel() as kel:
            box = guiwin.combo(kel.window, SPEED)
            self.assertEqual(box["items"], ["115200", "38400", "57600"])
            self.assertEqual((box["selected"], box["text"]), (0, "115200"))
            self.assertEqual(kel.speed(), 115200)
            # Keys in the drop-down list move the selection; each move is a
            # selection change that the speed follows at once.
            for key, text in (("DOWN", "38400"), ("DOWN", "57600"), ("HOME", "115200"), ("END", "57600")):
                guiwin.probe("key", kel.window, SPEED, key)
                self.assertTrue(guiwin.wait_until(lambda: kel.speed() == int(text)),
                                "after %s: %d" % (key, kel.speed()))
                self.assertEqual(guiwin.combo(kel.window, SPEED)["text"], text)

    def test_port_follows_choice_from_the_list(self):
        with guiwin.RunningKel() as kel:
            self.assertEqual(kel.port(), "COM3")
            for key, text in (("DOWN", "COM4"), ("DOWN", "COM5"), ("UP", "COM4")):
                guiwin.probe("key", kel.window, PORT_EDIT, key)
                self.assertTrue(guiwin.wait_until(lambda: kel.port() == text), "after %s: %r" % (key, kel.port()))

    def test_port_follows_typing_also_names_not_in_the_list(self):
        with guiwin.RunningKel() as kel:
            # Replace the box's text by typing: select all, then the characters.
            guiwin.probe("post", kel.window, PORT_EDIT, 0x00B1, 0, -1)  # EM_SETSEL 0, -1
            guiwin.probe("type", kel.window, PORT_EDIT, "COM42")
            self.assertTrue(guiwin.wait_until(lambda: kel.port() == "COM42"), repr(kel.port()))
            # Every keystroke counts, also one that removes a character.
            guiwin.probe("type", kel.window, PORT_EDIT, "\b")
            self.assertTrue(guiwin.wait_until(lambda: kel.port() == "COM4"), repr(kel.port()))
            self.assertEqual(guiwin.text(kel.window, PORT), "COM4")
            # The speed is not touched by the port box.
            self.assertEqual(kel.speed(), 115200)


if __name__ == "__main__":
    unittest.main()
