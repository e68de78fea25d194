"""COM ports in a Wine prefix's serial device map for as long as they exist.

The map (HKLM\\Hardware\\DeviceMap\\SerialComm) is the list of serial ports
that kel's port box, kelcli --list and a kelcli --watch station read: a port
linked into dosdevices but missing from it is there for a program that opens
it by name, and nowhere else.

The key is volatile: it lives only as long as the prefix's wineserver, which
Wine fills with its own ports when it starts. So that the values stay while
the ports do, a small Wine process (cmd.exe waiting for a line on its input)
holds the server up until the ports go; the values are then taken out again,
and the programs showing the list (kel's window) are told as a USB serial
adapter's arrival and removal tell them, when tools/port.sh's probe is built.

Used with the environment of tools/wine_env.sh env (WINE, WINEPREFIX).
"""
import os
import subprocess
import tempfile

KEY = r"HKEY_LOCAL_MACHINE\Hardware\DeviceMap\SerialComm"
# How a value of ours is named: \Device\ and the port, like the system's own
# (\Device\Serial0), and never one of them.
VALUE_PREFIX = "\\Device\\kelVirtual"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class SerialDeviceMap:
    """The COM names `coms` in the map from __enter__ to __exit__."""

    def __init__(self, coms, probe=None, say=print):
        self.wine = os.environ["WINE"]
        self.coms = [com.upper() for com in coms]
        self.probe = probe if probe and os.path.isfile(probe) else None
        self.say = say
        self.keeper = None

    def __enter__(self):
        # Input a pipe that only __exit__ closes; a session of its own, so the
        # terminal's Ctrl+C meant for the devices does not end it first.
        self.keeper = subprocess.Popen([self.wine, "cmd.exe", "/c", "set /p unused="], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        try:
            self._change(present=True)
        except BaseException:
            self._let_server_go()
            raise
        self._notify("arrival")
        return self

    def __exit__(self, *exc):
        try:
            self._change(present=False)
            self._notify("removal")
        finally:
            self._let_server_go()

    def _let_server_go(self):
        self.keeper.stdin.close()
        try:
            self.keeper.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.keeper.kill()   # a Wine process that will not read its input's end
            self.keeper.wait()

    def _change(self, present):
        """Adds (or deletes) every value in one import, then reads the key
        back: a change that did not take is made again, twice at most."""
        lines = ["REGEDIT4", "", "[%s]" % KEY]
        for com in self.coms:
            data = '"%s"' % com if present else "-"
            lines.append('"%s"=%s' % ((VALUE_PREFIX + com).replace("\\", "\\\\"), data))
        handle, path = tempfile.mkstemp(suffix=".reg", prefix="kel-devices-")
        try:
            with os.fdopen(handle, "w", encoding="ascii", newline="\r\n") as f:
                f.write("\n".join(lines) + "\n")
            for _ in range(3):
                # reg's own status is not read: the key read back is the answer.
                subprocess.run([self.wine, "reg", "import", windows_path(path)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                listed = self.listed()
                if all((com in listed) == present for com in self.coms):
                    return
        finally:
            os.unlink(path)
        raise SystemExit("devices: the serial device map of %s would not %s %s"
                         % (os.environ.get("WINEPREFIX"), "take" if present else "let go of", ",".join(self.coms)))

    def listed(self):
        """The ports of our values in the map now."""
        result = subprocess.run([self.wine, "reg", "query", KEY], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        ports = set()
        for line in result.stdout.decode("cp949", "replace").splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0].startswith(VALUE_PREFIX) and parts[1] == "REG_SZ":
                ports.add(parts[2].upper())
        return ports

    def _notify(self, event):
        """kel's window, when one is open, hears of each port as of an
        adapter plugged in or pulled (its list is read again); without the
        probe or the window, nobody is listening."""
        if self.probe is None:
            return
        found = subprocess.run([self.wine, self.probe, "wait", "kel", "100"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        if found.returncode != 0:
            return
        for com in self.coms:
            subprocess.run([self.wine, self.probe, "devicechange", "kel", event, com],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.say("devices: kel's port list was told of the %s of %s" % (event, ",".join(self.coms)))
