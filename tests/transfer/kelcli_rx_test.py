"""kelcli.exe sends images to lrzsz `rx`, an independent XMODEM receiver, in
CRC and in checksum mode: the file arrives intact, the frame at the chosen
speed, every block at 115200."""
import concurrent.futures
import os
import unittest

from kelcli_support import (CAN, EOT, FAILURE, STATUS, SUCCESS, TRANSFER_SPEED, Packet, Wire,
                            assert_frame_at_user_speed, assert_returned_to_user_speed, image_bytes, kelenv,
                            padded, parse_sender_stream, run_kelcli, settled_record)

# (image size, rx mode, speed of the frame)
CASES = [
    (1, "crc", 9600),
    (1, "checksum", 115200),
    (1024, "crc", 19200),
    (1024, "checksum", 38400),
    (2048, "crc", 57600),
    (2048, "checksum", 9600),
    (2049, "crc", 115200),
    (2049, "checksum", 19200),
    (300 * 1024, "crc", 38400),
    (300 * 1024, "checksum", 57600),
]


def download(size, mode, speed):
    """One kelcli run into rx; what the tests look at afterwards."""
    image = image_bytes(size, seed=size % 251)
    with kelenv.TempDir() as scratch:
        path = scratch.file("image.bin", image)
        received_dir = os.path.join(scratch.path, "rx")
        os.mkdir(received_dir)
        with kelenv.Device({"role": "lrzsz_rx", "dir": received_dir, "name": "got.bin",
                            "mode": mode}) as device:
            run = run_kelcli("--speed", str(speed), device.com, kelenv.windows_path(path))
            wire = Wire(settled_record(device), speed)
            state = device.state()
        received = None
        if os.path.exists(os.path.join(received_dir, "got.bin")):
            with open(os.path.join(received_dir, "got.bin"), "rb") as got:
                received = got.read()
    return image, run, wire, state, received


class ReceivedByLrzszRx(unittest.TestCase):
    def test_images_arrive_intact_in_both_modes(self):
        # A few runs side by side: most of a run is waiting (rx's pause
        # before its last ACK, the sender's drain).
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = [pool.submit(download, *case) for case in CASES]
        for (size, mode, speed), result in zip(CASES, results):
            with self.subTest(size=size, mode=mode, speed=speed):
                self.check_one(size, mode, speed, *result.result())

    def check_one(self, size, mode, speed, image, run, wire, state, received):
        crc = mode == "crc"
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.lines[0], STATUS)
        self.assertEqual(run.lines[-1], SUCCESS)
        self.assertNotIn(FAILURE, run.stdout + run.stderr)
        self.assertEqual(run.percents()[-1], 100)
        self.assertEqual(run.percents(), sorted(run.percents()))
        self.assertEqual(state["rx_exit"], 0)
        self.assertEqual(received, padded(image))

        assert_frame_at_user_speed(self, wire)
        self.assertEqual(wire.speeds(wire.transfer_part), {TRANSFER_SPEED})
        items = parse_sender_stream(wire.transfer, crc)
        packets = [item for item in items if isinstance(item, Packet)]
        blocks = (size + 1023) // 1024
        self.assertEqual([p.number for p in packets], [k % 256 for k in range(1, blocks + 1)],
                         "transfer of %d bytes begins %s; events %r" % (len(wire.transfer), wire.transfer[:8].hex(),
                                                                        wire.events[:12]))
        self.assertTrue(all(p.check_ok for p in packets))
        self.assertTrue(all(len(p.raw) == (1029 if crc else 1028) for p in packets))
        self.assertEqual(b"".join(p.payload for p in packets), padded(image))
        self.assertEqual(items[len(packets):], [EOT])
        self.assertNotIn(CAN, items)
        assert_returned_to_user_speed(self, wire)


if __name__ == "__main__":
    unittest.main()
