"""The file in the file box is the file that is sent, whatever its name: a
path pasted into the box is read as the box holds it (UTF-16) and opened the
way a dropped file is, in a form the ANSI run can open (its short path). A
name outside the code page never turns into a best-fit look-alike (café.bin
into cafe.bin, another image lying beside it), and a path longer than the
ANSI path limit is sent through its short form, or refused as too long.
The remembered file is the one sent, by its long name.
"""
import hashlib
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "download"))
from download_support import (FILE_BOX, SUCCESS, guiwin, image_bytes, kelenv, message_box,  # noqa: E402
                              padded, press_start, progress_dialog, settled_record, type_file)
from test_remembered_settings import stored_file  # noqa: E402

# The ANSI file functions take paths of fewer than this many characters.
MAX_PATH = 260


def paste(kel, text):
    guiwin.probe("paste", kel.window, FILE_BOX, text)
    if not guiwin.wait_until(lambda: guiwin.text(kel.window, FILE_BOX) != ""):
        raise AssertionError("the paste left the file box empty")


class FileBoxTest(unittest.TestCase):
    def setUp(self):
        guiwin.clear_settings()
        self.addCleanup(guiwin.clear_settings)
        self.scratch, self.device = guiwin.scratch_and_device(self)

    def folder(self, name):
        path = os.path.join(self.scratch.path, name)
        os.makedirs(path)
        return path

    def write(self, path, content):
        with open(path, "wb") as out:
            out.write(content)

    def beside_its_look_alike(self):
        """café.bin, with another image as cafe.bin beside it."""
        folder = self.folder("look-alike")
        image = image_bytes(2600, seed=11)
        self.write(os.path.join(folder, "caf\u00e9.bin"), image)
        self.write(os.path.join(folder, "cafe.bin"), image_bytes(2600, seed=12))
        return kelenv.windows_path(os.path.join(folder, "caf\u00e9.bin")), image

    def too_long_for_ansi(self):
        """A file whose Windows path is 261 characters long."""
        base = kelenv.windows_path(self.scratch.path)
        # base + "\" + folder + "\" + name, the name "image-...-.bin".
        folder_length = 120
        name_length = MAX_PATH + 1 - len(base) - 2 - folder_length
        self.assertGreater(name_length, 10, "scratch folder too deep for the case")
        folder = self.folder("f" * folder_length)
        name = "image-" + "n" * (name_length - 10) + ".bin"
        image = image_bytes(2700, seed=13)
        self.write(os.path.join(folder, name), image)
        path = kelenv.windows_path(os.path.join(folder, name))
        self.assertEqual(len(path), MAX_PATH + 1)
        return path, image

    def test_pasted_path_sends_exactly_that_file(self):
        # (case, the file's Windows path and its image)
        cases = [
            ("a name outside the code page beside its look-alike", self.beside_its_look_alike),
            ("a path of 261 characters", self.too_long_for_ansi),
        ]
        for case, make in cases:
            with self.subTest(case=case):
                path, image = make()
                with guiwin.RunningKel() as kel:
                    paste(kel, path)
                    press_start(kel)
                    box = message_box(kel.title)
                    self.assertIsNotNone(box, "no outcome box")
                    self.assertEqual(box.text, SUCCESS)
                    box.close()
                    # The box shows what was sent: the short path, plain
                    # characters and short enough for the ANSI run.
                    shown = guiwin.text(kel.window, FILE_BOX)
                    self.assertTrue(shown.isascii() and "~" in shown and len(shown) < MAX_PATH, shown)
                state = self.device.state()
                self.assertEqual(state["phase"], "done")
                self.assertEqual(state["sha256"], hashlib.sha256(padded(image)).hexdigest())
                self.assertEqual(stored_file(), path)


    def test_a_folder_or_an_empty_file_is_refused_before_the_port_is_opened(self):
        folder = self.folder("images")
        empty = os.path.join(self.scratch.path, "empty.bin")
        self.write(empty, b"")
        # (case, what is typed into the file box, the reason under the first line)
        cases = [
            ("a folder", kelenv.windows_path(folder), "폴더입니다. 디스크의 보통 파일만 이미지로 보낼 수 있습니다."),
            ("an empty file", kelenv.windows_path(empty), "파일이 비어 있습니다 (0 바이트): 보낼 이미지가 없습니다."),
        ]
        for case, path, reason in cases:
            with self.subTest(case=case):
                guiwin.clear_settings()
                with guiwin.RunningKel() as kel:
                    type_file(kel, path)
                    press_start(kel)
                    box = message_box(kel.title)
                    self.assertIsNotNone(box, "no box")
                    self.assertEqual(box.text, "이미지 파일로 보낼 수 없습니다: %s\\n%s" % (path, reason))
                    # Over the main dialog: no progress dialog was opened.
                    self.assertEqual(box.owner, int(kel.window[1:], 16))
                    self.assertIsNone(progress_dialog(kel, 0))
                    box.close()
                    self.assertIsNone(message_box(kel.title, 1000))
                # Nothing reached the device, and the file is not remembered.
                self.assertEqual([e for e in settled_record(self.device) if e.kind == "in"], [])
                stored = guiwin.reg("query", guiwin.settings_key(), "/v", "File", check=False)
                self.assertNotEqual(stored.returncode, 0, kelenv.cp949(stored.stdout))

if __name__ == "__main__":
    unittest.main()
