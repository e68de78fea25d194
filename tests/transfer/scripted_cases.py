"""A table of device scripts run through kelcli.exe, one virtual device each,
side by side (most of their time is spent waiting out the sender's
time-outs), and the checks every case shares: the result code and reason, a
success only with the whole image and its 0x1A fill on the device, the frame
at the user's speed and the return to it."""
import concurrent.futures
import hashlib
import os
import subprocess
import unittest

from kelcli_support import (CAN, FAILURE, SUCCESS, Packet, Wire, assert_frame_at_user_speed,
                            assert_returned_to_user_speed, image_bytes, kelenv, padded, parse_sender_stream,
                            run_kelcli, settled_record)

SPEED = 38400  # not 115200, so the speed changes show in the record
# A run that does not end within this is taken as one that never ends. Far
# beyond the longest case (ten block sends of 5 s), so load cannot reach it.
RUN_LIMIT_S = 150


def run_case(name, case, folder):
    script, size, _ = case
    image = image_bytes(size, seed=len(name))
    path = os.path.join(folder, name + ".bin")
    with open(path, "wb") as out:
        out.write(image)
    script = dict(script, role="xmodem", output=os.path.join(folder, name + ".got"))
    with kelenv.Device(script) as device:
        try:
            run = run_kelcli("--speed", str(SPEED), device.com, kelenv.windows_path(path), timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            run = None  # the run never ended
        wire = Wire(settled_record(device), SPEED)
        return {"run": run, "state": device.state(), "wire": wire, "image": image}


class ScriptedCases(unittest.TestCase):
    """Subclasses set CASES, name: (device script, image size, expected result
    code), and REASONS, name of a failing case: fragments of what kelcli says
    on the line after the failure of why it failed."""
    CASES = {}
    REASONS = {}

    @classmethod
    def setUpClass(cls):
        cls.scratch = kelenv.TempDir()
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(cls.CASES)) as pool:
            futures = {name: pool.submit(run_case, name, case, cls.scratch.path) for name, case in cls.CASES.items()}
            cls.results = {name: future.result() for name, future in futures.items()}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__()

    def case(self, name):
        result = self.results[name]
        run, wire = result["run"], result["wire"]
        self.assertIsNotNone(run, "kelcli still running after %d s" % RUN_LIMIT_S)
        script, _, expected = self.CASES[name]
        if expected == 0:
            self.assertEqual(run.returncode, 0, run)
            self.assertEqual(run.lines[-1], SUCCESS)
            self.assert_device_has_image(name, result)
        else:
            self.assertEqual(run.returncode, 1, run)
            self.assertEqual(run.error_lines[0], "%s (%d)" % (FAILURE, expected), run)
            self.assertEqual(len(run.error_lines), 2, run)
            for fragment in self.REASONS[name]:
                self.assertIn(fragment, run.error_lines[1], run)
        assert_frame_at_user_speed(self, wire)
        # A device that keeps talking leaves no silent second to see the drain by.
        assert_returned_to_user_speed(self, wire, drained="chatter_after_eot" not in script)
        crc = script.get("mode", "crc") == "crc"
        return result, parse_sender_stream(wire.transfer, crc)

    def assert_device_has_image(self, name, result):
        """A success means the device holds the whole image and its fill."""
        expected = padded(result["image"])
        state = result["state"]
        self.assertEqual(state["phase"], "done")
        self.assertEqual(state["received"], len(expected))
        self.assertEqual(state["sha256"], hashlib.sha256(expected).hexdigest())
        with open(os.path.join(self.scratch.path, name + ".got"), "rb") as got:
            self.assertEqual(got.read(), expected)

    @staticmethod
    def packets(items):
        return [item for item in items if isinstance(item, Packet)]

    def assert_gave_up(self, items):
        self.assertEqual(items[-3:], [CAN, CAN, CAN])
        self.assertEqual(items.count(CAN), 3)
