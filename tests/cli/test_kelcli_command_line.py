"""kelcli's command line: --help in Korean on standard output with status 0,
a usage that shows every form the platform runs (no USB form on Linux, which
refuses it), options as GNU tools take them ("--speed=9600", "--sp 9600",
"--"), and a mistake that says which argument is wrong (on standard error,
status 2, nothing started)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
from kelcli_support import FILE_NOT_FOUND, kelcli, kelenv  # noqa: E402

FORMS = ["PORT FILE", "PORT,PORT,... FILE", "--watch", "--record CSVFILE", "--json", "--list", "--version", "--help"]
USB_FORM = "USB FILE"
HANGUL = range(0xAC00, 0xD7A4)


class CommandLine(unittest.TestCase):
    def test_help_goes_to_standard_output_in_korean(self):
        result = kelenv.run(kelcli(), "--help")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        text = kelenv.cp949(result.stdout)
        self.assertTrue(text.startswith("사용법: kelcli"), text)
        for form in FORMS:
            self.assertIn(form, text)
        # The USB form where a USB run can be made, and only there.
        if kelenv.NATIVE:
            self.assertNotIn(USB_FORM, text)
        else:
            self.assertIn(USB_FORM, text)
        # Every line that explains something explains it in Korean; only the
        # forms themselves are the command's own words.
        for line in text.splitlines()[8:]:
            if line.strip() and not line.startswith("       "):
                self.assertTrue(any(ord(c) in HANGUL for c in line), line)

    def test_a_mistake_names_the_wrong_argument(self):
        # (arguments, what the first line of standard error must hold)
        cases = [
            (["--speed", "1200", "COM5", "a.bin"], "--speed 1200"),
            (["--speed", "fast", "COM5", "a.bin"], "--speed fast"),
            (["--speed=4800", "COM5", "a.bin"], "--speed 4800"),
            (["--speed"], "--speed 값이 없습니다"),
            (["--speed=", "COM5", "a.bin"], "--speed 값이 없습니다"),
            (["--record", "", "COM5,COM6", "a.bin"], "--record 값이 없습니다"),
            (["--watch=yes", "a.bin"], "--watch에는 값을 주지 않습니다"),
            (["--colour", "COM5", "a.bin"], "알 수 없는 옵션입니다: --colour"),
            (["COM5"], "FILE이 없습니다"),
            (["COM5", "a.bin", "b.bin"], "b.bin"),
            (["COM5,,COM6", "a.bin"], "COM5,,COM6"),
            (["COM5,USB", "a.bin"], "COM5,USB"),
            # What the user wrote comes back as written, in Korean too (on
            # Windows the arguments arrive in UTF-16, kelcli's texts are CP949).
            (["COM5", "a.bin", "펌웨어 2.bin"], "인수가 하나 더 있습니다: 펌웨어 2.bin"),
            (["--speed", "빠르게", "COM5", "a.bin"], "--speed 빠르게:"),
            (["--색", "COM5", "a.bin"], "알 수 없는 옵션입니다: --색"),
            (["--watch=예", "a.bin"], "--watch에는 값을 주지 않습니다: --watch=예"),
            (["포트1,,포트2", "a.bin"], "포트 목록 포트1,,포트2:"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = kelenv.run(kelcli(), *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                lines = kelenv.cp949(result.stderr).splitlines()
                self.assertIn(expected, lines[0])
                self.assertIn("사용법: kelcli", lines[1])
                for form in FORMS[:4]:
                    self.assertIn(form, "\n".join(lines))

    def test_options_in_every_gnu_form_are_taken(self):
        # Each command line is taken whole (the run then stops at the file
        # check, which names the missing file): the options were understood.
        missing = kelenv.windows_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "no-such.bin"))
        cases = [
            ["--speed=9600", "COM5", missing],
            ["--speed=115200", "--timeout=30", "COM5", missing],
            ["--sp", "38400", "--time", "5", "COM5", missing],
            ["--speed", "57600", "--", "COM5", missing],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = kelenv.run(kelcli(), *args)
                lines = kelenv.cp949(result.stderr).splitlines()
                self.assertEqual(result.returncode, 2, lines)
                self.assertEqual(lines[0], FILE_NOT_FOUND, lines)


if __name__ == "__main__":
    unittest.main()
