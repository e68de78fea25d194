"""kelcli when the device is unplugged mid-run (its line hangs up and its
port's path goes away): the run stops at the first error that says the port
is gone, the log tells exactly what went out before it and nothing after it
(no resend, no reply that never came, no cancel or closing bytes that could
not go out), and the reason says that the port's connection was lost, where,
with the system's error. The same on the native kelcli and on kelcli.exe."""
import os
import re
import unittest

from kelcli_support import (EOT, FAILURE, FRAME, Packet, image_bytes, kelenv, parse_sender_stream, run_kelcli,
                            settled_record)

SPEED = 57600
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$")
LOST = re.compile(r"^port connection lost: system error (\d+); nothing more goes out or is awaited$")
REASON = "%s 포트의 연결이 끊어졌습니다 (장치가 분리되었거나 케이블이 빠졌습니다, 시스템 오류 %d)."
IMAGE_SIZE = 5000  # five blocks


def acked(block):
    return ["block %d (number %d) send 1" % (block, block), "block %d reply: ACK" % block]


class Case:
    def __init__(self, name, where, result, reason_where, exchange, packets, eots, bytes_acknowledged):
        self.name = name
        self.where = where                      # the device's "hangup_at"
        self.result = result
        self.reason_where = reason_where        # how the reason names the place
        self.exchange = exchange                # the log from "transfer mode" to the loss
        self.packets = packets                  # block numbers that reached the device
        self.eots = eots
        self.bytes_acknowledged = bytes_acknowledged


CASES = [
    Case("at the start byte", "start", -2, "전송을 시작하기 전에", None, [], 0, 0),
    Case("at block 3", 3, -4, "블록 3을(를) 보내던 중에",
         acked(1) + acked(2) + ["block 3 (number 3) send 1"], [1, 2, 3], 0, 2048),
    Case("at the EOT", "eot", -5, "전송 끝(EOT)을 보내던 중에",
         sum((acked(block) for block in range(1, 6)), []) + ["EOT send 1"], [1, 2, 3, 4, 5], 1, IMAGE_SIZE),
]


class HangUp(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.image_path = self.scratch.file("image.bin", image_bytes(IMAGE_SIZE))

    def tearDown(self):
        self.scratch.__exit__()

    def test_a_device_unplugged_mid_run_is_said_and_nothing_after_it_is_told_as_sent(self):
        for number, case in enumerate(CASES):
            with self.subTest(case.name):
                log_path = os.path.join(self.scratch.path, "run%d.log" % number)
                with kelenv.Device({"role": "xmodem", "hangup_at": case.where}) as device:
                    run = run_kelcli("--speed", str(SPEED), "--log", kelenv.windows_path(log_path), device.com,
                                     kelenv.windows_path(self.image_path))
                    events = settled_record(device)
                    state = device.state()
                self.assertEqual(state["phase"], "gone", state)
                texts = self.log_texts(log_path)
                error = self.check_log(case, texts)
                self.assertEqual(run.returncode, 1, run)
                self.assertEqual(run.error_lines, ["%s (%d)" % (FAILURE, case.result),
                                                   REASON % (case.reason_where, error)], run)
                self.check_wire(case, events)

    def log_texts(self, path):
        with open(path, "rb") as log:
            lines = log.read().decode("utf-8").split(kelenv.LINE_END)[:-1]
        texts = []
        for line in lines:
            match = STAMP.match(line)
            self.assertIsNotNone(match, "no time stamp: %r" % line)
            texts.append(match.group(1))
        return texts

    def check_log(self, case, texts):
        """The log line by line from the switch to 115200 to its end; returns
        the system's error it names."""
        switched = texts.index("port reopened at 115200 for the transfer: ok")
        self.assertEqual(texts[switched - 1], "download-mode frame sent: 47 bytes", texts)
        rest = texts[switched + 1:]
        if case.exchange is not None:
            mode = rest.index("transfer mode: CRC-16")
            # The start byte as it came (a wait may run out before it).
            self.assertRegex(rest[mode - 1], r"^start byte, try \d+: C$", texts)
            for start in rest[:mode - 1]:
                self.assertRegex(start, r"^start byte, try \d+: 없음$", texts)
            rest = rest[mode + 1:]
            self.assertEqual(rest[:len(case.exchange)], case.exchange, texts)
            rest = rest[len(case.exchange):]
        else:
            # Waits that ran out before the line went, on a machine slow
            # enough, are true; anything else is not.
            while rest and re.match(r"^start byte, try \d+: 없음$", rest[0]):
                rest = rest[1:]
        lost = LOST.match(rest[0])
        self.assertIsNotNone(lost, texts)
        error = int(lost.group(1))
        self.assertNotEqual(error, 0)
        # The sender's last step tries the user's speed again on a port that
        # is not there; then nothing but the run's end.
        self.assertEqual(rest[1:-1], ["port reopened at %d: FAILED" % SPEED,
                                      "transfer result: %d" % case.result,
                                      "closing steps done, port closed"], texts)
        pace = "no transfer" if case.exchange is None else "%d bytes at " % case.bytes_acknowledged
        self.assertRegex(rest[-1], r"^outcome: failure \(exit status 1\), \d+\.\d{3} s, " + pace)
        return error

    def check_wire(self, case, events):
        """What reached the device: the frame, then exactly the packets and
        EOTs the log tells, up to where its line went."""
        sent = b"".join(e.data for e in events if e.kind == "in")
        self.assertEqual(sent[:len(FRAME)], FRAME)
        items = parse_sender_stream(sent[len(FRAME):], crc=True)
        packets = [item.number for item in items if isinstance(item, Packet)]
        self.assertEqual(packets, case.packets)
        self.assertEqual([item for item in items if not isinstance(item, Packet)], [EOT] * case.eots)


if __name__ == "__main__":
    unittest.main()
