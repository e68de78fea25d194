"""kelcli's command line: --help on standard output with status 0, a usage
that shows every form, and a mistake that says which argument is wrong (on
standard error, status 2, nothing started)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
from kelcli_support import kelcli, kelenv  # noqa: E402

FORMS = ["PORT FILE", "USB FILE", "PORT,PORT,... FILE", "--watch", "--record CSVFILE", "--list", "--version",
         "--help"]


class CommandLine(unittest.TestCase):
    def test_help_goes_to_standard_output(self):
        result = kelenv.run(kelcli(), "--help")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        text = kelenv.cp949(result.stdout)
        self.assertTrue(text.startswith("usage: kelcli"), text)
        for form in FORMS:
            self.assertIn(form, text)

    def test_a_mistake_names_the_wrong_argument(self):
        # (arguments, what the first line of standard error must hold)
        cases = [
            (["--speed", "1200", "COM5", "a.bin"], "--speed 1200"),
            (["--speed", "fast", "COM5", "a.bin"], "--speed fast"),
            (["--speed"], "--speed needs a value"),
            (["--record", "", "COM5,COM6", "a.bin"], "--record needs a value"),
            (["--colour", "COM5", "a.bin"], "unknown option --colour"),
            (["COM5"], "FILE is missing"),
            (["COM5", "a.bin", "b.bin"], "b.bin"),
            (["COM5,,COM6", "a.bin"], "COM5,,COM6"),
            (["COM5,USB", "a.bin"], "COM5,USB"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = kelenv.run(kelcli(), *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                lines = kelenv.cp949(result.stderr).splitlines()
                self.assertIn(expected, lines[0])
                self.assertIn("usage: kelcli", lines[1])
                for form in FORMS[:4]:
                    self.assertIn(form, "\n".join(lines))


if __name__ == "__main__":
    unittest.main()
