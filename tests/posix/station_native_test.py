"""The production station on the native Linux kelcli, against the virtual
devices: the shared cases of tests/cli/test_station.py (several ports with
failing units among them, one record shared by two stations appending at
once, a second Ctrl+C), and automatic mode the Linux way: a listed port
appears when its device path does (as a /dev/serial/by-id name does when its
adapter is plugged in), here a link to a virtual device's pty that the test
makes and removes."""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "cli"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from kelcli_support import (CAN, TRANSFER_SPEED, Wire, assert_frame_at_user_speed,  # noqa: E402
                            assert_returned_to_user_speed, image_bytes, kelenv, settled_record)
from test_station import (SPEED, SecondInterrupt, SeveralPorts, SharedRecord, Station,  # noqa: E402,F401
                          assert_single_download, read_record)


class AutomaticModeOnLinux(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)

    def port(self, name):
        return os.path.join(self.scratch.path, name)

    def plug(self, port, script):
        device = kelenv.Device(script)
        self.addCleanup(device.close)
        os.symlink(device.com, port)
        return device

    def unplug(self, port, device):
        os.unlink(port)
        device.close()

    def test_listed_ports_as_they_appear_then_ctrl_c_lets_the_unit_under_way_finish(self):
        image = image_bytes(5000, seed=6)
        image_path = self.scratch.file("image.bin", image)
        record_path = os.path.join(self.scratch.path, "auto.csv")
        ports = [self.port(name) for name in ("stays", "second", "third", "slow")]
        station = Station("--watch", "--speed", str(SPEED), "--record", record_path, ",".join(ports), image_path)
        self.addCleanup(lambda: station.process.poll() is None and station.process.kill())
        self.assertIsNotNone(station.wait_for(lambda line: "자동 모드" in line, timeout=60), station.seen)

        # Three devices one after another; the first stays plugged in.
        stays = self.plug(ports[0], {"role": "xmodem", "repeat": True})
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(ports[0] + " PASS"), timeout=90),
                             station.seen)
        second = self.plug(ports[1], {"role": "xmodem", "repeat": True})
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(ports[1] + " PASS"), timeout=90),
                             station.seen)
        self.unplug(ports[1], second)
        third = self.plug(ports[2], {"role": "xmodem", "repeat": True})
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(ports[2] + " PASS"), timeout=90),
                             station.seen)
        for device in (stays, third):
            assert_single_download(self, device, image)
            self.assertEqual(device.state()["runs"], [], "%s flashed more than once" % device.com)

        # A fourth that takes 3 s to acknowledge each block: Ctrl+C once it
        # has taken the first, with four blocks (12 s) still to go.
        slow = self.plug(ports[3], {"role": "xmodem", "ack_delay_ms": 3000})
        self.assertIsNotNone(station.wait_for(lambda line: line.startswith(ports[3] + "  20%"), timeout=90),
                             station.seen)
        station.process.send_signal(signal.SIGINT)
        status, lines, errors = station.finish(timeout=60)
        self.assertEqual(status, 1, (lines, errors))
        # The interrupted unit's closing steps, as kelcli's own Ctrl+C does
        # them: three CAN at 115200, then the closing bytes at the user's speed.
        wire = Wire(settled_record(slow), SPEED)
        assert_frame_at_user_speed(self, wire)
        assert_returned_to_user_speed(self, wire, drained=False)
        self.assertIn(bytes([CAN] * 3), bytes(b for b, speed, _ in wire.transfer_part if speed == TRANSFER_SPEED))
        self.assertLess(slow.state()["blocks"], 5, "the unit was not under way at the interrupt")
        # The totals come last, with the interrupted unit stopped, not failed.
        summary_at = next(i for i, line in enumerate(lines) if line.startswith("요약"))
        self.assertIn("통과 3", lines[summary_at])
        self.assertIn("실패 0", lines[summary_at])
        self.assertIn("중단 1", lines[summary_at])
        self.assertEqual([line.split()[0] for line in lines[summary_at + 1:]], [ports[3]])

        _, rows = read_record(record_path)
        self.assertEqual(sorted(row[2] for row in rows[1:]), sorted(ports))
        self.assertEqual({row[2]: row[8] for row in rows[1:]}[ports[3]], "STOPPED")


if __name__ == "__main__":
    unittest.main()
