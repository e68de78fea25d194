"""The browse button: the system's file dialog with the image filters, and
the chosen file's full path in the file box."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import guiwin  # noqa: E402
import kelenv  # noqa: E402

FILE_BOX, BROWSE = 1000, 1003
# Controls of the system's (explorer-style) open dialog.
NAME_EDIT = "1148/1148/1148"   # the edit in the file name box
TYPE_BOX = 1136                # the file type (filter) box
FILE_LIST = "1121/1"           # the list view of the folder's files
LVM_GETITEMCOUNT = 0x1004


class BrowseTest(unittest.TestCase):
    def setUp(self):
        # The dialog opens where the last one was left (the system keeps that
        # per program name), so the tests name their folder in full.
        self.files = kelenv.TempDir()
        for name in ("image.bin", "boot.bin", "notes.txt", "펌웨어.bin"):
            self.files.file(name, b"\x01\x02\x03")
        self.kel = guiwin.RunningKel().__enter__()

    def path(self, name=""):
        return kelenv.windows_path(os.path.join(self.files.path, name)).rstrip("\\")

    def tearDown(self):
        self.kel.__exit__(None, None, None)
        self.files.__exit__(None, None, None)

    def open_file_dialog(self):
        guiwin.probe("click", self.kel.window, BROWSE)
        dialog = "#" + guiwin.probe("wait", "owned:" + self.kel.title)[0].split(" ")[1]
        return dialog

    def file_count(self, dialog):
        return int(guiwin.probe("send", dialog, FILE_LIST, LVM_GETITEMCOUNT, 0, 0)[0].split(" ")[1])

    def enter(self, dialog, name, type_it=True):
        """Types (or, for texts beyond ASCII, sets) a name and presses Enter."""
        guiwin.probe("settext", dialog, NAME_EDIT, "")
        if type_it:
            guiwin.probe("type", dialog, NAME_EDIT, name)
        else:
            guiwin.probe("settext", dialog, NAME_EDIT, name)
        guiwin.probe("key", dialog, NAME_EDIT, "RETURN")

    def choose(self, dialog, name, type_it=True):
        self.enter(dialog, name, type_it)
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])

    def file_box(self):
        return guiwin.text(self.kel.window, FILE_BOX)

    def test_dialog_offers_the_two_filter_pairs_over_the_disabled_main_dialog(self):
        dialog = self.open_file_dialog()
        self.assertEqual(guiwin.info(self.kel.window)["enabled"], 0)
        types = guiwin.combo(dialog, TYPE_BOX)
        self.assertEqual(types["items"], ["BIN Files(*.bin)", "ALL Files(*.*)"])
        self.assertEqual(types["selected"], 0)
        # A folder's name opens the folder. Each description comes with its
        # own pattern: three .bin files, then all four files.
        self.enter(dialog, self.path())
        self.assertTrue(guiwin.wait_until(lambda: self.file_count(dialog) == 3), self.file_count(dialog))
        guiwin.probe("key", dialog, TYPE_BOX, "DOWN")
        self.assertTrue(guiwin.wait_until(lambda: self.file_count(dialog) == 4), self.file_count(dialog))
        guiwin.probe("click", dialog, 2)  # cancel
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        self.assertTrue(guiwin.wait_until(lambda: guiwin.info(self.kel.window)["enabled"] == 1))

    def test_chosen_file_lands_in_the_file_box_with_its_full_path(self):
        # (what is typed or set into the name box, the file that comes back)
        for name, type_it in (("boot.bin", True), ("펌웨어.bin", False)):
            with self.subTest(name=name):
                self.choose(self.open_file_dialog(), self.path(name), type_it)
                self.assertEqual(self.file_box(), self.path(name))

    def test_name_without_extension_gets_the_default_extension(self):
        # With "ALL Files" chosen nothing but the default extension can make
        # "image" into image.bin.
        dialog = self.open_file_dialog()
        guiwin.probe("key", dialog, TYPE_BOX, "DOWN")
        self.assertTrue(guiwin.wait_until(lambda: guiwin.combo(dialog, TYPE_BOX)["selected"] == 1))
        self.choose(dialog, self.path("image"))
        self.assertEqual(self.file_box(), self.path("image.bin"))

    def test_dialog_opens_in_the_folder_of_the_file_in_the_box(self):
        # (the folder of the file in the box, how many .bin files it holds)
        other = kelenv.TempDir()
        self.addCleanup(other.__exit__, None, None, None)
        other.file("only.bin", b"\x01")
        cases = [(other.path, 1), (self.files.path, 3), (other.path, 1)]
        for folder, count in cases:
            with self.subTest(folder=folder):
                guiwin.probe("settext", self.kel.window, FILE_BOX,
                             kelenv.windows_path(os.path.join(folder, "named.bin")))
                dialog = self.open_file_dialog()
                self.assertTrue(guiwin.wait_until(lambda: self.file_count(dialog) == count),
                                self.file_count(dialog))
                guiwin.probe("click", dialog, 2)  # cancel
                self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])

    def test_cancel_leaves_the_file_box_as_it_was(self):
        guiwin.probe("settext", self.kel.window, FILE_BOX, "C:\\keep\\me.bin")
        dialog = self.open_file_dialog()
        guiwin.probe("type", dialog, NAME_EDIT, "boot.bin")
        guiwin.probe("click", dialog, 2)
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        self.assertEqual(self.file_box(), "C:\\keep\\me.bin")


if __name__ == "__main__":
    unittest.main()
