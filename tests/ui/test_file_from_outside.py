"""Files that reach the dialog from outside: named on the command line (as
"Open with" and a shortcut give them), dropped from Explorer, or chosen in
the file dialog, Korean names and names outside the code page included.

A name outside the code page (CP949 has no é and no emoji) goes into the file
box as the file's short path, and a download of it is checked to arrive
intact at the virtual XMODEM-1K device.

A drop from another process: the probe writes a DROPFILES block into kel's
memory (an HDROP is memory of the receiving process) and posts WM_DROPFILES.
"""
import hashlib
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "download"))
from download_support import (BROWSE, FILE_BOX, FILE_NOT_FOUND, SUCCESS, guiwin, image_bytes, kelenv,  # noqa: E402
                              message_box, padded, press_start)

DROP_ONE_FILE = "파일은 한 번에 하나만 놓을 수 있습니다."
DROP_FOLDER = "폴더는 놓을 수 없습니다. 펌웨어 파일을 놓으십시오."
OPEN_NAME_EDIT = "1148/1148/1148"
WS_EX_ACCEPTFILES = 0x10
# Names outside the code page: é has no CP949 spelling (best fit would make
# it e), nor has the emoji.
OUTSIDE_NAMES = ["café.bin", "펌웨어 \U0001F600.bin"]


def file_box(kel):
    return guiwin.text(kel.window, FILE_BOX)


def drop(kel, *paths):
    guiwin.probe("drop", kel.window, *paths)


class FileArgumentTest(unittest.TestCase):
    def test_argument_lands_in_the_file_box(self):
        # (case, the program's arguments as the shell passes them, file box)
        cases = [
            ("quoted Korean path with spaces", ["C:\\펌웨어 폴더\\이미지 1.bin"], "C:\\펌웨어 폴더\\이미지 1.bin"),
            ("unquoted path with spaces", ["C:\\my", "images\\a.bin"], "C:\\my images\\a.bin"),
            ("plain path", ["D:\\a.bin"], "D:\\a.bin"),
            ("no argument", [], ""),
        ]
        for case, args, expected in cases:
            with self.subTest(case=case), guiwin.RunningKel(args=args) as kel:
                self.assertEqual(file_box(kel), expected)

    def test_missing_file_outside_the_code_page_is_reported(self):
        with kelenv.TempDir() as scratch:
            missing = kelenv.windows_path(os.path.join(scratch.path, "없는 café.bin"))
            # The box comes over the dialog once it is shown; the dialog
            # is found by its handle, as the box has the same title.
            with guiwin.RunningKel(args=[missing], wait_window=False) as kel:
                box = message_box(kel.title)
                self.assertIsNotNone(box, "no message box")
                self.assertEqual((box.text, box.icon), (FILE_NOT_FOUND, "red"))
                kel.hwnd = "%x" % box.owner
                self.assertEqual(guiwin.info(kel.window)["text"], kel.title)
                box.close()
                self.assertEqual(file_box(kel), "")


class DropTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.kel = guiwin.RunningKel().__enter__()
        self.addCleanup(self.kel.__exit__, None, None, None)

    def path(self, name, content=b"\x01\x02"):
        return kelenv.windows_path(self.scratch.file(name, content))

    def test_dialog_takes_files(self):
        self.assertTrue(guiwin.info(self.kel.window)["exstyle"] & WS_EX_ACCEPTFILES)

    def test_one_dropped_file_lands_in_the_file_box(self):
        for name in ("image.bin", "펌웨어 이미지.bin"):
            with self.subTest(name=name):
                drop(self.kel, self.path(name))
                self.assertTrue(guiwin.wait_until(lambda: file_box(self.kel) == self.path(name)),
                                file_box(self.kel))

    def test_several_files_or_a_folder_are_refused_and_change_nothing(self):
        folder = os.path.join(self.scratch.path, "폴더")
        os.mkdir(folder)
        cases = [
            ("two files", [self.path("a.bin"), self.path("b.bin")], DROP_ONE_FILE),
            ("a file and a folder", [self.path("a.bin"), kelenv.windows_path(folder)], DROP_ONE_FILE),
            ("a folder", [kelenv.windows_path(folder)], DROP_FOLDER),
        ]
        guiwin.probe("settext", self.kel.window, FILE_BOX, "C:\\keep\\me.bin")
        for case, paths, text in cases:
            with self.subTest(case=case):
                drop(self.kel, *paths)
                box = message_box(self.kel.title)
                self.assertIsNotNone(box, "no message box")
                self.assertEqual((box.text, box.icon), (text, "red"))
                box.close()
                self.assertEqual(file_box(self.kel), "C:\\keep\\me.bin")


class OutsideCodePageDownloadTest(unittest.TestCase):
    """A file whose name CP949 cannot spell, chosen in each of the three ways,
    is sent whole to the device."""

    def setUp(self):
        self.scratch, self.device = guiwin.scratch_and_device(self)

    def by_argument(self, path):
        return guiwin.RunningKel(args=[path]).__enter__()

    def by_drop(self, path):
        kel = guiwin.RunningKel().__enter__()
        drop(kel, path)
        return kel

    def by_browsing(self, path):
        kel = guiwin.RunningKel().__enter__()
        guiwin.probe("click", kel.window, BROWSE)
        dialog = "#" + guiwin.probe("wait", "owned:" + kel.window)[0].split(" ")[1]
        guiwin.probe("settext", dialog, OPEN_NAME_EDIT, path)
        guiwin.probe("key", dialog, OPEN_NAME_EDIT, "RETURN")
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        return kel

    def test_download_arrives_intact(self):
        ways = [("command line", self.by_argument), ("drop", self.by_drop), ("file dialog", self.by_browsing)]
        seed = 20
        for name in OUTSIDE_NAMES:
            for way, open_with in ways:
                seed += 1
                with self.subTest(name=name, way=way):
                    image = image_bytes(2500 + seed, seed=seed)
                    folder = os.path.join(self.scratch.path, "%s %d" % (way, seed))
                    os.mkdir(folder)
                    with open(os.path.join(folder, name), "wb") as out:
                        out.write(image)
                    long_path = kelenv.windows_path(os.path.join(folder, name))
                    kel = open_with(long_path)
                    try:
                        self.check_download(kel, long_path, image)
                    finally:
                        kel.__exit__(None, None, None)

    def check_download(self, kel, long_path, image):
        self.assertTrue(guiwin.wait_until(lambda: file_box(kel) != ""), "the file box stayed empty")
        shown = file_box(kel)
        # The short path: plain characters, another spelling of the same file.
        self.assertNotEqual(shown, long_path)
        self.assertTrue(shown.isascii(), shown)
        self.assertIn("~", shown)
        press_start(kel)
        box = message_box(kel.title)
        self.assertIsNotNone(box, "no outcome box")
        self.assertEqual(box.text, SUCCESS)
        box.close()
        state = self.device.state()
        self.assertEqual(state["phase"], "done")
        self.assertEqual(state["sha256"], hashlib.sha256(padded(image)).hexdigest())


if __name__ == "__main__":
    unittest.main()
