"""kel.exe when the device is unplugged mid-run (its line hangs up and its
COM port's path goes away), at the start byte, at a block and at the EOT:
the run stops there, and the failure box says on its second line that the
port's connection was lost, where, with the system's error, instead of
blaming a device that did not answer. The progress dialog ends with the box,
and the main dialog takes input again."""
import re
import unittest

from download_support import (FAILURE, FRAME, choose_speed, guiwin, image_bytes, kelenv, message_box, press_start,
                              progress_dialog, set_port_text, settled_record, start_kel, type_file)

SPEED = 57600
LOST = r"^%s 포트의 연결이 끊어졌습니다 \(장치가 분리되었거나 케이블이 빠졌습니다, 시스템 오류 (\d+)\)\.$"

# (case, where the device is unplugged, how the box names the place)
CASES = [
    ("at the start byte", "start", "전송을 시작하기 전에"),
    ("at block 2", 2, re.escape("블록 2을(를) 보내던 중에")),
    ("at the EOT", "eot", re.escape("전송 끝(EOT)을 보내던 중에")),
]


class LineLostTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.image = self.scratch.file("image.bin", image_bytes(3000))

    def test_the_box_says_the_ports_connection_was_lost(self):
        for number, (name, where, said) in enumerate(CASES):
            with self.subTest(case=name):
                device = kelenv.Device({"role": "xmodem", "hangup_at": where})
                self.addCleanup(device.close)
                kel = start_kel("kel-lost%d.exe" % number).__enter__()
                self.addCleanup(kel.__exit__, None, None, None)
                set_port_text(kel, device.com)
                choose_speed(kel, SPEED)
                type_file(kel, kelenv.windows_path(self.image))
                press_start(kel)
                box = message_box(kel.title)
                self.assertIsNotNone(box, "no message box")
                self.assertEqual(device.state()["phase"], "gone")
                lines = box.text.split("\\n")
                self.assertEqual(lines[0], FAILURE, box)
                self.assertEqual(len(lines), 2, box)
                lost = re.match(LOST % said, lines[1])
                self.assertIsNotNone(lost, box)
                self.assertNotEqual(int(lost.group(1)), 0, box)
                self.assertEqual(box.icon, "red")
                self.assertEqual(box.caption, kel.title)
                # The frame went out before the device went away.
                sent = b"".join(e.data for e in settled_record(device) if e.kind == "in")
                self.assertEqual(sent[:len(FRAME)], FRAME)
                dialog = progress_dialog(kel, 0)
                self.assertIsNotNone(dialog, "no progress dialog under the box")
                box.close()
                self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
                self.assertTrue(guiwin.wait_until(lambda: guiwin.info(kel.window)["enabled"] == 1))
                self.assertIsNone(kel.process.poll())


if __name__ == "__main__":
    unittest.main()
