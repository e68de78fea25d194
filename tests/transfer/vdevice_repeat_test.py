"""The repeating virtual device (the run command's device) takes a new run
after one that did not end well: a run the sender cancelled (its CAN CAN at
115200), and a run the sender left in the middle of a packet without a word
(ended by the device's silence limit). At a user speed of 115200 nothing but
the transfer itself tells the runs apart, since the line never changes speed.
"""
import binascii
import os
import signal
import sys
import time
import unittest
import hashlib

from kelcli_support import CAN, FRAME, STX, EOT, TRANSFER_SPEED, image_bytes, kelcli, kelenv, padded, run_kelcli

sys.path.insert(0, os.path.join(kelenv.SOURCE, "tools"))
import vdevice  # noqa: E402
import vdevice_xmodem  # noqa: E402


def wait_for(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return False


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class CancelThenRunAgain(unittest.TestCase):
    """kelcli against one repeating device: a run interrupted with Ctrl+C
    during the transfer, then a whole run at the same speed."""

    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.big = self.scratch.file("big.bin", image_bytes(200 * 1024, seed=3))
        self.image = image_bytes(9000, seed=4)
        self.small = self.scratch.file("small.bin", self.image)

    def interrupt_during_transfer(self, device, speed):
        process = kelenv.start(kelcli(), "--speed", str(speed), device.com, kelenv.windows_path(self.big))
        try:
            self.assertTrue(wait_for(lambda: device.state().get("blocks", 0) >= 5, 60), device.state())
            process.send_signal(signal.SIGINT)
            process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        self.assertEqual(process.returncode, 1)

    def test_next_run_after_a_cancel(self):
        for speed in (TRANSFER_SPEED, 57600):
            with self.subTest(speed=speed), \
                    kelenv.Device({"role": "xmodem", "wire": True, "repeat": True}) as device:
                self.interrupt_during_transfer(device, speed)
                run = run_kelcli("--speed", str(speed), device.com, kelenv.windows_path(self.small))
                self.assertEqual(run.returncode, 0, run)
                state = device.state()
                self.assertEqual([r["phase"] for r in state["runs"]], ["cancelled"], state["runs"])
                self.assertEqual(state["phase"], "done")
                self.assertEqual(state["frame"], FRAME.hex())
                self.assertEqual(state["sha256"], sha256(padded(self.image)))


class FakeClock(vdevice.Clock):
    def __init__(self):
        super().__init__()
        self.time = 1000.0

    def now(self):
        return self.time

    def advance(self, seconds):
        self.time += seconds
        self.run_due()


class FakeLine:
    """What a role sees of a device: the line speed, a clock, and what it sends."""

    def __init__(self):
        self.clock = FakeClock()
        self.speed = TRANSFER_SPEED
        self.dead = False
        self.sent = bytearray()

    def send(self, data):
        self.sent += data


def packet(number, payload):
    crc = binascii.crc_hqx(payload, 0)
    return bytes([STX, number, 255 - number]) + payload + bytes([crc >> 8, crc & 0xFF])


class SilenceEndsAnAbandonedTransfer(unittest.TestCase):
    """The device's own rule, with a clock of the test's: no Wine, no pty."""

    def start_run(self, line, role):
        role.on_input(FRAME)
        role.on_flush()           # the sender's reopen at 115200
        line.clock.advance(0.1)   # the device's pause before its start byte
        self.assertEqual(role.state()["phase"], "starting")

    def test_a_packet_cut_short_then_the_next_run(self):
        line = FakeLine()
        role = vdevice_xmodem.XmodemDevice(line, {"role": "xmodem", "repeat": True, "silence_ms": 10000})
        self.start_run(line, role)
        role.on_input(packet(1, bytes(1024))[:500])  # the sender went away here
        line.clock.advance(9.5)
        self.assertEqual(role.state()["phase"], "receiving", "ended before the silence limit")
        line.clock.advance(1.0)
        self.assertEqual(role.state()["phase"], "abandoned")

        image = bytes(range(256)) * 8
        self.start_run(line, role)
        role.on_input(packet(1, image[:1024]) + packet(2, image[1024:]))
        role.on_input(bytes([EOT]))
        state = role.state()
        self.assertEqual([r["phase"] for r in state["runs"]], ["abandoned"])
        self.assertEqual((state["phase"], state["blocks"], state["frame"]), ("done", 2, FRAME.hex()))
        self.assertEqual(state["sha256"], sha256(image))

    def test_a_live_sender_waiting_for_a_reply_is_not_cut_off(self):
        # A sender resends after 5 s without a reply: the device, slow to
        # answer, hears it again well inside the limit.
        line = FakeLine()
        role = vdevice_xmodem.XmodemDevice(line, {"role": "xmodem", "repeat": True})
        self.start_run(line, role)
        role.on_input(packet(1, bytes(1024)))
        for _ in range(4):
            line.clock.advance(5.0)
            role.on_input(packet(1, bytes(1024)))
        self.assertEqual(role.state()["phase"], "receiving")
        self.assertNotIn(CAN, bytes(line.sent))


if __name__ == "__main__":
    unittest.main()
