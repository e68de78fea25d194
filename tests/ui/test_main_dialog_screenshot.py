"""A picture of the main dialog as it appears on the screen (X, through
ImageMagick's import), saved as main-dialog.png in the build folder; the
README shows a copy of it (docs/main-dialog.png: copy the new one there when
the dialog's look changes).

The picture also shows what cannot be read from another process under Wine:
the window's icon (WM_GETICON answers 0 across processes) is checked in the
caption, and the labels are checked to be drawn.
"""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import guiwin  # noqa: E402
import kelenv  # noqa: E402

OUTPUT = os.path.join(os.environ.get("KEL_BUILD_ROOT", kelenv.BIN), "main-dialog.png")
# The icon's blue tile and green bar, as drawn by tools/make_icon.py.
ICON_GREEN = (0x3C, 0xB3, 0x4A)


def capture(rect, path):
    """The screen's pixels inside rect (left, top, right, bottom), saved as a
    PNG at path; returns (width, height, rows of (r, g, b))."""
    left, top, right, bottom = rect
    geometry = "%dx%d+%d+%d" % (right - left, bottom - top, left, top)
    display = os.environ.get("DISPLAY", ":0")
    subprocess.run(["import", "-display", display, "-window", "root", "-crop", geometry, "+repage", path],
                   check=True, timeout=60)
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                         check=True, timeout=60).stdout
    # P6 header: magic, width, height, maximum, each followed by white space.
    fields = ppm.split(maxsplit=4)
    width, height, data = int(fields[1]), int(fields[2]), fields[4]
    rows = [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


def count(rows, box, test):
    left, top, right, bottom = box
    return sum(1 for y in range(top, bottom) for x in range(left, right) if test(rows[y][x]))


def near(colour, target, tolerance=40):
    return all(abs(c - t) <= tolerance for c, t in zip(colour, target))


def glyph_symmetry(rows, box):
    """The dark pixels inside box: their count, and the share of them whose
    mirror images across the middle of their bounding box, left to right and
    top to bottom, are dark too. The close button's cross is symmetric both
    ways; the letter "r", which Wine draws when the Marlett font is missing,
    is neither."""
    left, top, right, bottom = box
    dark = {(x, y) for y in range(top, bottom) for x in range(left, right) if max(rows[y][x]) < 100}
    if not dark:
        return 0, 0.0
    x0, x1 = min(x for x, _ in dark), max(x for x, _ in dark)
    y0, y1 = min(y for _, y in dark), max(y for _, y in dark)
    mirrored = sum(1 for x, y in dark if (x0 + x1 - x, y) in dark and (x, y0 + y1 - y) in dark)
    return len(dark), mirrored / len(dark)


class ScreenshotTest(unittest.TestCase):
    def test_dialog_with_its_icon_and_korean_labels(self):
        values = [("\\Device\\Serial0", "REG_SZ", "COM3"), ("\\Device\\Serial1", "REG_SZ", "COM4")]
        with guiwin.SerialCommRegistry(values), \
                guiwin.RunningKel(usb_library=guiwin.usb_test_library()) as kel:
            guiwin.probe("settext", kel.window, 1000, "C:\\firmware\\image.bin")
            time.sleep(0.5)  # the window repaints what changed
            window = guiwin.info(kel.window)
            width, height, rows = capture(window["rect"], OUTPUT)
            labels = [c for c in guiwin.children(kel.window) if c["wclass"] == "Static"]

        left, top, right, bottom = window["rect"]
        self.assertEqual((width, height), (right - left, bottom - top))
        # The small icon at the left of the caption: its green bar is a
        # colour that neither caption nor title text has.
        caption_icon = (0, 0, 24, 24)
        self.assertGreaterEqual(count(rows, caption_icon, lambda p: near(p, ICON_GREEN)), 3)
        # The client area starts below the caption and inside the frame.
        frame_x = (width - window["client"][2]) // 2
        client_y = height - window["client"][3] - frame_x
        # The caption's rightmost button, close, draws its cross.
        count_dark, symmetric = glyph_symmetry(rows, (width - 24, 0, width - frame_x, client_y))
        self.assertGreaterEqual(count_dark, 8, "no symbol on the close button")
        self.assertGreaterEqual(symmetric, 0.9, "the close button shows a letter, not its cross")
        for label in labels:
            with self.subTest(label=label["text"]):
                l, t, r, b = label["rect"]
                box = (l + frame_x, t + client_y, r + frame_x, b + client_y)
                dark = count(rows, box, lambda p: max(p) < 100)
                self.assertGreaterEqual(dark, 10, "label %s not drawn" % label["text"])


if __name__ == "__main__":
    unittest.main()
