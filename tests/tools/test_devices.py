"""tools/devices.sh: N virtual devices for a station, the port list it prints
taken as it is by kelcli (natively the ptys' paths, under Wine COM ports of
the prefix), and at Ctrl+C every run each device saw, by the file it matched
(SHA-256), or the digest of an image it does not know.

Under Wine the ports are in the prefix's serial device map while the devices
run (kelcli --list and a --watch station see them) and out of it once they
end; the devices take bytes at the line's rate unless --fast is given."""
import hashlib
import os
import queue
import signal
import subprocess
import sys
import threading
import time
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

    def start_devices(self, count, known, *options):
        """devices.sh with COUNT devices; returns the process, the ports it
        printed and its first line (what the devices are)."""
        args = ["bash", os.path.join(kelenv.SOURCE, "tools", "devices.sh")]
        if not kelenv.NATIVE:
            args.append("--wine")
        args += list(options) + ["--image", known, str(count)]
        env = dict(os.environ, KEL_BUILD_DIR=BUILD_ROOT)
        devices = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                   stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(self.stop_after_failure, devices)
        lines = []
        while len(lines) < 2:
            line = devices.stdout.readline()
            self.assertTrue(line, "devices.sh ended early: %s" % "".join(lines))
            lines.append(line)
        return devices, lines[1].strip().split(","), lines[0]

    @staticmethod
    def stop_after_failure(devices):
        """After a failed step: Ctrl+C, so that the devices take their ports
        out of the prefix (links, serial device map) for the tests after
        this one; killed when that does not end them."""
        if devices.poll() is not None:
            return
        devices.send_signal(signal.SIGINT)
        try:
            devices.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            devices.kill()
            devices.communicate()

    def end_devices(self, devices):
        """Ctrl+C, as in a terminal; returns all they said."""
        devices.send_signal(signal.SIGINT)
        said, _ = devices.communicate(timeout=60)
        self.assertEqual(devices.returncode, 0, said)
        return said

    def listed_ports(self):
        listed = kelenv.run(kelenv.exe("kelcli.exe"), "--list")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        return kelenv.cp949(listed.stdout).split()

    def test_the_printed_ports_take_a_station_and_each_run_is_told(self):
        known = image(7, 5000)
        unknown = image(13, 3000)
        known_path = self.scratch.file("known.bin", known)
        unknown_path = self.scratch.file("unknown.bin", unknown)
        devices, ports, _ = self.start_devices(3, known_path)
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

    @unittest.skipIf(kelenv.NATIVE, "the serial device map is Windows'; natively the ports are the ptys")
    def test_the_ports_are_in_the_serial_device_map_while_the_devices_run(self):
        known_path = self.scratch.file("known.bin", image(5, 3000))
        before = self.listed_ports()
        devices, ports, _ = self.start_devices(2, known_path)
        self.assertEqual([port for port in ports if port in before], [], "the ports were listed already")
        self.assertEqual([port for port in ports if port not in self.listed_ports()], [],
                         "kelcli --list does not show the devices' ports")
        # A --watch station of these ports flashes them at once, as ports
        # that are there when it starts; Ctrl+C then ends it.
        kelcli = kelenv.exe("kelcli.exe")
        station = kelenv.start(kelcli, "--watch", ",".join(ports), kelenv.windows_path(known_path))
        self.addCleanup(lambda: station.poll() is None and station.kill())
        lines = queue.Queue()
        reader = threading.Thread(target=lambda: [lines.put(kelenv.cp949(raw).rstrip()) for raw in station.stdout],
                                  daemon=True)
        reader.start()
        passed, seen = set(), []
        deadline = time.monotonic() + 120
        while passed != set(ports) and time.monotonic() < deadline:
            try:
                seen.append(lines.get(timeout=max(0.1, deadline - time.monotonic())))
            except queue.Empty:
                break
            words = seen[-1].split()
            if len(words) >= 2 and words[1] == "PASS":
                passed.add(words[0])
        self.assertEqual(passed, set(ports), "the station did not flash the ports: %r" % seen)
        station.send_signal(signal.SIGINT)
        station.wait(timeout=60)
        reader.join(timeout=30)
        self.assertEqual(station.returncode, 0, kelenv.cp949(station.stderr.read()))

        self.end_devices(devices)
        # Out of the map again, and the map as it was.
        self.assertEqual(self.listed_ports(), before)

    def test_the_devices_take_bytes_at_the_line_s_rate_unless_fast(self):
        size = 60 * 1024
        path = self.scratch.file("image.bin", image(11, size))
        # No faster than 10 bits a byte at 115200, the transfer's speed: each
        # 1 KiB block is 1029 bytes with its header and CRC.
        line_time = (size // 1024) * 1029 * 10 / 115200
        kelcli = kelenv.exe("kelcli.exe")
        for options, paced in (((), True), (("--fast",), False)):
            with self.subTest(options=options):
                devices, ports, what = self.start_devices(1, path, *options)
                self.assertIn("at the line's rate" if paced else "fast", what)
                started = time.monotonic()
                run = kelenv.run(kelcli, ports[0], kelenv.windows_path(path), timeout=300)
                took = time.monotonic() - started
                self.assertEqual(run.returncode, 0, kelenv.cp949(run.stdout + run.stderr))
                if paced:
                    self.assertGreaterEqual(took, line_time, "the image went faster than its line carries it")
                said = self.end_devices(devices)
                self.assertIn("run 1: the whole image of %s (%d bytes)" % (path, size), said)


if __name__ == "__main__":
    unittest.main()
