"""The progress dialog's status line says what the run is doing, read from
the real kel.exe's dialog as a run goes on: the wait for the device's start
byte with its try, block n of N, a resend with its send and the last reply.
A device that stops answering after block 2 of 3, and one that never starts;
each run is cancelled once the text that matters has been shown, and the bar
still shows the percentage of the image handed out."""
import unittest

from download_support import (PROGRESS_CANCEL, PROGRESS_STATUS, bar_position, choose_port_from_list, guiwin,
                              image_bytes, kelenv, message_box, press_start, progress_dialog, start_kel,
                              type_file)

START_WAIT = "장치의 시작 신호(C 또는 NAK)를 기다리는 중 (%s)"


class StatusTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)

    def run_until(self, script, wanted, timeout):
        """A run of kel against a device playing `script`; returns the status
        texts seen (each change once, in order) until `wanted` was shown,
        then the bar's position, and cancels the run."""
        device = kelenv.Device(dict(script, role="xmodem", wire=True))
        self.addCleanup(device.close)
        registry = guiwin.SerialCommRegistry([("\\Device\\VirtualDevice", "REG_SZ", device.com)])
        registry.__enter__()
        self.addCleanup(registry.__exit__, None, None, None)
        kel = start_kel("kel-status.exe").__enter__()
        self.addCleanup(kel.__exit__, None, None, None)
        choose_port_from_list(kel, device.com)
        type_file(kel, kelenv.windows_path(self.scratch.file("image.bin", image_bytes(3000))))
        press_start(kel)
        dialog = progress_dialog(kel)
        self.assertIsNotNone(dialog, "no progress dialog")
        seen = []

        def shown():
            text = guiwin.text(dialog, PROGRESS_STATUS)
            if text and (not seen or seen[-1] != text):
                seen.append(text)
            return text == wanted

        self.assertTrue(guiwin.wait_until(shown, timeout=timeout, interval=0.05), seen)
        bar = bar_position(dialog)
        guiwin.probe("click", dialog, PROGRESS_CANCEL)
        self.assertEqual(guiwin.probe("gone", dialog, 10000, check=False), ["gone"])
        self.assertIsNone(message_box(kel.title, 1000))
        return seen, bar

    def test_a_device_that_stops_answering_after_block_2_of_3(self):
        resend = "블록 3/3 다시 보내는 중 (2번째, 마지막 응답: 없음)"
        seen, bar = self.run_until({"dead_after_block": 2}, resend, timeout=30)
        # Polled: a text may pass between two looks, but the last block's
        # first send stands for 5 s, and nothing else is ever shown.
        self.assertIn("블록 3/3 보내는 중", seen)
        self.assertLess(seen.index("블록 3/3 보내는 중"), seen.index(resend))
        allowed = {"다운로드", "블록 1/3 보내는 중", "블록 2/3 보내는 중", "블록 3/3 보내는 중", resend}
        self.assertEqual([t for t in seen if t not in allowed and not t.startswith(START_WAIT[:12])], [], seen)
        # The percentage as always: the whole image was handed out.
        self.assertEqual(bar, 100)

    def test_a_device_that_never_starts(self):
        second = START_WAIT % "2/5번째, 응답 없음"
        seen, bar = self.run_until({"start": "none"}, second, timeout=20)
        self.assertEqual([t for t in seen if t != "다운로드"], [START_WAIT % "1/5번째", second], seen)
        self.assertEqual(bar, 0)


if __name__ == "__main__":
    unittest.main()
