"""Shared pieces of the kelcli download tests: running kelcli.exe against a
virtual device and reading what crossed the line."""
import binascii
import os
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")),
                                "tests", "support"))
import kelenv  # noqa: E402

STX = 0x02
EOT = 0x04
ACK = 0x06
NAK = 0x15
CAN = 0x18
TRANSFER_SPEED = 115200

# The download-mode frame as the device expects it on the wire.
FRAME = bytes.fromhex("02303034374b3730301c32303136303830313133323433351c"
                      "39393939393930301c2d311c1c1c1c1c1c0330433439")

SUCCESS = "다운로드 성공!"
FAILURE = "다운로드 실패!"
STATUS = "다운로드"
FILE_NOT_FOUND = "'파일'을 찾을 수 없습니다."
PORT_NOT_OPENED = "'포트'를 열 수 없습니다."


def kelcli():
    return kelenv.exe("kelcli.exe")


def image_bytes(size, seed=1):
    """A deterministic image whose bytes cover every value, 0x1A included."""
    return bytes(((i * 131 + seed * 17 + (i >> 8)) & 0xFF) for i in range(size))


def padded(image):
    """The image as the receiver gets it: filled with 0x1A to whole blocks."""
    blocks = (len(image) + 1023) // 1024
    return image + b"\x1a" * (blocks * 1024 - len(image))


class Run:
    """One finished kelcli run: exit status, output lines and duration."""

    def __init__(self, returncode, stdout, stderr, seconds):
        self.returncode = returncode
        self.stdout = kelenv.cp949(stdout)
        self.stderr = kelenv.cp949(stderr)
        self.lines = [line.strip() for line in self.stdout.splitlines() if line.strip()]
        self.error_lines = [line.strip() for line in self.stderr.splitlines() if line.strip()]
        self.seconds = seconds

    def percents(self):
        return [int(line[:-1]) for line in self.lines if line.endswith("%")]

    def __repr__(self):
        return "Run(rc=%s, %.1fs, out=%r, err=%r)" % (self.returncode, self.seconds, self.lines[-5:],
                                                       self.error_lines[-5:])


def run_kelcli(*args, timeout=180):
    started = time.monotonic()
    result = kelenv.run(kelcli(), *args, timeout=timeout)
    return Run(result.returncode, result.stdout, result.stderr, time.monotonic() - started)


def settled_record(device, quiet=0.15, timeout=5.0):
    return device.settled_record(quiet, timeout)


def check_sum(payload, crc):
    if crc:
        value = binascii.crc_hqx(payload, 0)  # CRC-16/XMODEM
        return bytes([value >> 8, value & 0xFF])
    return bytes([sum(payload) & 0xFF])


class Packet:
    def __init__(self, raw, crc):
        self.raw = raw
        self.number = raw[1]
        self.complement = raw[2]
        self.payload = raw[3:1027]
        self.check = raw[1027:]
        self.check_ok = self.check == check_sum(self.payload, crc) and self.complement == 255 - self.number


def parse_sender_stream(data, crc):
    """Splits what the sender sent at 115200 into packets and single bytes:
    a list of Packet or int."""
    size = 1029 if crc else 1028
    items = []
    i = 0
    while i < len(data):
        if data[i] == STX and i + size <= len(data):
            items.append(Packet(data[i:i + size], crc))
            i += size
        else:
            items.append(data[i])
            i += 1
    return items


class Wire:
    """The record of one device: what the sender sent, split into the frame
    (at the user's speed), the transfer (at 115200) and the run's closing
    bytes (back at the user's speed)."""

    def __init__(self, events, user_speed):
        self.events = events
        self.user_speed = user_speed
        ins = [e for e in events if e.kind == "in"]
        self.frame_events = []
        count = 0
        while ins and count < len(FRAME):
            count += len(ins[0].data)
            self.frame_events.append(ins.pop(0))
        self.closing_events = []
        count = 0
        while ins and count < 3:
            count += len(ins[-1].data)
            self.closing_events.insert(0, ins.pop())
        self.transfer_events = ins

    @property
    def frame(self):
        return b"".join(e.data for e in self.frame_events)

    @property
    def closing(self):
        return b"".join(e.data for e in self.closing_events)

    @property
    def transfer(self):
        return b"".join(e.data for e in self.transfer_events)

    def replies(self):
        """What the device sent between the frame and the closing bytes."""
        begin = self.frame_events[-1].ms if self.frame_events else 0
        end = self.closing_events[0].ms if self.closing_events else float("inf")
        return b"".join(e.data for e in self.events if e.kind == "out" and begin <= e.ms <= end)

    def speeds_set(self):
        return [e.speed for e in self.events if e.kind == "speed"]


def assert_frame_at_user_speed(test, wire):
    test.assertEqual(wire.frame, FRAME)
    test.assertTrue(all(e.speed == wire.user_speed for e in wire.frame_events),
                    "frame not at %d: %r" % (wire.user_speed, wire.frame_events))


def assert_returned_to_user_speed(test, wire, drained=True):
    """After the transfer: input drained (a silent second), the port reopened
    at the user's speed and purged, then the run's three CAN bytes at that
    speed and nothing else. After an interrupt the link refuses to wait, so
    there is no drain (drained=False)."""
    test.assertEqual(wire.closing, bytes([CAN, CAN, CAN]))
    test.assertTrue(all(e.speed == wire.user_speed for e in wire.closing_events),
                    "closing bytes not at %d" % wire.user_speed)
    closing_at = wire.closing_events[0].ms
    last_exchange = max(e.ms for e in wire.events if e.kind in ("in", "out") and e.ms < closing_at)
    between = [e for e in wire.events if last_exchange < e.ms < closing_at]
    kinds = [e.kind for e in between]
    test.assertIn("flush", kinds, "no reopen (purge) before the closing bytes")
    if wire.user_speed != TRANSFER_SPEED:
        test.assertIn(wire.user_speed, [e.speed for e in between if e.kind == "speed"],
                      "the port was not set back to %d" % wire.user_speed)
    if drained:
        reopened_at = next(e.ms for e in between if e.kind in ("speed", "flush"))
        test.assertGreaterEqual(reopened_at - last_exchange, 900, "no drain of a silent second before the reopen")
