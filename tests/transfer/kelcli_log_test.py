"""kelcli --log FILE: the record of a run agrees with what crossed the line,
resends included; a log that cannot be written stops the run before the
device hears anything; every line carries its time."""
import os
import re
import unittest

from kelcli_support import (ACK, EOT, NAK, SUCCESS, Packet, Wire, image_bytes, kelenv, padded, parse_sender_stream,
                            run_kelcli, settled_record)

SPEED = 38400
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$")


def read_log(path):
    with open(path, "rb") as log:
        text = kelenv.cp949(log.read())
    lines = text.split(kelenv.LINE_END)
    assert lines[-1] == "", "the log does not end with a line break"
    return lines[:-1]


class RunLog(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()

    def tearDown(self):
        self.scratch.__exit__()

    def test_the_log_of_a_run_with_resends_matches_the_wire(self):
        image = image_bytes(5000, seed=3)
        image_path = self.scratch.file("image.bin", image)
        log_path = os.path.join(self.scratch.path, "run.log")
        # Block 2 is refused three times before the device takes it.
        script = {"role": "xmodem", "nak_block": 2, "nak_count": 3}
        with kelenv.Device(script) as device:
            run = run_kelcli("--speed", str(SPEED), "--log", kelenv.windows_path(log_path), device.com,
                             kelenv.windows_path(image_path))
            wire = Wire(settled_record(device), SPEED)
            state = device.state()
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.lines[-1], SUCCESS)
        self.assertEqual(state["received"], len(padded(image)))

        lines = read_log(log_path)
        texts = []
        for line in lines:
            match = STAMP.match(line)
            self.assertIsNotNone(match, "no time stamp: %r" % line)
            texts.append(match.group(1))
        self.assertTrue(texts[0].startswith("kelcli run: port %s, speed %d, file " % (device.com, SPEED)), texts[0])
        self.assertIn("port %s opened at %d" % (device.com, SPEED), texts)
        self.assertIn("image staged: 5000 bytes", texts)
        self.assertIn("download-mode frame sent: 47 bytes", texts)
        self.assertIn("port reopened at 115200 for the transfer: ok", texts)
        self.assertIn("transfer mode: CRC-16", texts)
        self.assertIn("port reopened at %d: ok" % SPEED, texts)
        self.assertIn("closing: 3 CAN sent at %d" % SPEED, texts)
        self.assertEqual(texts[-1], "outcome: success (exit status 0)")
        # The frame goes out before the transfer begins, the closing after it.
        self.assertLess(texts.index("download-mode frame sent: 47 bytes"), texts.index("transfer mode: CRC-16"))
        self.assertLess(texts.index("transfer result: 0"), texts.index("closing: 3 CAN sent at %d" % SPEED))

        # Every block send in the log is a packet on the wire, in the same order.
        logged_sends = [(int(m.group(1)), int(m.group(2)))
                        for m in (re.match(r"block (\d+) \(number (\d+)\) send \d+$", t) for t in texts) if m]
        items = parse_sender_stream(wire.transfer, crc=True)
        packets = [item for item in items if isinstance(item, Packet)]
        self.assertEqual([number for _, number in logged_sends], [p.number for p in packets])
        self.assertEqual([block for block, _ in logged_sends], [1, 2, 2, 2, 2, 3, 4, 5])
        self.assertEqual([t for t in texts if t.startswith("block 2 send") or t.startswith("block 2 (")],
                         ["block 2 (number 2) send %d" % k for k in (1, 2, 3, 4)])
        replies = [t for t in texts if t.startswith("block 2 reply")]
        self.assertEqual(replies, ["block 2 reply: NAK"] * 3 + ["block 2 reply: ACK"])
        # The EOTs in the log are the EOTs on the wire.
        eots = [t for t in texts if re.match(r"EOT send \d+$", t)]
        self.assertEqual(len(eots), items.count(EOT))
        self.assertEqual(texts[texts.index(eots[-1]) + 1], "EOT %d reply: ACK" % len(eots))

    def test_a_log_that_cannot_be_written_stops_the_run_before_the_line(self):
        image_path = self.scratch.file("image.bin", image_bytes(3000))
        # A folder cannot be opened as a file to append to.
        with kelenv.Device({"role": "xmodem"}) as device:
            run = run_kelcli("--speed", str(SPEED), "--log", kelenv.windows_path(self.scratch.path), device.com,
                             kelenv.windows_path(image_path))
            events = settled_record(device)
        self.assertEqual(run.returncode, 2, run)
        self.assertEqual(len(run.error_lines), 1, run)
        self.assertIn("로그 파일을 쓸 수 없습니다", run.error_lines[0])
        self.assertEqual([e for e in events if e.kind == "in"], [], "the device heard something")

    def test_a_failed_run_records_why(self):
        image_path = self.scratch.file("image.bin", image_bytes(3000))
        log_path = os.path.join(self.scratch.path, "failed.log")
        with kelenv.Device({"role": "xmodem", "nak_block": 1, "nak_count": 10}) as device:
            run = run_kelcli("--speed", str(SPEED), "--log", kelenv.windows_path(log_path), device.com,
                             kelenv.windows_path(image_path))
        self.assertEqual(run.returncode, 1, run)
        texts = [STAMP.match(line).group(1) for line in read_log(log_path)]
        self.assertEqual([t for t in texts if t.startswith("block 1 reply")], ["block 1 reply: NAK"] * 10)
        self.assertIn("sender gave up: 3 CAN sent", texts)
        self.assertIn("transfer result: -4", texts)
        self.assertEqual(texts[-1], "outcome: failure (exit status 1)")


if __name__ == "__main__":
    unittest.main()
