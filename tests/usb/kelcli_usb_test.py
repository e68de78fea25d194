"""kelcli.exe USB FILE against the test loader library: the library is found
beside the program by its bare name, driven in order, and the run ends with
the texts and exit codes of a serial run. Each case runs a copy of kelcli.exe
in a scratch folder of its own, with the library variant the case needs
beside it (or none)."""
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")),
                                "tests", "support"))
import kelenv  # noqa: E402

SUCCESS = "다운로드 성공!"
FAILURE = "다운로드 실패!"
STATUS = "다운로드"
PORT_NOT_OPENED = "'포트'를 열 수 없습니다."
USB_NOT_SUPPORTED = "'USB'를 지원하지 않습니다."
FILE_NOT_FOUND = "'파일'을 찾을 수 없습니다."

LIBRARY = "veltrin_usbloader.dll"


def library_variant(variant):
    return os.path.join(kelenv.BIN, "..", "usbloader", variant, LIBRARY)


class Run:
    def __init__(self, result, calls):
        self.returncode = result.returncode
        self.lines = [l.strip() for l in kelenv.cp949(result.stdout).splitlines() if l.strip()]
        self.errors = [l.strip() for l in kelenv.cp949(result.stderr).splitlines() if l.strip()]
        self.calls = calls

    def entries(self):
        return [c["name"] for c in self.calls if c["kind"] == "E"]

    def percents(self):
        return [int(l[:-1]) for l in self.lines if l.endswith("%")]

    def __repr__(self):
        return "Run(rc=%s, out=%r, err=%r, calls=%r)" % (self.returncode, self.lines, self.errors, self.entries())


def read_calls(path):
    calls = []
    if not os.path.exists(path):
        return calls
    with open(path, "rb") as log:
        for line in log.read().decode("ascii").splitlines():
            fields = line.split()
            calls.append({"kind": fields[0], "us": int(fields[1]), "thread": fields[2], "name": fields[3],
                          "instance": fields[4], "details": fields[5:]})
    return calls


def prepare_usb(scratch, variant="full", script="", image=None):
    """A folder holding a copy of kelcli.exe, unless variant is None the test
    library's variant beside it, and an image. Returns (program, image, log,
    environment, folder)."""
    folder = os.path.join(scratch.path, "run%d" % len(os.listdir(scratch.path)))
    os.makedirs(folder)
    program = os.path.join(folder, "kelcli.exe")
    shutil.copy(kelenv.exe("kelcli.exe"), program)
    if variant is not None:
        shutil.copy(library_variant(variant), os.path.join(folder, LIBRARY))
    if image is None:
        image = os.path.join(folder, "image.bin")
        with open(image, "wb") as out:
            out.write(b"\x5a" * 4096)
    log = os.path.join(folder, "calls.log")
    env = dict(os.environ, KEL_TEST_USBLOADER="log=%s;%s" % (kelenv.windows_path(log), script))
    return program, image, log, env, folder


def run_usb(scratch, variant="full", script="", port="USB", image=None):
    """kelcli PORT IMAGE from a folder holding a copy of kelcli.exe and, unless
    variant is None, the test library's variant beside it."""
    program, image, log, env, folder = prepare_usb(scratch, variant, script, image)
    result = kelenv.run(program, port, kelenv.windows_path(image), env=env, cwd=folder, timeout=60)
    return Run(result, read_calls(log))


def wait_for_call(log, kind, name, timeout=30):
    """Waits until the log holds the call's entry ('E') or return ('L')."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if any(c["kind"] == kind and c["name"] == name for c in read_calls(log)):
            return True
        time.sleep(0.05)
    return False


def finish(process, timeout):
    """The process's output once it has ended; a process still running after
    `timeout` seconds is killed and reported as hanging."""
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        stop(process)
        raise AssertionError("kelcli still running %d s later" % timeout)
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def stop(process):
    """Ends a kelcli that is still running, from outside."""
    if process.poll() is None:
        process.kill()
    try:
        process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        pass  # its pipes may outlive it a moment; nothing more to read


def first_line(stream, timeout):
    """The stream's first line, or b"" when none comes within `timeout` s."""
    lines = []
    reader = threading.Thread(target=lambda: lines.append(stream.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    return lines[0] if lines else b""


def answers_in_order(test, calls):
    """Every entry is followed by its own return, on the same thread: no two
    calls overlap and none was cut short."""
    for entry, returned in zip(calls[0::2], calls[1::2]):
        test.assertEqual((entry["kind"], returned["kind"]), ("E", "L"), calls)
        test.assertEqual((returned["name"], returned["thread"]), (entry["name"], entry["thread"]), calls)
    test.assertEqual(len(calls) % 2, 0, calls)


def loop(polls):
    return ["Create", "Start"] + ["GetProgress", "GetResult"] * polls + ["Stop", "Destroy"]


class KelcliUsb(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()

    def tearDown(self):
        self.scratch.__exit__()

    def test_outcomes(self):
        # script: (exit code, stdout tail or stderr line, polls, percentages)
        cases = {
            "polls=3;total=300;result=1": (0, SUCCESS, 3, [33, 66, 100]),
            "start=1": (0, SUCCESS, 0, []),
            "start=3": (1, PORT_NOT_OPENED + " (3)", 0, []),
            "start=9": (1, FAILURE + " (9)", 0, []),
            "polls=2;total=10;result=3": (1, PORT_NOT_OPENED + " (3)", 2, [50, 100]),
            "polls=1;total=10;result=2": (1, FAILURE + " (2)", 1, [100]),
            "polls=2;total=0;step=5;result=1": (0, SUCCESS, 2, []),
        }
        for script, (code, text, polls, percents) in cases.items():
            with self.subTest(script=script):
                run = run_usb(self.scratch, script=script)
                self.assertEqual(run.returncode, code, run)
                self.assertEqual(run.lines[0], STATUS, run)
                if code == 0:
                    self.assertEqual(run.lines[-1], SUCCESS, run)
                    self.assertEqual(run.errors, [], run)
                else:
                    # The outcome, then why in words, naming the library's result.
                    self.assertEqual(run.errors[0], text, run)
                    self.assertEqual(len(run.errors), 2, run)
                    result = text[text.rindex("(") + 1:-1]
                    self.assertIn("USB 로더 라이브러리", run.errors[1], run)
                    self.assertIn("(결과 %s)" % result, run.errors[1], run)
                self.assertEqual(run.entries(), loop(polls), run)
                self.assertEqual(run.percents(), percents, run)
                # Create and Destroy on the main thread, the rest on the worker's.
                threads = {c["name"]: c["thread"] for c in run.calls}
                self.assertEqual(threads["Create"], threads["Destroy"])
                self.assertNotEqual(threads["Start"], threads["Create"])
                self.assertEqual(threads["Stop"], threads["Start"])

    def test_json_shows_the_library_s_progress_at_each_tenth(self):
        # (script, the percentages the progress objects carry, the end's result)
        cases = [
            ("polls=3;total=300;result=1", [33, 66, 100], 1),
            # Twenty polls of 5 %: one object per tenth, not per poll.
            ("polls=20;total=100;result=1", [5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100], 1),
            ("polls=2;total=10;result=3", [50, 100], 3),
        ]
        for script, percents, library_result in cases:
            with self.subTest(script=script):
                program, image, log, env, folder = prepare_usb(self.scratch, script=script)
                result = kelenv.run(program, "--json", "USB", kelenv.windows_path(image), env=env, cwd=folder,
                                    timeout=60)
                objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
                self.assertEqual([o["event"] for o in objects], ["start"] + ["progress"] * len(percents) + ["end"],
                                 objects)
                progress = objects[1:-1]
                self.assertEqual([o["percent"] for o in progress], percents, objects)
                for o in progress:
                    self.assertEqual(list(o), ["event", "port", "percent", "bytes_acknowledged", "image_size"])
                    self.assertEqual(o["port"], "USB")
                    # The library tells its share done, not the device's bytes.
                    self.assertIsNone(o["bytes_acknowledged"])
                    self.assertIsNone(o["image_size"])
                self.assertEqual(objects[-1]["outcome"], "success" if result.returncode == 0 else "failure")
                # The library's own result, its success (1) included.
                self.assertEqual(objects[-1]["result"], library_result, objects[-1])

    def test_library_absent_or_unusable(self):
        for variant in (None, "no-Start", "no-GetProgress"):
            with self.subTest(variant=variant):
                run = run_usb(self.scratch, variant=variant, script="start=1")
                self.assertEqual(run.returncode, 2, run)
                self.assertEqual(run.errors, [USB_NOT_SUPPORTED], run)
                self.assertEqual(run.lines, [], run)
                self.assertEqual(run.calls, [], run)

    def test_no_instance(self):
        run = run_usb(self.scratch, script="instance=null")
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.errors[0], FAILURE, run)
        self.assertEqual(len(run.errors), 2, run)
        self.assertIn("USBLOADER_Create", run.errors[1], run)
        self.assertEqual(run.entries(), ["Create"], run)

    def test_usb_in_other_case_takes_the_serial_way(self):
        run = run_usb(self.scratch, port="usb", script="start=1")
        self.assertEqual(run.returncode, 2, run)
        self.assertEqual(run.errors[0], PORT_NOT_OPENED, run)
        self.assertEqual(len(run.errors), 2, run)
        self.assertIn("usb", run.errors[1], run)
        self.assertEqual(run.calls, [], run)

    def test_missing_file_is_checked_before_the_library(self):
        run = run_usb(self.scratch, script="start=1", image=os.path.join(self.scratch.path, "nothing.bin"))
        self.assertEqual(run.returncode, 2, run)
        self.assertEqual(run.errors, [FILE_NOT_FOUND, "이 경로에 파일이 없습니다: " +
                                      kelenv.windows_path(os.path.join(self.scratch.path, "nothing.bin"))], run)
        self.assertEqual(run.calls, [], run)

    def test_korean_path_reaches_the_library_in_cp949(self):
        folder = os.path.join(self.scratch.path, "펌웨어")
        os.makedirs(folder)
        image = os.path.join(folder, "이미지 파일.bin")
        with open(image, "wb") as out:
            out.write(b"\x01" * 100)
        run = run_usb(self.scratch, script="start=1", image=image)
        self.assertEqual(run.returncode, 0, run)
        start = next(c for c in run.calls if c["kind"] == "E" and c["name"] == "Start")
        self.assertEqual(bytes.fromhex(start["details"][0]), kelenv.windows_path(image).encode("cp949"))



WAIT_NOTICE = "waiting for the running call"


class KelcliUsbInterrupt(unittest.TestCase):
    """Ctrl+C (a real SIGINT) while the worker is inside a library call that
    holds the library's lock, which Stop takes too."""

    def setUp(self):
        self.scratch = kelenv.TempDir()

    def tearDown(self):
        self.scratch.__exit__()

    def start(self, script):
        program, image, self.log, env, folder = prepare_usb(self.scratch, script=script)
        process = kelenv.start(program, "USB", kelenv.windows_path(image), env=env, cwd=folder)
        self.addCleanup(stop, process)
        self.assertTrue(wait_for_call(self.log, "E", "Start"), "Start was not called")
        return process

    def test_ctrl_c_inside_a_call_waits_for_it_then_closes(self):
        process = self.start("startms=5000;lock=1;polls=1;result=1")
        interrupted = time.monotonic()
        process.send_signal(signal.SIGINT)
        result = finish(process, timeout=30)
        calls = read_calls(self.log)
        errors = kelenv.cp949(result.stderr)
        self.assertEqual(result.returncode, 1, errors)
        # The call was waited for, not cut short: the run ended after it.
        self.assertGreater(time.monotonic() - interrupted, 2)
        self.assertIn(WAIT_NOTICE, errors)
        self.assertNotIn(FAILURE, errors)
        self.assertEqual([c["name"] for c in calls if c["kind"] == "E"], ["Create", "Start", "Stop", "Destroy"])
        answers_in_order(self, calls)
        threads = {c["name"]: c["thread"] for c in calls}
        # The worker stopped the instance itself, after Start had returned.
        self.assertEqual(threads["Stop"], threads["Start"])
        self.assertEqual(threads["Destroy"], threads["Create"])

    def test_second_ctrl_c_ends_kelcli_at_once(self):
        process = self.start("startms=60000;lock=1")
        process.send_signal(signal.SIGINT)
        # The first interrupt waits for the call and says so.
        notice = first_line(process.stderr, timeout=15)
        if WAIT_NOTICE not in kelenv.cp949(notice):
            stop(process)
            self.fail("no notice of the wait: %r" % notice)
        process.send_signal(signal.SIGINT)
        # At once: well before the call would return (60 s).
        result = finish(process, timeout=15)
        self.assertEqual(result.returncode, 1)
        calls = read_calls(self.log)
        # Left inside Start: nothing was called after it, nothing ended it.
        self.assertEqual([(c["kind"], c["name"]) for c in calls][-1], ("E", "Start"))


TIME_RAN_OUT = "제한 시간(--timeout %d초)이 지나 다운로드를 멈췄습니다."


class KelcliUsbTimeLimit(unittest.TestCase):
    """--timeout SECONDS on a USB run: a library that keeps running is
    stopped as Ctrl+C stops it; a call that has not returned one more limit
    later ends kelcli at once."""

    def setUp(self):
        self.scratch = kelenv.TempDir()

    def tearDown(self):
        self.scratch.__exit__()

    def run_limited(self, script, seconds):
        program, image, log, env, folder = prepare_usb(self.scratch, script=script)
        started = time.monotonic()
        result = kelenv.run(program, "--timeout", str(seconds), "USB", kelenv.windows_path(image), env=env,
                            cwd=folder, timeout=120)
        return Run(result, read_calls(log)), time.monotonic() - started

    def test_a_library_that_keeps_running_is_stopped_when_the_time_runs_out(self):
        # A thousand polls of 500 ms would take eight minutes.
        run, seconds = self.run_limited("polls=1000;total=1000", 3)
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.errors, [TIME_RAN_OUT % 3], run)
        self.assertGreaterEqual(seconds, 3)
        entries = run.entries()
        self.assertEqual(entries[:2], ["Create", "Start"], run)
        self.assertEqual(entries[-2:], ["Stop", "Destroy"], run)
        self.assertLess(entries.count("GetResult"), 1000, run)
        answers_in_order(self, run.calls)

    def test_a_call_that_never_returns_ends_kelcli_one_limit_later(self):
        # (library's script, the call it hangs in) with the library's lock
        # held: Stop could never run after it.
        cases = [("progressms=60000;lock=1;polls=5", "GetProgress"),
                 ("resultms=60000;lock=1;polls=5", "GetResult")]
        # The limit leaves kelcli time to get into the call first, on a
        # loaded machine too (Wine may take a few seconds to start it and
        # load the library).
        limit = 6
        for script, call in cases:
            with self.subTest(call=call):
                run, seconds = self.run_limited(script, limit)
                self.assertEqual(run.returncode, 1, run)
                # Twice the limit at least; well before the call would return.
                self.assertGreaterEqual(seconds, 2 * limit)
                self.assertLess(seconds, 50)
                self.assertEqual(run.errors[-1],
                                 "kelcli: %d s more and the run has not ended: kelcli ends at once" % limit, run)
                # Left inside the call: nothing was called after it.
                self.assertEqual([(c["kind"], c["name"]) for c in run.calls][-1], ("E", call), run)


if __name__ == "__main__":
    unittest.main()
