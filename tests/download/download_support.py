"""Shared pieces of the download tests: kel.exe driven through its real
dialog (guiprobe), the outcome boxes read from the screen, the virtual
device's record, Wine's trace of kel's port writes, the test USB loader's
call log, and which processes hold a device's line open.

The texts are CP949 in the program; here they are Python str.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "transfer"))
import guiwin  # noqa: E402
import kelenv  # noqa: E402
import kelcli_support  # noqa: E402

# What the line carries, as the kelcli tests know it.
CAN, EOT, FRAME, TRANSFER_SPEED = (kelcli_support.CAN, kelcli_support.EOT, kelcli_support.FRAME,
                                   kelcli_support.TRANSFER_SPEED)
image_bytes, padded = kelcli_support.image_bytes, kelcli_support.padded

STATUS = "다운로드"
# What the status line says after STATUS, as the run goes on: the wait for
# the start byte, a block, the EOT, the device's having taken the image, the
# USB library's percentage.
RUN_STEP_STARTS = ("장치의 시작 신호", "블록 ", "전송 끝(EOT)", "장치가 이미지를 모두 받았습니다",
                   "USB 로더 라이브러리가 알린 진행")


def shows_run_status(text):
    """Whether the progress dialog's status line shows a run's own text."""
    return text == STATUS or text.startswith(RUN_STEP_STARTS)

SUCCESS = "다운로드 성공!"
FAILURE = "다운로드 실패!"
FILE_NOT_FOUND = "'파일'을 찾을 수 없습니다."
USB_NOT_SUPPORTED = "'USB'를 지원하지 않습니다."
PORT_NOT_OPENED = "'포트'를 열 수 없습니다."

PROGRESS_CAPTION = "Please Wait.."
# Controls of the main dialog and of the progress dialog.
FILE_BOX, PORT_BOX, SPEED_BOX, BROWSE, START = 1000, 1001, 1002, 1003, 1
PORT_EDIT = "1001/1001"
PROGRESS_STATUS, PROGRESS_BAR, PROGRESS_CANCEL = 1026, 1018, 2
PBM_GETPOS = 0x0408
EM_SETSEL = 0x00B1
# Wine's message box: the icon is a static of this id, the text 0xFFFF.
BOX_ICON_ID = 1088

# Wine's trace of the file functions, with time stamps: kel writes no file,
# so every WriteFile in it is a write to the serial port.
TRACE = "-all,+file,+timestamp"

BUILD_ROOT = os.environ.get("KEL_BUILD_ROOT", os.path.dirname(kelenv.BIN))


# --- kel's windows --------------------------------------------------------------


def start_kel(name, usb_library=None, usb_script=None, trace=False):
    """A RunningKel (not yet entered) under the file name `name`. With
    usb_script the test loader library beside it is scripted (and logs to
    the path in the script)."""
    kel = guiwin.RunningKel(name, usb_library=usb_library, winedebug=TRACE if trace else None)
    if usb_script is not None:
        kel.env = dict(kel.env or os.environ, KEL_TEST_USBLOADER=usb_script)
    return kel


def set_port_text(kel, text):
    """Replaces the port box's text by typing, as a user would."""
    guiwin.probe("post", kel.window, PORT_EDIT, EM_SETSEL, 0, -1)
    guiwin.probe("type", kel.window, PORT_EDIT, text if text else "\b")
    if not guiwin.wait_until(lambda: kel.port() == text):
        raise AssertionError("port stayed %r, not %r" % (kel.port(), text))


def choose_port_from_list(kel, name):
    """Moves through the port list with the arrow key until `name` is chosen."""
    items = guiwin.combo(kel.window, PORT_BOX)["items"]
    guiwin.probe("key", kel.window, PORT_EDIT, "HOME")
    for _ in range(items.index(name)):
        guiwin.probe("key", kel.window, PORT_EDIT, "DOWN")
    if not guiwin.wait_until(lambda: kel.port() == name):
        raise AssertionError("port %r, not %r" % (kel.port(), name))


def choose_speed(kel, speed):
    items = guiwin.combo(kel.window, SPEED_BOX)["items"]
    guiwin.probe("key", kel.window, SPEED_BOX, "HOME")
    for _ in range(items.index(str(speed))):
        guiwin.probe("key", kel.window, SPEED_BOX, "DOWN")
    if not guiwin.wait_until(lambda: kel.speed() == speed):
        raise AssertionError("speed %d, not %d" % (kel.speed(), speed))


def type_file(kel, path):
    """Types a path (ASCII) into the file box in place of its text."""
    guiwin.probe("post", kel.window, FILE_BOX, EM_SETSEL, 0, -1)
    guiwin.probe("type", kel.window, FILE_BOX, path if path else "\b")
    if not guiwin.wait_until(lambda: guiwin.text(kel.window, FILE_BOX) == path):
        raise AssertionError("file box %r, not %r" % (guiwin.text(kel.window, FILE_BOX), path))


def press_start(kel):
    guiwin.probe("click", kel.window, START)


def progress_dialog(kel, timeout_ms=10000):
    """The progress dialog over kel's main dialog, as '#HWND'; None if it
    does not come."""
    lines = guiwin.probe("wait", "owned:" + kel.window, timeout_ms, check=False)
    if not lines or not lines[0].startswith("hwnd"):
        return None
    window = "#" + lines[0].split(" ")[1]
    return window if guiwin.info(window)["text"] == PROGRESS_CAPTION else None


def bar_position(dialog):
    return int(guiwin.probe("send", dialog, PROGRESS_BAR, PBM_GETPOS, 0, 0)[0].split(" ")[1])


def is_shown(window):
    lines = guiwin.probe("info", window, check=False)
    return "visible 1" in lines


class MessageBox:
    """A message box read from the screen: caption, text, owner, buttons and
    the colour of its icon."""

    def __init__(self, lines):
        fields = {}
        self.buttons = []
        for line in lines:
            key, _, value = line.partition(" ")
            if key == "button":
                self.buttons.append(value)
            else:
                fields[key] = value
        self.window = "#" + fields["hwnd"]
        self.caption = fields["caption"]
        self.text = fields["text"]
        self.owner = int(fields["owner"], 16)
        self.icon = icon_colour(self.window)

    @property
    def first_line(self):
        """The text up to its first line break. guiprobe gives a break as the
        two characters "\\n" (and a path's own "\\n" as it is: only the
        first one separates)."""
        return self.text.split("\\n", 1)[0]

    def close(self):
        """Presses its one button (IDOK) and waits until it has gone."""
        guiwin.probe("click", self.window, 1)
        guiwin.probe("gone", self.window, 10000)

    def __repr__(self):
        return "MessageBox(%r, %r, owner=%x, icon=%s)" % (self.caption, self.text, self.owner, self.icon)


def message_box(caption, timeout_ms=20000):
    """The message box with this caption once it is there; None if none comes."""
    lines = guiwin.probe("msgbox", caption, timeout_ms, check=False)
    if not lines or not lines[0].startswith("hwnd"):
        return None
    return MessageBox(lines)


# --- the screen -----------------------------------------------------------------


def grab(rect, path):
    """The screen inside rect (left, top, right, bottom) saved as a PNG."""
    left, top, right, bottom = rect
    geometry = "%dx%d+%d+%d" % (right - left, bottom - top, left, top)
    subprocess.run(["import", "-display", os.environ.get("DISPLAY", ":0"), "-window", "root",
                    "-crop", geometry, "+repage", path], check=True, timeout=60)


def pixels(path):
    """Rows of (r, g, b) of a picture."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                         check=True, timeout=60).stdout
    fields = ppm.split(maxsplit=4)
    width, height, data = int(fields[1]), int(fields[2]), fields[4]
    return [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


def icon_colour(box):
    """'red' (the error icon), 'amber' (the exclamation icon) or 'none', from
    the pixels of the box's icon as drawn on the screen."""
    icon = next((c for c in guiwin.children(box) if c["id"] == BOX_ICON_ID), None)
    if icon is None or not icon["visible"]:
        return "none"
    window = guiwin.info(box)
    left, top, right, bottom = window["rect"]
    # The client area lies inside the frame, below the caption.
    frame = ((right - left) - window["client"][2]) // 2
    client_top = bottom - frame - window["client"][3]
    l, t, r, b = icon["rect"]
    time.sleep(0.2)  # the box has been drawn
    with tempfile.NamedTemporaryFile(suffix=".png") as shot:
        grab((left + frame + l, client_top + t, left + frame + r, client_top + b), shot.name)
        rows = pixels(shot.name)
    red = sum(1 for row in rows for p in row if p[0] > 170 and p[1] < 90 and p[2] < 90)
    amber = sum(1 for row in rows for p in row if p[0] > 200 and 110 < p[1] < 220 and p[2] < 90)
    if red > 40 and red > 4 * amber:
        return "red"
    if amber > 40 and amber > 4 * red:
        return "amber"
    return "none"


# --- the line -------------------------------------------------------------------


def line_holders(com):
    """The processes (pid, name) other than the device server that hold the
    device's line (the pty behind the COM port) open: while a Windows program
    has the port open, that program and the wineserver do."""
    target = os.path.realpath(os.path.join(kelenv.PREFIX, "dosdevices", com.lower()))
    server = None
    try:
        with open(os.path.join(BUILD_ROOT, "test-env", "vdevice.pid")) as pid_file:
            server = int(pid_file.read().strip())
    except (OSError, ValueError):
        pass
    holders = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == server or int(pid) == os.getpid():
            continue
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
        except OSError:
            continue  # gone, or not ours
        for fd in fds:
            try:
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) == target:
                    with open("/proc/%s/comm" % pid) as comm:
                        holders.append((int(pid), comm.read().strip()))
                    break
            except OSError:
                continue
    return holders


def settled_record(device, quiet=0.3, timeout=5.0):
    return device.settled_record(quiet, timeout)



# --- Wine's trace of the port -----------------------------------------------------

TRACE_LINE = re.compile(r"^(?P<time>\d+\.\d+):(?P<thread>[0-9a-f]+):\w+:(?P<channel>\w+):(?P<call>\w+)(?P<rest>.*)$")


class PortTrace:
    """kel's port writes and opens from Wine's trace (TRACE). Each entry:
    (line number, thread, what): what is ('open', port name) or ('write',
    byte count). Threads are Wine's thread ids (hex text)."""

    def __init__(self, log_text):
        self.lines = []
        self.entries = []
        # Only writes to a port count: kel also writes its bench record. A
        # handle is a port's from the CreateFileW of a COM name that returned
        # it until another CreateFileW returns the same number.
        opening = {}  # thread -> whether its CreateFileW under way opens a port
        port_handles = set()
        for number, line in enumerate(log_text.splitlines()):
            match = TRACE_LINE.match(line)
            if not match:
                continue
            thread = match.group("thread")
            self.lines.append((number, thread))
            call, rest = match.group("call"), match.group("rest").split()
            if call == "CreateFileW" and rest and rest[0] == "returning":
                handle = rest[1] if len(rest) > 1 else ""
                (port_handles.add if opening.pop(thread, False) else port_handles.discard)(handle)
            elif call == "CreateFileW" and rest:
                is_port = rest[0].upper().startswith('L"\\\\\\\\.\\\\COM')
                opening[thread] = is_port
                if is_port:
                    self.entries.append((number, thread, ("open", rest[0][9:-1])))
            elif call == "WriteFile" and len(rest) >= 3 and rest[2].isdigit() and rest[0] in port_handles:
                self.entries.append((number, thread, ("write", int(rest[2]))))

    def writes(self):
        return [(n, t, what[1]) for n, t, what in self.entries if what[0] == "write"]

    def opens(self):
        return [(n, t, what[1]) for n, t, what in self.entries if what[0] == "open"]

    def user_interface_thread(self):
        """The thread that opened the port first: the start command's."""
        opens = self.opens()
        if not opens:
            raise AssertionError("no port opened in the trace")
        return opens[0][1]

    def last_line_of(self, thread):
        """Number of the thread's last trace line (-1: none)."""
        return max((n for n, t in self.lines if t == thread), default=-1)


def port_runs(trace):
    """The port writes split into runs: a run begins with the 47-byte frame,
    written by its worker thread. Returns [(worker thread, [(line, thread,
    count), ...])]."""
    runs = []
    for entry in trace.writes():
        if entry[2] == len(FRAME):
            runs.append((entry[1], []))
        if runs:
            runs[-1][1].append(entry)
    return runs


# --- the test USB loader ------------------------------------------------------------


def usb_script(log, **settings):
    """KEL_TEST_USBLOADER text: log to `log` (a Linux path) and the settings."""
    parts = ["log=%s" % kelenv.windows_path(log)] + ["%s=%s" % item for item in settings.items()]
    return ";".join(parts)


def usb_calls(log):
    """The test loader's log: [(kind 'E'/'L', microseconds, thread, name)]."""
    if not os.path.exists(log):
        return []
    calls = []
    with open(log, "rb") as text:
        for line in text.read().decode("ascii").splitlines():
            fields = line.split()
            calls.append((fields[0], int(fields[1]), fields[2], fields[3]))
    return calls


def usb_runs(calls):
    """The log split into runs, each beginning at its Create."""
    runs = []
    for call in calls:
        if call[0] == "E" and call[3] == "Create":
            runs.append([])
        if runs:
            runs[-1].append(call)
    return runs
