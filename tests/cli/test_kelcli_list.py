"""kelcli --list: the serial ports the main dialog's port box offers, one a
line, in the order of the system's list (the box sorts them itself)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import guiwin  # noqa: E402
import kelenv  # noqa: E402


def sz(name, data):
    return (name, "REG_SZ", data)


class KelcliList(unittest.TestCase):
    # (case, registry values or None for no key, expected lines)
    CASES = [
        ("registry names in the registry's order",
         [sz("\\Device\\Serial0", "COM7"), sz("\\Device\\Serial1", "COM10"), sz("\\Device\\Serial2", "COM3")],
         ["COM7", "COM10", "COM3"]),
        ("no key: COM1 to COM20", None, ["COM%d" % n for n in range(1, 21)]),
        ("empty key: nothing", [], []),
        ("a value that is no port name is left out, the rest still read",
         [sz("a", "COM5"), sz("b", "X" * 101), ("c", "REG_DWORD", "7"), sz("d", ""), sz("e", "COM6")],
         ["COM5", "COM6"]),
    ]

    def test_lists_the_ports_the_dialog_offers(self):
        for case, values, expected in self.CASES:
            with self.subTest(case=case), guiwin.SerialCommRegistry(values):
                result = kelenv.run(kelenv.exe("kelcli.exe"), "--list")
                self.assertEqual(result.returncode, 0, result)
                self.assertEqual(kelenv.cp949(result.stdout).split(), expected)
                self.assertEqual(result.stderr.strip(), b"")

    def test_list_takes_no_other_argument(self):
        result = kelenv.run(kelenv.exe("kelcli.exe"), "--list", "COM1")
        self.assertEqual(result.returncode, 2)
        self.assertIn("사용법: kelcli", kelenv.cp949(result.stderr))


if __name__ == "__main__":
    unittest.main()
