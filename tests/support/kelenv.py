"""Linux-side helpers for kel's Python tests: run Windows programs in the test
prefix and talk to the virtual serial device server (tools/vdevice.py).

The environment comes from ctest (tests/CMakeLists.txt); run by hand, first
`source <(tools/wine_env.sh env build)` and `tools/wine_env.sh start build`
(the port of the device server then comes from the build's test-env state).

With KEL_NATIVE=1 (tests/posix/CMakeLists.txt) the same tests drive the
native Linux kelcli instead: programs run directly, their text is UTF-8,
paths stay Linux paths, and a device's port is the path of its pty (the
device server links it into a folder of its own instead of a Wine prefix).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

WINE = os.environ.get("WINE", "wine")
BIN = os.environ.get("KEL_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
SOURCE = os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
PREFIX = os.environ.get("WINEPREFIX", "")


def _kept_device_port():
    """The device server's port that tools/wine_env.sh keeps for the build's
    test environment, for a test run by hand without the ctest variables."""
    root = os.environ.get("KEL_BUILD_ROOT", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    try:
        with open(os.path.join(root, "test-env", "vdevice-port")) as kept:
            return kept.read().strip()
    except OSError:
        return "47470"


DEVICE_PORT = int(os.environ.get("KEL_VDEVICE_PORT") or _kept_device_port())
NATIVE = os.environ.get("KEL_NATIVE") == "1"
# The line end of the programs' text files (kelcli's run log).
LINE_END = "\n" if NATIVE else "\r\n"

sys.path.insert(0, os.path.join(SOURCE, "tools"))
import vdevice  # noqa: E402  (the device server's own client call)


def exe(name):
    """Path of a program built into bin/ (kel.exe, kelcli.exe, test helpers);
    natively the same program without ".exe"."""
    if NATIVE and name.endswith(".exe"):
        name = name[:-4]
    return os.path.join(BIN, name)


def _command(program, args):
    return [program, *args] if NATIVE else [WINE, program, *args]


def run(program, *args, timeout=120, **kwargs):
    """Runs a program to its end; stdout/stderr are bytes (CP949 text, or
    UTF-8 natively: see cp949)."""
    return subprocess.run(_command(program, args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=timeout, **kwargs)


def start(program, *args, **kwargs):
    """Starts a program and returns its Popen."""
    return subprocess.Popen(_command(program, args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, **kwargs)


def cp949(data):
    """A program's text: CP949 from a Windows program, UTF-8 natively."""
    return data.decode("utf-8" if NATIVE else "cp949", errors="replace")


def windows_path(linux_path):
    """The Windows name of a Linux file, through Wine's Z: drive (natively
    the absolute Linux path)."""
    if NATIVE:
        return os.path.abspath(linux_path)
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


def _request(line):
    return vdevice.request(DEVICE_PORT, line)


class Event:
    def __init__(self, line):
        ms, kind, speed, hexdata = line.split(" ")
        self.ms = float(ms)
        self.kind = kind
        self.speed = int(speed)
        self.data = b"" if hexdata == "-" else bytes.fromhex(hexdata)

    def __repr__(self):
        return "Event(%.1f %s %d %s)" % (self.ms, self.kind, self.speed, self.data[:16].hex())


class Device:
    """A virtual device on a COM port of the test prefix; use with `with`.
    `com` is what the program under test is given as its port: the COM name,
    or natively the path of the device's link to its pty."""

    def __init__(self, script):
        import json
        reply = _request("OPEN " + json.dumps(script))
        if not reply or not reply[0].startswith("OK "):
            raise RuntimeError("device server: %s" % reply)
        self.name = reply[0][3:]
        self.com = os.path.join(PREFIX, "dosdevices", self.name.lower()) if NATIVE else self.name

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def record(self):
        reply = _request("RECORD " + self.name)
        return [Event(line) for line in reply[1:]]

    def settled_record(self, quiet=0.15, timeout=5.0):
        """The record once nothing has been added for `quiet` seconds: bytes
        that a program wrote just before it ended may still be on their way
        through the pty when the program's exit is seen."""
        deadline = time.monotonic() + timeout
        events = self.record()
        while time.monotonic() < deadline:
            time.sleep(quiet)
            again = self.record()
            if len(again) == len(events):
                return again
            events = again
        return events

    def bytes(self, kind, speed=None):
        return b"".join(e.data for e in self.record() if e.kind == kind and (speed is None or e.speed == speed))

    def state(self):
        import json
        reply = _request("STATE " + self.name)
        return json.loads(reply[0][3:]) if reply and reply[0].startswith("OK ") else {}

    def hangup(self):
        _request("HANGUP " + self.name)

    def close(self):
        _request("CLOSE " + self.name)


class TempDir:
    """A scratch folder that Windows programs can reach through Z:."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kel-test-")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def file(self, name, content):
        full = os.path.join(self.path, name)
        with open(full, "wb") as out:
            out.write(content)
        return full


class DevicesCase(unittest.TestCase):
    """A test case with a scratch folder and virtual devices of its own, each
    closed when the test ends."""

    def setUp(self):
        self.scratch = TempDir()
        self.addCleanup(self.scratch.__exit__)

    def path(self, name):
        return os.path.join(self.scratch.path, name)

    def devices(self, count, script=None):
        devices = [Device(script or {"role": "xmodem"}) for _ in range(count)]
        for device in devices:
            self.addCleanup(device.close)
        return devices
