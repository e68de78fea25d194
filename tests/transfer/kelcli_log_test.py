"""kelcli --log FILE: the record of a run agrees with what crossed the line,
resends included, also when Ctrl+C cuts the transfer; only an ordinary disk
file that is not the image takes the log, and any other path stops the run
before the device hears anything (with the same words on Windows and on
Linux); every line carries its time and is UTF-8 on both; the first
line names kelcli's version and the image, the last the outcome, the run's
duration and the transfer's pace."""
import hashlib
import os
import re
import signal
import subprocess
import unittest

from kelcli_support import (ACK, CAN, EOT, NAK, SUCCESS, TRANSFER_SPEED, Packet, Run, Wire, image_bytes, kelcli,
                            kelenv, padded, parse_sender_stream, run_kelcli, settled_record)

SPEED = 38400
VERSION = kelenv.cp949(kelenv.run(kelenv.exe("kelcli.exe"), "--version").stdout).split()[1]
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$")


def read_log(path):
    """The log's lines: UTF-8 on every platform, whatever the code page the
    program runs in (a byte that is not UTF-8 fails here)."""
    with open(path, "rb") as log:
        text = log.read().decode("utf-8")
    lines = text.split(kelenv.LINE_END)
    assert lines[-1] == "", "the log does not end with a line break"
    return lines[:-1]


class RunLog(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()

    def tearDown(self):
        self.scratch.__exit__()

    def test_the_log_of_a_run_with_resends_matches_the_wire(self):
        image = image_bytes(5000, seed=3)
        image_path = self.scratch.file("image.bin", image)
        log_path = os.path.join(self.scratch.path, "run.log")
        # Block 2 is refused three times before the device takes it.
        script = {"role": "xmodem", "nak_block": 2, "nak_count": 3}
        with kelenv.Device(script) as device:
            run = run_kelcli("--speed", str(SPEED), "--log", kelenv.windows_path(log_path), device.com,
                             kelenv.windows_path(image_path))
            wire = Wire(settled_record(device), SPEED)
            state = device.state()
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.lines[-1], SUCCESS)
        self.assertEqual(state["received"], len(padded(image)))

        lines = read_log(log_path)
        texts = []
        for line in lines:
            match = STAMP.match(line)
            self.assertIsNotNone(match, "no time stamp: %r" % line)
            texts.append(match.group(1))
        # First which kelcli and which image, by size and digest.
        self.assertEqual(texts[0], "kelcli %s, image 5000 bytes, SHA-256 %s" % (VERSION, hashlib.sha256(image).hexdigest()))
        self.assertTrue(texts[1].startswith("kelcli run: port %s, speed %d, file " % (device.com, SPEED)), texts[1])
        self.assertIn("port %s opened at %d" % (device.com, SPEED), texts)
        self.assertIn("image staged: 5000 bytes", texts)
        self.assertIn("download-mode frame sent: 47 bytes", texts)
        self.assertIn("port reopened at 115200 for the transfer: ok", texts)
        self.assertIn("transfer mode: CRC-16", texts)
        self.assertIn("port reopened at %d: ok" % SPEED, texts)
        self.assertIn("closing: 3 CAN sent at %d" % SPEED, texts)
        # Last the outcome, the run's duration and the transfer's pace.
        outcome = re.match(r"outcome: success \(exit status 0\), (\d+\.\d{3}) s, 5000 bytes at (\d+\.\d) KB/s$", texts[-1])
        self.assertIsNotNone(outcome, texts[-1])
        self.assertGreater(float(outcome.group(1)), 0)
        self.assertGreater(float(outcome.group(2)), 0)
        # The frame goes out before the transfer begins, the closing after it.
        self.assertLess(texts.index("download-mode frame sent: 47 bytes"), texts.index("transfer mode: CRC-16"))
        self.assertLess(texts.index("transfer result: 0"), texts.index("closing: 3 CAN sent at %d" % SPEED))

        # Every block send in the log is a packet on the wire, in the same order.
        logged_sends = [(int(m.group(1)), int(m.group(2)))
                        for m in (re.match(r"block (\d+) \(number (\d+)\) send \d+$", t) for t in texts) if m]
        items = parse_sender_stream(wire.transfer, crc=True)
        packets = [item for item in items if isinstance(item, Packet)]
        self.assertEqual([number for _, number in logged_sends], [p.number for p in packets])
        self.assertEqual([block for block, _ in logged_sends], [1, 2, 2, 2, 2, 3, 4, 5])
        self.assertEqual([t for t in texts if t.startswith("block 2 send") or t.startswith("block 2 (")],
                         ["block 2 (number 2) send %d" % k for k in (1, 2, 3, 4)])
        replies = [t for t in texts if t.startswith("block 2 reply")]
        self.assertEqual(replies, ["block 2 reply: NAK"] * 3 + ["block 2 reply: ACK"])
        # The EOTs in the log are the EOTs on the wire.
        eots = [t for t in texts if re.match(r"EOT send \d+$", t)]
        self.assertEqual(len(eots), items.count(EOT))
        self.assertEqual(texts[texts.index(eots[-1]) + 1], "EOT %d reply: ACK" % len(eots))

    def test_only_an_ordinary_disk_file_other_than_the_image_takes_the_log(self):
        folder = os.path.join(self.scratch.path, "펌웨어 폴더")
        os.makedirs(folder)
        image = image_bytes(3000, seed=5)
        image_path = os.path.join(folder, "Firmware Image.bin")
        with open(image_path, "wb") as out:
            out.write(image)
        linked = os.path.join(folder, "linked.bin")
        os.link(image_path, linked)
        usable = os.path.join(folder, "station.log")
        with kelenv.Device({"role": "xmodem"}) as device, kelenv.Device({"role": "xmodem"}) as other:
            cases = native_log_cases(folder, image_path, linked, other) if kelenv.NATIVE else \
                windows_log_cases(folder, image_path, linked, other)
            cases.append(("an ordinary file", kelenv.windows_path(usable), None))
            for name, log, refusal in cases:
                with self.subTest(name):
                    # Each case starts from the intact image, whatever the one before did.
                    with open(image_path, "wb") as out:
                        out.write(image)
                    result = kelenv.run(kelcli(), "--speed", str(SPEED), "--log", log, device.com,
                                        kelenv.windows_path(image_path), cwd=folder, timeout=180)
                    run = Run(result.returncode, result.stdout, result.stderr, 0)
                    with open(image_path, "rb") as back:
                        self.assertEqual(back.read(), image, "the image changed")
                    if refusal is None:
                        self.assertEqual(run.returncode, 0, run)
                        self.assertEqual(device.state()["received"], len(padded(image)))
                        texts = [STAMP.match(line).group(1) for line in read_log(usable)]
                        # The image's Korean folder reads right in the log.
                        self.assertIn("file " + kelenv.windows_path(image_path), texts[1])
                        self.assertTrue(texts[-1].startswith("outcome: success (exit status 0), "), texts[-1])
                        continue
                    self.assertEqual(run.returncode, 2, run)
                    self.assertEqual(len(run.error_lines), 2, run)
                    self.assertIn("로그 파일을 쓸 수 없습니다", run.error_lines[0])
                    self.assertIn(refusal, run.error_lines[1], run)
                    # Refused before the port: the device never heard of the run.
                    self.assertEqual(settled_record(device), [], "the device heard something")
            self.assertEqual(settled_record(other), [], "the log went to another device")

    def test_a_failed_run_records_why(self):
        image_path = self.scratch.file("image.bin", image_bytes(3000))
        log_path = os.path.join(self.scratch.path, "failed.log")
        with kelenv.Device({"role": "xmodem", "nak_block": 1, "nak_count": 10}) as device:
            run = run_kelcli("--speed", str(SPEED), "--log", kelenv.windows_path(log_path), device.com,
                             kelenv.windows_path(image_path))
        self.assertEqual(run.returncode, 1, run)
        texts = [STAMP.match(line).group(1) for line in read_log(log_path)]
        self.assertEqual([t for t in texts if t.startswith("block 1 reply")], ["block 1 reply: NAK"] * 10)
        self.assertIn("sender gave up: 3 CAN sent", texts)
        self.assertIn("transfer result: -4", texts)
        self.assertRegex(texts[-1], r"^outcome: failure \(exit status 1\), \d+\.\d{3} s, 0 bytes at 0\.0 KB/s$")

    def test_the_log_is_english_on_every_line(self):
        # The log's language is English, line by line: a reply that never
        # came is "none", like ACK or NAK, whatever the screen's language.
        image_path = kelenv.windows_path(self.scratch.file("image.bin", image_bytes(3000)))
        # (device, extra arguments, lines the log must hold)
        cases = [
            ({"role": "xmodem", "start": "none"}, [], ["start byte, try 1: none", "start byte, try 5: none"]),
            ({"role": "xmodem", "nak_block": 1, "nak_count": 10}, [], ["block 1 reply: NAK"]),
        ]
        for number, (script, extra, expected) in enumerate(cases):
            with self.subTest(script=script):
                log_path = os.path.join(self.scratch.path, "english%d.log" % number)
                with kelenv.Device(script) as device:
                    run = run_kelcli("--speed", str(SPEED), "--log", kelenv.windows_path(log_path), *extra,
                                     device.com, image_path)
                self.assertEqual(run.returncode, 1, run)
                texts = [STAMP.match(line).group(1) for line in read_log(log_path)]
                for line in expected:
                    self.assertIn(line, texts)
                for text in texts:
                    self.assertFalse(any(0xAC00 <= ord(c) <= 0xD7A3 or 0x3131 <= ord(c) <= 0x318E for c in text),
                                     text)

    def test_after_ctrl_c_the_log_tells_only_what_crossed_the_line(self):
        image_path = self.scratch.file("big.bin", image_bytes(300 * 1024))
        log_path = os.path.join(self.scratch.path, "interrupted.log")
        with kelenv.Device({"role": "xmodem", "wire": True}) as device:
            process = kelenv.start(kelcli(), "--speed", str(SPEED), "--log", kelenv.windows_path(log_path),
                                   device.com, kelenv.windows_path(image_path))
            while True:
                line = process.stdout.readline()
                self.assertTrue(line, "kelcli ended before the interrupt")
                text = kelenv.cp949(line).strip()
                if text.endswith("%") and int(text[:-1]) >= 10:
                    break
            process.send_signal(signal.SIGINT)
            try:
                process.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                self.fail("kelcli did not end after Ctrl+C")
            wire = Wire(settled_record(device), SPEED)
        self.assertEqual(process.returncode, 1)
        texts = [STAMP.match(line).group(1) for line in read_log(log_path)]
        self.assertIn("run interrupted by the user (Ctrl+C)", texts)
        self.assertRegex(texts[-1], r"^outcome: interrupted by the user \(exit status 1\), \d+\.\d{3} s, \d+ bytes at ")
        # Every block send in the log is a packet on the wire, and nothing
        # the abort made up is told as the device's doing.
        logged_sends = [t for t in texts if re.match(r"block \d+ \(number \d+\) send \d+$", t)]
        # The transfer ends with the cancel at 115200 (the closing bytes at
        # the user's speed are split off by Wire).
        transfer = wire.transfer
        self.assertEqual(transfer[-3:], bytes([CAN] * 3))
        packets = [item for item in parse_sender_stream(transfer[:-3], crc=True) if isinstance(item, Packet)]
        self.assertEqual(len(logged_sends), len(packets), texts[-30:])
        after = texts[texts.index("run interrupted by the user (Ctrl+C)"):]
        for text in after:
            self.assertNotRegex(text, r"reply: 없음|gave up|transfer result: -|input drained|EOT send", after)
        self.assertIn("closing: 3 CAN sent at %d" % TRANSFER_SPEED, after)
        self.assertIn("closing: 3 CAN sent at %d" % SPEED, after)


# The words of each refusal, the same on both platforms.
THE_IMAGE, DEVICE_NAME, NOT_DISK, CANNOT_OPEN = "같은 파일", "장치 이름", "보통 파일이 아닙니다", "시스템 오류"


def windows_log_cases(folder, image_path, linked, other):
    """(case, log path as given, expected refusal) for the Windows kelcli."""
    cases = [
        ("the image by its own name", kelenv.windows_path(image_path), THE_IMAGE),
        ("the image in other case", kelenv.windows_path(image_path).upper(), THE_IMAGE),
        ("the image through .\\", ".\\Firmware Image.bin", THE_IMAGE),
        ("the image through a hard link", kelenv.windows_path(linked), THE_IMAGE),
        ("a COM port", "COM1", DEVICE_NAME),
        ("a COM port with an extension", "com1.txt", DEVICE_NAME),
        ("another device's port", "\\\\.\\" + other.com, DEVICE_NAME),
        ("the console", "CON", DEVICE_NAME),
        ("nothing", "NUL", DEVICE_NAME),
        ("a printer port", "LPT1", DEVICE_NAME),
        ("a character device of the system", "Z:\\dev\\null", NOT_DISK),
        ("a folder", kelenv.windows_path(folder), CANNOT_OPEN),
    ]
    short = short_name(image_path)
    if short:
        cases.insert(3, ("the image by its short name", short, THE_IMAGE))
    return cases


def native_log_cases(folder, image_path, linked, other):
    """(case, log path as given, expected refusal) for the Linux kelcli: no
    name is a device's by itself, but what the path leads to is checked."""
    symlink = os.path.join(folder, "image-link.log")
    os.symlink(image_path, symlink)
    fifo = os.path.join(folder, "pipe.log")
    os.mkfifo(fifo)
    return [
        ("the image by its own name", image_path, THE_IMAGE),
        ("the image through ./", "./Firmware Image.bin", THE_IMAGE),
        ("the image through a hard link", linked, THE_IMAGE),
        ("the image through a symbolic link", symlink, THE_IMAGE),
        ("another device's pty", other.com, NOT_DISK),
        ("nothing", "/dev/null", NOT_DISK),
        ("a fifo nobody reads", fifo, NOT_DISK),
        ("a folder", folder, CANNOT_OPEN),
    ]


def short_name(linux_path):
    """The file's short 8.3 path as Wine gives it (from `dir /x`: Wine's cmd
    does not expand %~s), or None when there is none."""
    folder, name = os.path.split(linux_path)
    result = kelenv.run("cmd", "/c", "dir", "/x", kelenv.windows_path(folder), timeout=60)
    for line in kelenv.cp949(result.stdout).splitlines():
        line = line.rstrip()
        if line.endswith(" " + name):
            fields = line[:-len(name)].split()
            if fields and "~" in fields[-1]:
                return kelenv.windows_path(folder) + "\\" + fields[-1]
    return None


if __name__ == "__main__":
    unittest.main()
