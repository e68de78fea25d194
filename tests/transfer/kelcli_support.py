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
    def __init__(self, raw, crc, offset=0):
        self.raw = raw
        self.offset = offset  # where the packet begins in the stream it was parsed from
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
            items.append(Packet(data[i:i + size], crc, i))
            i += size
        else:
            items.append(data[i])
            i += 1
    return items


class Wire:
    """The record of one device, as what is certain in it: every byte the
    sender sent, with the line speed it arrived at and when, never how the
    pty grouped bytes into reads or which control events it passed on. The
    byte stream splits into the frame (the first 47 bytes), the run's closing
    bytes (the last 3) and the transfer between them."""

    def __init__(self, events, user_speed):
        self.events = events
        self.user_speed = user_speed
        sent = [(byte, e.speed, e.ms) for e in events if e.kind == "in" for byte in e.data]
        frame_end = min(len(FRAME), len(sent))
        closing_start = max(frame_end, len(sent) - 3)
        self.sent = sent
        self.frame_part = sent[:frame_end]
        self.transfer_part = sent[frame_end:closing_start]
        self.closing_part = sent[closing_start:]

    @staticmethod
    def _bytes(part):
        return bytes(byte for byte, _, _ in part)

    @property
    def all_sent(self):
        return self._bytes(self.sent)

    @property
    def frame(self):
        return self._bytes(self.frame_part)

    @property
    def closing(self):
        return self._bytes(self.closing_part)

    @property
    def transfer(self):
        return self._bytes(self.transfer_part)

    @staticmethod
    def speeds(part):
        return {speed for _, speed, _ in part}

    def transfer_ms(self, offset):
        """When the transfer's byte at `offset` arrived."""
        return self.transfer_part[offset][2]

    def replies(self):
        """What the device sent between the frame and the closing bytes."""
        begin = self.frame_part[-1][2] if self.frame_part else 0
        end = self.closing_part[0][2] if self.closing_part else float("inf")
        return b"".join(e.data for e in self.events if e.kind == "out" and begin <= e.ms <= end)

    def speeds_set(self):
        return [e.speed for e in self.events if e.kind == "speed"]


def assert_frame_at_user_speed(test, wire):
    test.assertEqual(wire.frame, FRAME)
    test.assertEqual(wire.speeds(wire.frame_part), {wire.user_speed},
                     "frame not at %d" % wire.user_speed)


def assert_returned_to_user_speed(test, wire, drained=True):
    """After the transfer: the run's three CAN bytes at the user's speed and
    nothing after them. When the sender drained the input first (every end
    but an interrupt, where the link refuses to wait), a silent second of the
    drain and the reopen's pause lie between the last exchange on the line
    and the closing bytes: a lower bound, which a busy machine only widens."""
    test.assertEqual(wire.closing, bytes([CAN, CAN, CAN]))
    test.assertEqual(wire.speeds(wire.closing_part), {wire.user_speed},
                     "closing bytes not at %d" % wire.user_speed)
    if drained:
        closing_at = wire.closing_part[0][2]
        last_exchange = max(e.ms for e in wire.events if e.kind in ("in", "out") and e.ms < closing_at)
        test.assertGreaterEqual(closing_at - last_exchange, 900, "no drain of a silent second before the closing")
