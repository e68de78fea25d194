"""Driving kel's windows from Python tests: a wrapper around guiprobe.exe
(tests/support/guiprobe.cpp, built into the test tree's bin/), a running copy
of kel.exe under a chosen file name, the registry's serial device list, and
the two shared settings read from the running program's memory, and the
settings kel keeps in the registry.

Texts go to and come from guiprobe as CP949 bytes (Python str here).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import kelenv
import peimage

PROBE = kelenv.exe("guiprobe.exe")
SERIALCOMM_KEY = r"HKLM\Hardware\DeviceMap\SerialComm"
# Where kel keeps the current user's settings: the application's registry
# key, then the application's name (the executable's file name) and section.
SETTINGS_ROOT = r"HKCU\Software\Local AppWizard-Generated Applications"


def settings_key(app="kel"):
    return SETTINGS_ROOT + "\\" + app + r"\Settings"


def reg(*args, check=True):
    """Runs Wine's reg.exe in the test prefix."""
    result = subprocess.run([kelenv.WINE, "reg", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
    if check and result.returncode != 0:
        raise AssertionError("reg %s failed: %s" % (" ".join(args), kelenv.cp949(result.stdout)))
    return result


def clear_settings():
    """Forgets every setting kel has stored, for every name it ran under."""
    reg("delete", SETTINGS_ROOT, "/f", check=False)  # fails only when there is none


def store_raw_setting(name, vtype, data, app="kel"):
    """Stores the bytes `data` as they are as kel's setting `name` of registry
    type `vtype` (1 REG_SZ, 3 REG_BINARY, 4 REG_DWORD...)."""
    probe("regraw", settings_key(app), name, vtype, data.hex())


def import_registry(text):
    """Imports a .reg text (Windows Registry Editor 5 format) into the prefix:
    how values of any type and shape are stored, also ones reg add refuses."""
    handle, path = tempfile.mkstemp(suffix=".reg", prefix="kel-settings-")
    with os.fdopen(handle, "wb") as out:
        out.write(("Windows Registry Editor Version 5.00\r\n\r\n" + text).encode("utf-16"))
    try:
        reg("import", kelenv.windows_path(path))
    finally:
        os.unlink(path)


class ProbeError(AssertionError):
    pass


def _run_probe(args, timeout):
    # Wine's error output goes to a file, not a pipe: a helper process that
    # Wine starts on the way (and that outlives guiprobe) would inherit a
    # pipe and hold it open, and the wait for its end would never end.
    with tempfile.TemporaryFile() as errors:
        result = subprocess.run([kelenv.WINE, PROBE, *[str(a) for a in args]],
                                stdout=subprocess.PIPE, stderr=errors,
                                stdin=subprocess.DEVNULL, timeout=timeout)
        errors.seek(0)
        result.stderr = errors.read()
    return result


def probe(*args, check=True, timeout=60):
    """Runs guiprobe with the arguments; returns its output lines."""
    result = _run_probe(args, timeout)
    # guiprobe says why whenever it fails itself; a failure with no word at
    # all is Wine's, which on a busy machine now and then fails to start a
    # process: that one start is made again.
    if result.returncode != 0 and not result.stdout.strip():
        result = _run_probe(args, timeout)
    lines = [line.rstrip("\r") for line in kelenv.cp949(result.stdout).split("\n") if line.strip("\r")]
    if check and result.returncode != 0:
        raise ProbeError("guiprobe %s: exit %d: %s %s" % (" ".join(map(str, args)), result.returncode, lines,
                                                         result.stderr[-400:]))
    return lines


def _fields(line):
    """'child 0 id=1 class=Button ... text=a b' -> dict (text is the rest)."""
    head, _, text = line.partition(" text=")
    fields = {"text": text}
    for part in head.split(" ")[2:]:
        key, _, value = part.partition("=")
        fields[key] = value
    return fields


def _rect(text):
    return tuple(int(v) for v in text.split(","))


def info(window):
    result = {}
    for line in probe("info", window):
        key, _, value = line.partition(" ")
        result[key] = value
    for key in ("rect", "client"):
        result[key] = _rect(result[key])
    for key in ("style", "exstyle"):
        result[key] = int(result[key], 16)
    for key in ("visible", "enabled", "iconic", "pid"):
        result[key] = int(result[key])
    return result


def children(window, control="-"):
    out = []
    for line in probe("children", window, control):
        f = _fields(line)
        out.append(dict(id=int(f["id"]), wclass=f["class"], style=int(f["style"], 16),
                        exstyle=int(f["exstyle"], 16), visible=f["visible"] == "1",
                        enabled=f["enabled"] == "1", rect=_rect(f["rect"]), text=f["text"]))
    return out


def combo(window, control):
    result = {"items": []}
    for line in probe("combo", window, control):
        key, _, value = line.partition(" ")
        if key == "item":
            _, _, text = value.partition(" ")
            result["items"].append(text)
        elif key in ("count", "selected"):
            result[key] = int(value)
        elif key == "dropped":
            result[key] = _rect(value)
        else:
            result[key] = value
    return result


def text(window, control="-"):
    lines = probe("text", window, control)
    return lines[0] if lines else ""


def dialog_units(face, points, style, rect):
    line = probe("dlu", face, points, "%X" % style, *rect)[0]
    return _rect(line.split(" ", 1)[1])


def wait_until(condition, timeout=10.0, interval=0.1):
    """Polls condition() until it is true; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


class RunningKel:
    """A copy of kel.exe under `name` in a scratch folder, started with the
    working folder `cwd` (default: the scratch folder). With `usb_library`
    a copy of that DLL lies beside it as veltrin_usbloader.dll. `winedebug`
    sets WINEDEBUG for it (Wine's messages: wine_log()).

        with RunningKel("kel.exe") as kel:
            kel.title, kel.pid, kel.port(), kel.speed()
    """

    def __init__(self, name="kel.exe", usb_library=None, cwd=None, wait_window=True, winedebug=None,
                 args=(), keep_settings=False):
        self.folder = tempfile.mkdtemp(prefix="kel-app-")
        self.exe = os.path.join(self.folder, name)
        shutil.copyfile(kelenv.exe("kel.exe"), self.exe)
        if usb_library:
            shutil.copyfile(usb_library, os.path.join(self.folder, "veltrin_usbloader.dll"))
        # The application's name: the file name without its last extension.
        self.title = os.path.splitext(name)[0]
        self.cwd = cwd or self.folder
        self.wait_window = wait_window
        self.env = dict(os.environ, WINEDEBUG=winedebug) if winedebug else None
        self.process = None
        self.hwnd = None
        # The program's arguments, as UTF-8 (Wine hands them on in UTF-16).
        self.args = list(args)
        # Unless a test means them, settings stored by an earlier run must
        # not change what this one shows at start-up.
        self.keep_settings = keep_settings
        image = peimage.PeImage(self.exe)
        self._port_offset = image.symbol_rva("g_strPort")
        self._speed_offset = image.symbol_rva("g_nBaudRate")

    def __enter__(self):
        self._start()
        if self.wait_window:
            state, output = self._wait_for_window()
            if self.hwnd is None and state is not None:
                # Ended before any window of its own. kel has no way out
                # before its dialog; on a busy machine Wine now and then fails
                # to start a process (exit 1, as with guiprobe above): that
                # one start is made again, and said.
                sys.stderr.write("kel.exe ended before its window (exit %s): started again; Wine wrote: %s\n"
                                 % (state, output[-600:] or "nothing"))
                self.log.close()
                self._start()
                state, output = self._wait_for_window()
            if self.hwnd is None:
                self.__exit__(None, None, None)
                raise ProbeError("kel window %r did not appear (process %s): %s"
                                 % (self.title, "running" if state is None else "exit %s" % state, output))
        return self

    def _start(self):
        # Wine's own messages go to a file, for the report when the window
        # does not come. Unless a test asks for other channels, Wine's errors
        # are written there: a start that fails says why.
        self.log = open(os.path.join(self.folder, "wine.log"), "wb")
        if not self.keep_settings:
            clear_settings()
        env = self.env or dict(os.environ, WINEDEBUG="-all,err+all")
        self.process = subprocess.Popen([kelenv.WINE, self.exe, *self.args], cwd=self.cwd, env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)

    def _wait_for_window(self, timeout=30.0):
        """Waits for the window in short steps while the process lives; sets
        self.hwnd. Returns (exit status or None, the end of Wine's log)."""
        deadline = time.monotonic() + timeout
        while True:
            lines = probe("wait", self.title, 2000, check=False)
            if lines and lines[0].startswith("hwnd"):
                self.hwnd = lines[0].split(" ")[1]
                return None, ""
            state = self.process.poll()
            if state is not None or time.monotonic() >= deadline:
                return state, self.wine_log()[-2000:]

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            if self.hwnd:
                probe("close", self.window, check=False)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.log.close()
        # The Wine process may end a moment after the window; the copy can
        # only be removed once nothing holds it.
        for _ in range(50):
            try:
                shutil.rmtree(self.folder)
                break
            except OSError:
                time.sleep(0.1)

    @property
    def window(self):
        """The main dialog, by its handle (titles may repeat across runs)."""
        return "#" + self.hwnd

    def wine_log(self):
        """What Wine wrote for the program so far (see `winedebug`)."""
        with open(self.log.name, "rb") as log:
            return kelenv.cp949(log.read())

    def wait_exit(self, timeout=15):
        """The exit code, or None if the process is still running."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def port(self):
        """g_strPort of the running program."""
        lines = probe("peek", self.window, self._port_offset, "cstring")
        return lines[0] if lines else ""

    def speed(self):
        """g_nBaudRate of the running program."""
        return int(probe("peek", self.window, self._speed_offset, "int32")[0])


class SerialCommRegistry:
    """Sets the registry's serial device list for the duration of a `with`,
    and puts the original back afterwards.

    Wine builds HKLM\\Hardware\\DeviceMap\\SerialComm from its port settings
    when the wineserver starts and leaves it alone afterwards, so values set
    here stay as set while the test's programs run.

    values: None deletes the key; otherwise [(name, type, data)], with type
    REG_SZ, REG_DWORD, REG_MULTI_SZ, REG_BINARY (data: hex text) or
    REG_SZ_RAW (REG_SZ of exactly these characters), written in this order.
    """

    def __init__(self, values):
        self.values = values
        self.saved = None

    _reg = staticmethod(reg)

    def __enter__(self):
        handle, self.saved = tempfile.mkstemp(suffix=".reg", prefix="kel-serialcomm-")
        os.close(handle)
        exported = self._reg("export", SERIALCOMM_KEY, kelenv.windows_path(self.saved), "/y", check=False)
        if exported.returncode != 0:
            os.unlink(self.saved)
            self.saved = None  # there was no key
        self._write(self.values)
        return self

    def __exit__(self, *exc):
        self._write(None)
        if self.saved:
            # The key lives under HKLM\Hardware, which holds only volatile
            # keys: reg.exe cannot create it, guiprobe can.
            probe("regvolatile", SERIALCOMM_KEY)
            self._reg("import", kelenv.windows_path(self.saved))
            os.unlink(self.saved)

    def _write(self, values):
        # A delete that did not take (seen once under Wine: a value of the
        # prefix's own list stayed beside the test's) would put a port in
        # the list that the case does not name: the key is checked to hold
        # exactly the values written, and written again if not.
        for _ in range(3):
            self._write_once(values)
            if self._names_now() == (None if values is None else sorted(name for name, _, _ in values)):
                return
        raise AssertionError("the serial device list would not take the values %r" % (values,))

    def _write_once(self, values):
        self._reg("delete", SERIALCOMM_KEY, "/f", check=False)
        if values is None:
            return
        probe("regvolatile", SERIALCOMM_KEY)
        for name, vtype, data in values:
            if vtype == "REG_SZ_RAW":
                # Text stored exactly as given (UTF-16, no NUL added): the
                # shapes reg.exe cannot write, a line break or a NUL inside.
                probe("regraw", SERIALCOMM_KEY, name, "1", data.encode("utf-16-le").hex())
            else:
                self._reg("add", SERIALCOMM_KEY, "/v", name, "/t", vtype, "/d", data, "/f")

    def _names_now(self):
        """The value names the key holds, sorted; None when there is no key."""
        result = self._reg("query", SERIALCOMM_KEY, check=False)
        if result.returncode != 0:
            return None
        names = []
        for line in kelenv.cp949(result.stdout).splitlines():
            # "    NAME    REG_TYPE    DATA" under the key's own line.
            parts = line.strip().split("    ")
            if line.startswith("    ") and len(parts) >= 2 and parts[1].strip().startswith("REG_"):
                names.append(parts[0].strip())
        return sorted(names)


def scratch_and_device(test):
    """A test's scratch folder and one repeating virtual XMODEM device, the
    only port in the registry's list; all of it undone by the test's
    cleanups. Returns (scratch, device)."""
    scratch = kelenv.TempDir()
    test.addCleanup(scratch.__exit__)
    device = kelenv.Device({"role": "xmodem", "repeat": True})
    test.addCleanup(device.close)
    registry = SerialCommRegistry([("\\Device\\Virtual", "REG_SZ", device.com)])
    registry.__enter__()
    test.addCleanup(registry.__exit__, None, None, None)
    return scratch, device


def usb_test_library():
    """The USB helper's test loader library with all eight exports."""
    return os.path.join(os.path.dirname(kelenv.BIN), "usbloader", "full", "veltrin_usbloader.dll")
