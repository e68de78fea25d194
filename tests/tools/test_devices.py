"""tools/devices.sh: N virtual devices for a station, the port list it prints
taken as it is by kelcli (natively the ptys' paths, under Wine COM ports of
the prefix), and at Ctrl+C every run each device saw, by the file it matched
(SHA-256), or the digest of an image it does not know."""
import hashlib
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import kelenv  # noqa: E402

BUILD_ROOT = os.environ.get("KEL_BUILD_ROOT", os.path.join(kelenv.SOURCE, "build"))


def image(seed, size):
    data = bytes((i * seed + (i >> 8)) & 0xFF for i in range(size))
    return data[:-1] + b"\x55"   # never ends in the fill byte


class DevicesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)

    def start_devices(self, count, known):
        args = ["bash", os.path.join(kelenv.SOURCE, "tools", "devices.sh")]
        if not kelenv.NATIVE:
            args.append("--wine")
        args += ["--image", known, str(count)]
        env = dict(os.environ, KEL_BUILD_DIR=BUILD_ROOT)
        devices = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                   stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(devices.kill)   # after a failed step; a process that has ended ignores it
        lines = []
        while len(lines) < 2:
            line = devices.stdout.readline()
            self.assertTrue(line, "devices.sh ended early: %s" % "".join(lines))
            lines.append(line)
        return devices, lines[1].strip().split(",")

    def test_the_printed_ports_take_a_station_and_each_run_is_told(self):
        known = image(7, 5000)
        unknown = image(13, 3000)
        known_path = self.scratch.file("known.bin", known)
        unknown_path = self.scratch.file("unknown.bin", unknown)
        devices, ports = self.start_devices(3, known_path)
        self.assertEqual(len(ports), 3, ports)
        if kelenv.NATIVE:
            self.assertTrue(all(port.startswith("/dev/") for port in ports), ports)
        else:
            self.assertTrue(all(port.startswith("COM") for port in ports), ports)

        kelcli = kelenv.exe("kelcli.exe")
        station = kelenv.run(kelcli, ",".join(ports), kelenv.windows_path(known_path), timeout=300)
        self.assertEqual(station.returncode, 0, kelenv.cp949(station.stdout + station.stderr))
        single = kelenv.run(kelcli, ports[0], kelenv.windows_path(unknown_path), timeout=300)
        self.assertEqual(single.returncode, 0, kelenv.cp949(single.stdout + single.stderr))

        devices.send_signal(signal.SIGINT)
        said, _ = devices.communicate(timeout=60)
        told = [line for line in said.splitlines() if line.startswith("devices: ") and " run " in line]
        whole_known = "run 1: the whole image of %s (5000 bytes)" % known_path
        self.assertEqual(told, [
            "devices: %s %s" % (ports[0], whole_known),
            "devices: %s run 2: a whole image of 3 blocks that is none of the known files "
            "(SHA-256 without the fill: %s)" % (ports[0], hashlib.sha256(unknown).hexdigest()),
            "devices: %s %s" % (ports[1], whole_known),
            "devices: %s %s" % (ports[2], whole_known),
        ], said)
        self.assertEqual(devices.returncode, 0, said)


if __name__ == "__main__":
    unittest.main()
