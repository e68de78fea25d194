"""The habits of a person at a bench, with real keys and a real pointer on
the X display (xdotool): Escape closes an open port or speed list and never
the dialog; Alt+F, Alt+P and Alt+S go to the file, port and speed boxes;
Tab goes from the file box to its browse button; a long path shows its end
(the file's name) in the file box, and the whole path in the box's tooltip.
"""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "download"))
from download_support import FILE_BOX, PORT_BOX, SPEED_BOX, guiwin, image_bytes, kelenv  # noqa: E402
from test_run_owns_dialog import real_click, screen_centre  # noqa: E402

BROWSE = 1003
CB_GETDROPPEDSTATE = 0x0157
EM_GETFIRSTVISIBLELINE = 0x00CE
EM_POSFROMCHAR = 0x00D6


def keys(*names):
    """Real key presses on the X display, as a user's (to the focused window)."""
    subprocess.run(["xdotool", "key", "--delay", "100", *names], check=True, timeout=30, env=dict(os.environ))


def focused(kel):
    """(id, class) of the control with the keyboard focus."""
    line = guiwin.probe("focus", kel.window)[0]
    fields = dict(part.split("=", 1) for part in line.split()[1:])
    return int(fields["id"]), fields["class"]


def sent(window, control, message, wparam=0, lparam=0):
    return int(guiwin.probe("send", window, control, message, wparam, lparam)[0].split(" ")[1])


def dropped(kel, box):
    return sent(kel.window, box, CB_GETDROPPEDSTATE) != 0


def right_end(kel, control):
    """A screen point inside the control near its right end: a combo box's
    arrow."""
    x, y = screen_centre(kel.window, control)
    item = next(c for c in guiwin.children(kel.window) if c["id"] == control)
    left, _, right, _ = item["rect"]
    return x + (right - left) // 2 - 6, y


class BenchKeysTest(unittest.TestCase):
    def setUp(self):
        registry = guiwin.SerialCommRegistry([("a", "REG_SZ", "COM3"), ("b", "REG_SZ", "COM4"),
                                              ("c", "REG_SZ", "COM5")])
        registry.__enter__()
        self.addCleanup(registry.__exit__, None, None, None)

    def kel(self, **options):
        kel = guiwin.RunningKel(**options)
        kel.__enter__()
        self.addCleanup(kel.__exit__, None, None, None)
        return kel

    def test_escape_closes_an_open_list_and_never_the_dialog(self):
        kel = self.kel()
        for box in (PORT_BOX, SPEED_BOX):
            with self.subTest(box=box):
                real_click(right_end(kel, box))
                self.assertTrue(guiwin.wait_until(lambda: dropped(kel, box)), "the list did not open")
                keys("Escape")
                self.assertTrue(guiwin.wait_until(lambda: not dropped(kel, box)), "Escape left the list open")
                # A second Escape, with no list open, leaves the dialog up.
                keys("Escape")
                time.sleep(0.5)
                self.assertEqual(guiwin.info(kel.window)["visible"], 1)
        self.assertIsNone(kel.process.poll())

    def test_mnemonics_and_the_tab_order(self):
        kel = self.kel()
        real_click(screen_centre(kel.window, FILE_BOX))
        self.assertTrue(guiwin.wait_until(lambda: focused(kel) == (FILE_BOX, "Edit")), focused(kel))
        # (keys, where the focus goes): the port box's focus is its edit.
        steps = [
            (["Tab"], (BROWSE, "Button")),
            (["Tab"], (PORT_BOX, "Edit")),
            (["alt+s"], (SPEED_BOX, "ComboBox")),
            (["alt+f"], (FILE_BOX, "Edit")),
            (["alt+p"], (PORT_BOX, "Edit")),
            (["alt+F"], (FILE_BOX, "Edit")),
        ]
        for pressed, where in steps:
            keys(*pressed)
            self.assertTrue(guiwin.wait_until(lambda: focused(kel) == where), "after %s: %r" % (pressed, focused(kel)))

    def test_a_long_path_shows_its_end_and_the_whole_in_the_tip(self):
        with kelenv.TempDir() as scratch:
            folder = os.path.join(scratch.path, "plant-line-3", "rework-bench", "x" * 90, "release-2027-01")
            os.makedirs(folder)
            path = kelenv.windows_path(scratch.file(os.path.join(folder, "firmware-v2.bin"), image_bytes(100)))
            kel = self.kel(args=[path])
            self.assertTrue(guiwin.wait_until(lambda: guiwin.text(kel.window, FILE_BOX) == path))
            # Scrolled: the first character shown is well into the path, and
            # the last one is inside the box.
            self.assertGreater(sent(kel.window, FILE_BOX, EM_GETFIRSTVISIBLELINE), 0)
            last = sent(kel.window, FILE_BOX, EM_POSFROMCHAR, len(path) - 1)
            box = next(c for c in guiwin.children(kel.window) if c["id"] == FILE_BOX)
            self.assertLess(last & 0xFFFF, box["rect"][2] - box["rect"][0])
            # The pointer held over the box: the tip shows the whole path.
            x, y = screen_centre(kel.window, FILE_BOX)
            subprocess.run(["xdotool", "mousemove", str(x), str(y + 1)], check=True, timeout=30)
            subprocess.run(["xdotool", "mousemove", str(x + 2), str(y)], check=True, timeout=30)
            lines = guiwin.probe("wait", "owned:" + kel.window, 10000, check=False)
            self.assertTrue(lines and lines[0].startswith("hwnd"), lines)
            tip = "#" + lines[0].split(" ")[1]
            self.assertEqual(guiwin.info(tip)["class"].lower(), "tooltips_class32")
            self.assertEqual(guiwin.text(tip), path)


if __name__ == "__main__":
    unittest.main()
