"""Where the USB loader library is taken from: only beside the program (or
from the system folder), never from the current folder or from PATH. For
kel.exe (is "USB" offered in the port list?) and kelcli.exe (does a USB run
start?), with the test library in one of three places; the library notes in
a marker file every time it is loaded, so a copy that was loaded and then
found wanting would show too."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")),
                                "tests", "support"))
import guiwin  # noqa: E402
import kelenv  # noqa: E402

LIBRARY = "veltrin_usbloader.dll"
USB_NOT_SUPPORTED = "'USB'를 지원하지 않습니다."
PORT = 1001

# The place of the library: (beside the program, in the current folder, on PATH).
PLACES = {
    "current folder": (False, True, False),
    "PATH": (False, False, True),
    "beside the program": (True, False, False),
}


def linux_path(windows_path):
    """The Linux name of a Z: path, case-folded (the system may report any case)."""
    assert windows_path[:2].upper() == "Z:", windows_path
    return windows_path[2:].replace("\\", "/").lower()


class Setting:
    """A working folder and a folder on PATH (WINEPATH), the library copied
    into those the place names, and the marker file."""

    def __init__(self, scratch, name, place):
        self.root = os.path.join(scratch.path, name)
        self.working = os.path.join(self.root, "working")
        self.on_path = os.path.join(self.root, "on-path")
        for folder in (self.working, self.on_path):
            os.makedirs(folder)
        self.beside, current, on_path = PLACES[place]
        for wanted, folder in ((current, self.working), (on_path, self.on_path)):
            if wanted:
                shutil.copyfile(guiwin.usb_test_library(), os.path.join(folder, LIBRARY))
        self.marker = os.path.join(self.root, "loaded.txt")

    def env(self):
        return dict(os.environ, KEL_TEST_USBLOADER_MARKER=kelenv.windows_path(self.marker),
                    KEL_TEST_USBLOADER="start=1", WINEPATH=kelenv.windows_path(self.on_path))

    def loaded(self):
        """The (Linux, case-folded) paths of the copies that were loaded."""
        if not os.path.exists(self.marker):
            return []
        with open(self.marker, "rb") as marker:
            return [linux_path(l) for l in kelenv.cp949(marker.read()).splitlines() if l]

    def check_loaded(self, test, program_folder):
        expected = [os.path.join(program_folder, LIBRARY).lower()] if self.beside else []
        test.assertEqual(self.loaded(), expected)


class LibraryPlaceTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)

    def test_kel_offers_usb_only_for_the_library_beside_it(self):
        for place in PLACES:
            with self.subTest(place=place):
                setting = Setting(self.scratch, "kel-" + place.replace(" ", "-"), place)
                kel = guiwin.RunningKel(usb_library=guiwin.usb_test_library() if setting.beside else None,
                                        cwd=setting.working)
                kel.env = setting.env()
                with kel:
                    items = guiwin.combo(kel.window, PORT)["items"]
                    setting.check_loaded(self, kel.folder)
                self.assertEqual("USB" in items, setting.beside, items)

    def test_kelcli_runs_usb_only_with_the_library_beside_it(self):
        for place in PLACES:
            with self.subTest(place=place):
                setting = Setting(self.scratch, "cli-" + place.replace(" ", "-"), place)
                program_folder = os.path.join(setting.root, "program")
                os.makedirs(program_folder)
                program = os.path.join(program_folder, "kelcli.exe")
                shutil.copyfile(kelenv.exe("kelcli.exe"), program)
                if setting.beside:
                    shutil.copyfile(guiwin.usb_test_library(), os.path.join(program_folder, LIBRARY))
                with open(os.path.join(setting.working, "image.bin"), "wb") as out:
                    out.write(b"\x11" * 100)
                result = kelenv.run(program, "USB", "image.bin", env=setting.env(), cwd=setting.working,
                                    timeout=60)
                errors = [l.strip() for l in kelenv.cp949(result.stderr).splitlines() if l.strip()]
                if setting.beside:
                    self.assertEqual((result.returncode, errors), (0, []))
                else:
                    self.assertEqual((result.returncode, errors), (2, [USB_NOT_SUPPORTED]))
                setting.check_loaded(self, program_folder)


if __name__ == "__main__":
    unittest.main()
