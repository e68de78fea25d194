"""kelcli's cancel against a device that reads at the line's rate ("wire":
the bytes of a packet leave the port's queue only as fast as 115200 bit/s
carries them). A cancel that comes while a packet is still going out must
reach the device after that packet's last byte, where a receiver looks for
CAN: the device then ends its download at once. CAN bytes that land inside
the packet are taken for its data, and the device goes on waiting."""
import signal
import time
import unittest

from kelcli_support import CAN, Run, TRANSFER_SPEED, Wire, image_bytes, kelcli, kelenv, settled_record

# The user's speeds: one where the cancel is also said at 115200 after the
# transfer's own reopen, and the transfer's own.
SPEEDS = (38400, 115200)
# Several cancels each: a cancel lands where it lands, and every one of them
# must reach the device where a packet begins.
CANCELS = 3


def interrupt_mid_packet(device, process, test):
    """Sends kelcli its Ctrl+C a little after the device has taken a packet
    whole, so that the next packet is on its way (89 ms at 115200)."""
    deadline = time.monotonic() + 60
    taken = None
    while time.monotonic() < deadline:
        packets = device.state().get("packets", 0)
        if taken is None and packets >= 3:
            taken = packets
        elif taken is not None and packets > taken:
            break
        time.sleep(0.005)
    test.assertIsNotNone(taken, "the transfer never got going")
    time.sleep(0.02)  # the sender has written the next packet; it is on the wire
    process.send_signal(signal.SIGINT)


class CancelOnTheWire(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.image = self.scratch.file("big.bin", image_bytes(300 * 1024))

    def tearDown(self):
        self.scratch.__exit__()

    def test_a_cancel_during_a_packet_reaches_the_device_where_a_packet_begins(self):
        for speed in SPEEDS:
            for attempt in range(CANCELS):
                with self.subTest(speed=speed, attempt=attempt), \
                        kelenv.Device({"role": "xmodem", "wire": True}) as device:
                    started = time.monotonic()
                    process = kelenv.start(kelcli(), "--speed", str(speed), device.com,
                                           kelenv.windows_path(self.image))
                    interrupt_mid_packet(device, process, self)
                    out, err = process.communicate(timeout=60)
                    run = Run(process.returncode, out, err, time.monotonic() - started)
                    wire = Wire(settled_record(device), speed)
                    state = device.state()
                    self.assertEqual(run.returncode, 1, run)
                    self.assertEqual(run.error_lines[-2], "Ctrl+C로 중단되었습니다.", run)
                    # The device heard the cancel between packets and ended
                    # its download; every packet it took was whole.
                    self.assertEqual(state["phase"], "cancelled", state)
                    self.assertEqual(state["bad"], 0, state)
                    self.assertGreaterEqual(state["cans"], 2, state)
                    at_transfer_speed = [(b, ms) for b, s, ms in wire.sent if s == TRANSFER_SPEED]
                    self.assertIn(bytes([CAN, CAN, CAN]), bytes(b for b, _ in at_transfer_speed))
                    # The device did take the bytes at the line's rate, never
                    # faster (its reads are noted as they happen; it may lag).
                    count = len(at_transfer_speed)
                    taken_ms = at_transfer_speed[-1][1] - at_transfer_speed[0][1]
                    self.assertGreaterEqual(taken_ms, (count - 128) * 10 * 1000.0 / TRANSFER_SPEED, count)


if __name__ == "__main__":
    unittest.main()
