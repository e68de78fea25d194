#!/usr/bin/env python3
"""Benchmark of the XMODEM-1K sender (not a test).

Sends one image (1 MiB by default) over an emulated 115200 bit/s line, bytes
delivered to the receiver no faster than 10 bits each, three times in one run:

  kelcli   kelcli.exe under Wine -> virtual COM port -> the virtual device's
           XMODEM receiver (tools/vdevice.py with "wire": true)
  native   the Linux kelcli (build/linux-release) -> the same device's pty,
           opened by its path
  sx -k    lrzsz sx on Linux -> socketpair -> the same receiver logic behind
           the same line emulation

and prints side by side: total time, pure wire time, efficiency against the
XMODEM-1K line limit, sender CPU time and peak memory.

  KEL_BUILD_DIR=build python3 tools/bench_xmodem.py [--size BYTES]

With --faulty, on a line that damages a share of the packets (--damage,
default 2 %: the first send of that many blocks, drawn from --seed), the
whole run of kelcli and of sx -k against two kinds of receiver: the virtual
device as a bootloader that answers a damaged block with "C", and lrzsz rx
(both behind the same line emulation and the same damaged blocks), each
with its ratio to sx -k and the target kelcli <= 1.10 x sx -k + 1.5 s:

  KEL_BUILD_DIR=build python3 tools/bench_xmodem.py --faulty [--size 204800]

Run it after tools/test.sh has built the test tree (it uses that build's
kelcli.exe and prefix, and the native release kelcli that tools/build.sh
builds; a column whose program is missing is left out). It starts the Wine environment itself when no
virtual device server answers on KEL_VDEVICE_PORT, and stops it again.
"""
import argparse
import hashlib
import os
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SPEED = 115200
BITS_PER_BYTE = 10
BLOCK = 1024
CRC_PACKET = 1029
# The pauses the sender must make: two reopen pauses and the final drain.
FIXED_PAUSES_S = 0.1 + 0.1 + 1.0


def wine_environment(build):
    text = subprocess.run(["bash", os.path.join(HERE, "wine_env.sh"), "env", build],
                          check=True, stdout=subprocess.PIPE, text=True).stdout
    env = {}
    for line in text.splitlines():
        if line.startswith("export "):
            key, _, value = line[len("export "):].partition("=")
            env[key] = value.strip('"')
    return env


def line_limit_seconds(size):
    """Time of the image on the line in the best case of XMODEM-1K: every
    block with its header, CRC and the receiver's ACK, nothing else."""
    blocks = (size + BLOCK - 1) // BLOCK
    return blocks * (CRC_PACKET + 1) * BITS_PER_BYTE / SPEED


class PeakMemory:
    """Samples a process's high-water mark of resident memory (VmHWM) while it
    runs. Unlike ru_maxrss it starts afresh at exec, so a child forked from
    this (large) Python process is not charged with its parent's memory."""

    def __init__(self, pid):
        self.path = "/proc/%d/status" % pid
        self.kib = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while not self.stop.is_set():
            try:
                with open(self.path) as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            self.kib = max(self.kib, int(line.split()[1]))
            except (OSError, ValueError):
                pass
            self.stop.wait(0.05)

    def finish(self):
        self.stop.set()
        self.thread.join()
        return self.kib


def start_measured(args, **kwargs):
    process = subprocess.Popen(args, **kwargs)
    return process, PeakMemory(process.pid)


def wait_with_usage(process, memory):
    """Waits for the process; returns (exit status, CPU seconds, peak KiB)."""
    # Sample once more before the process is reaped: its /proc entry stays
    # until then, with the final high-water mark.
    os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
    peak = max(memory.finish(), read_hwm(process.pid))
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, usage.ru_utime + usage.ru_stime, peak


def read_hwm(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def latency(exchanges, part):
    """Mean and median in ms of one part of the per-block exchanges."""
    values = [e[part] for e in exchanges]
    return (statistics.mean(values), statistics.median(values)) if values else (0.0, 0.0)


# --------------------------------------------------------------------------
# kelcli against the virtual device


def windows_kelcli_command(kelenv, device, image_path):
    return [kelenv.WINE, kelenv.exe("kelcli.exe"), "--speed", str(SPEED), device.com,
            kelenv.windows_path(image_path)]


def native_kelcli_command(program):
    def command(kelenv, device, image_path):
        # The device's pty, by the link the device server made for Wine.
        port = os.path.join(kelenv.PREFIX, "dosdevices", device.name.lower())
        return [program, "--speed", str(SPEED), port, image_path]
    return command


def bench_kelcli(kelenv, command, image_path, size, out_dir):
    received = os.path.join(out_dir, "kelcli.got")
    script = {"role": "xmodem", "wire": True, "output": received}
    with kelenv.Device(script) as device:
        started = time.monotonic()
        process, memory = start_measured(command(kelenv, device, image_path),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         stdin=subprocess.DEVNULL)
        status, cpu, peak = wait_with_usage(process, memory)
        wall = time.monotonic() - started
        events = device.record()
        state = device.state()

    sent = [e for e in events if e.kind == "in"]
    frame_at = sent[0].ms
    closing_at = sent[-1].ms
    # The sender's own work ends with its reopen at the user's speed: the
    # last purge before the run's closing CAN bytes.
    returned_at = max(e.ms for e in events if e.kind == "flush" and e.ms < closing_at)
    start_byte_at = next(e.ms for e in events if e.kind == "out" and e.data == b"C")
    eot_ack_at = [e.ms for e in events if e.kind == "out" and e.data == b"\x06"][-1]
    sent_bytes = sum(len(e.data) for e in sent) - 3  # without the run's closing CAN bytes
    return {
        "exchanges": block_exchanges(events),
        "ok": status == 0 and state["received"] >= size,
        "status": status,
        "total": (returned_at - frame_at) / 1000.0,
        "transfer": (eot_ack_at - start_byte_at) / 1000.0,
        "wire": sent_bytes * BITS_PER_BYTE / SPEED,
        "process": wall,
        "cpu": cpu,
        "peak_kib": peak,
        "received_ok": same_image(received, image_path, size),
    }


def block_exchanges(events):
    """Per block, in ms: (the sender's own delay of its packet beyond the
    line's pace, the device's reply after the emulated arrival of the
    packet's last byte, the sender's turnaround from that reply to its next
    byte). The line is emulated again from the record, as the device did."""
    exchanges = []
    wire_free = 0.0
    first_chunk = None
    ack = None
    packet_ms = CRC_PACKET * BITS_PER_BYTE * 1000.0 / SPEED
    started = False  # blocks begin after the device's start byte (the frame also begins with 0x02)
    for e in events:
        if e.kind == "out" and e.data == b"C":
            started = True
        if not started:
            continue
        if e.kind == "in" and e.speed == SPEED:
            if ack is not None:
                exchanges[-1] = exchanges[-1][:2] + (e.ms - ack,)
                ack = None
            if first_chunk is None and e.data[:1] == b"\x02":
                first_chunk = e.ms
            wire_free = max(e.ms, wire_free) + len(e.data) * BITS_PER_BYTE * 1000.0 / SPEED
        elif e.kind == "out" and e.data == b"\x06" and first_chunk is not None:
            # Rounding of the record's times can make a stall of nothing a hair below 0.
            exchanges.append((max(0.0, wire_free - first_chunk - packet_ms), e.ms - wire_free, 0.0))
            ack = e.ms
            first_chunk = None
    return exchanges


def bench_wine_baseline(kelenv):
    """What a kelcli process costs under Wine without doing anything (a usage
    error): the floor under its CPU time and peak memory."""
    process, memory = start_measured([kelenv.WINE, kelenv.exe("kelcli.exe")], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    _, cpu, peak = wait_with_usage(process, memory)
    return cpu, peak


# --------------------------------------------------------------------------
# sx -k against the same receiver behind the same line emulation


def bench_sx(receiver_module, image_path, size, out_dir, params=None, received=None):
    received = received or os.path.join(out_dir, "sx.got")
    params = dict(params or {"output": received})
    ours, theirs = socket.socketpair()
    clock = Clock()
    replies = []
    core = receiver_module.ReceiverCore(params, replies.append, clock.call_later)
    started = time.monotonic()
    process, memory = start_measured(["sx", "-k", "-b", image_path], stdin=theirs, stdout=theirs,
                                     stderr=subprocess.DEVNULL, cwd=out_dir)
    theirs.close()
    ours.setblocking(False)
    selector = selectors.DefaultSelector()
    selector.register(ours, selectors.EVENT_READ)
    wire_free_at = 0.0
    sent_bytes = 0
    marks = {}
    exchanges = []
    timing = {"delivered": None, "acked": None}

    def deliver(data, due):
        timing["delivered"] = due  # the emulated arrival, as for the virtual device
        core.feed(data)

    def flush_replies():
        while replies:
            data = replies.pop(0)
            now = time.monotonic()
            if data == b"C" and "start" not in marks:
                marks["start"] = now
            if core.phase == "done" and "eot_ack" not in marks:
                marks["eot_ack"] = now
            if data == b"\x06" and timing["delivered"] is not None:
                timing["acked"] = now
                timing["latency"] = (now - timing["delivered"]) * 1000.0
            ours.sendall(data)

    core.begin()
    flush_replies()
    open_line = True
    deadline = started + 600
    # sx holds the socket until it exits: the end of the line is its exit.
    while (open_line or clock.timers) and time.monotonic() < deadline:
        delay = clock.next_delay()
        for key, _ in selector.select(0.2 if delay is None else min(delay, 0.2)):
            try:
                data = ours.recv(65536)
            except BlockingIOError:
                continue
            if not data:
                selector.unregister(ours)
                open_line = False
                continue
            sent_bytes += len(data)
            if timing["acked"] is not None:
                # sx writes each packet whole: no stall of its own within it.
                exchanges.append((0.0, timing["latency"], (time.monotonic() - timing["acked"]) * 1000.0))
                timing["acked"] = None
            start = max(time.monotonic(), wire_free_at)
            wire_free_at = start + len(data) * BITS_PER_BYTE / SPEED
            clock.call_at(wire_free_at, lambda data=data, due=wire_free_at: deliver(data, due))
        clock.run_due()
        if open_line:
            flush_replies()
    if open_line:
        process.kill()  # still talking after ten minutes: give up on it
    status, cpu, peak = wait_with_usage(process, memory)
    wall = time.monotonic() - started
    ours.close()
    return {
        "exchanges": exchanges,
        "ok": status == 0,
        "status": status,
        "total": wall,
        "transfer": marks.get("eot_ack", time.monotonic()) - marks.get("start", started),
        "wire": sent_bytes * BITS_PER_BYTE / SPEED,
        "process": wall,
        "cpu": cpu,
        "peak_kib": peak,
        "received_ok": same_image(received, image_path, size),
    }


class Clock:
    def __init__(self):
        self.timers = []

    def call_at(self, when, fn):
        self.timers.append((when, fn))
        self.timers.sort(key=lambda t: t[0])

    def call_later(self, delay, fn):
        self.call_at(time.monotonic() + delay, fn)

    def next_delay(self):
        return max(0.0, self.timers[0][0] - time.monotonic()) if self.timers else None

    def run_due(self):
        while self.timers and self.timers[0][0] <= time.monotonic():
            _, fn = self.timers.pop(0)
            fn()


def same_image(received, image_path, size):
    try:
        with open(received, "rb") as got, open(image_path, "rb") as image:
            data = got.read()
            return data[:size] == image.read() and set(data[size:]) <= {0x1A}
    except OSError:
        return False


# --------------------------------------------------------------------------
# On a faulty line: kelcli and sx -k against a bootloader that answers "C"
# and against lrzsz rx


def run_seconds(command, **kwargs):
    """Runs a command to its end; returns (exit status, wall seconds)."""
    started = time.monotonic()
    status = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, timeout=900, **kwargs).returncode
    return status, time.monotonic() - started


def faulty_kelcli(kelenv, command, image_path, size, folder, script, got):
    with kelenv.Device(script) as device:
        status, seconds = run_seconds(command(kelenv, device, image_path))
    return {"status": status, "seconds": seconds, "ok": status == 0 and same_image(got, image_path, size)}


def faulty_sx_rx(vdevice_xmodem, image_path, size, folder, damaged):
    """sx -k -> line emulation at 115200 with the damaged blocks -> rx -X -c,
    and rx's replies straight back."""
    rx_dir = os.path.join(folder, "sx-rx")
    os.makedirs(rx_dir, exist_ok=True)
    ours, theirs = socket.socketpair()
    started = time.monotonic()
    sx = subprocess.Popen(["sx", "-k", "-b", image_path], stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL,
                          cwd=folder)
    theirs.close()
    rx = subprocess.Popen(["rx", "-X", "-b", "-c", "got.bin"], cwd=rx_dir, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    damager = vdevice_xmodem.PacketDamager(damaged)
    clock = Clock()
    wire_free_at = 0.0
    selector = selectors.DefaultSelector()
    selector.register(ours, selectors.EVENT_READ, "sx")
    selector.register(rx.stdout, selectors.EVENT_READ, "rx")
    ends = 0

    def to_rx(data):
        try:
            rx.stdin.write(data)
            rx.stdin.flush()
        except (BrokenPipeError, ValueError, OSError):
            pass  # rx has finished

    while ends < 2 and time.monotonic() < started + 900:
        delay = clock.next_delay()
        for key, _ in selector.select(0.2 if delay is None else min(delay, 0.2)):
            source = key.data
            data = ours.recv(65536) if source == "sx" else os.read(rx.stdout.fileno(), 65536)
            if not data:
                selector.unregister(key.fileobj)
                ends += 1
                continue
            if source == "rx":
                try:
                    ours.sendall(data)
                except OSError:
                    pass
                continue
            start = max(time.monotonic(), wire_free_at)
            wire_free_at = start + len(data) * BITS_PER_BYTE / SPEED
            clock.call_at(wire_free_at, lambda data=damager.pass_on(data): to_rx(data))
        clock.run_due()
    sx_status = sx.wait(timeout=60)
    seconds = time.monotonic() - started
    rx.kill()
    rx.wait()
    ours.close()
    return {"status": sx_status, "seconds": seconds,
            "ok": sx_status == 0 and same_image(os.path.join(rx_dir, "got.bin"), image_path, size)}


def faulty_sx_bootloader(vdevice_xmodem, image_path, size, folder, damaged):
    received = os.path.join(folder, "sx-boot.got")
    params = {"output": received, "bad_reply": "c", "damage_block": damaged, "damage_count": 1}
    result = bench_sx(vdevice_xmodem, image_path, size, folder, params, received)
    return {"status": result["status"], "seconds": result["process"], "ok": result["received_ok"]}


def bench_faulty(kelenv, vdevice_xmodem, native, have_windows, have_native, size, damage, seed):
    import random
    blocks = (size + BLOCK - 1) // BLOCK
    damaged = sorted(random.Random(seed).sample(range(2, blocks + 1), max(1, round(damage * blocks))))
    rows = []
    with tempfile.TemporaryDirectory(prefix="kel-bench-faulty-") as folder:
        image_path = os.path.join(folder, "image.bin")
        with open(image_path, "wb") as out:
            out.write(random.Random(seed).randbytes(size))
        print("image: %d bytes (%d blocks), line: %d bit/s emulated, damaged on their first send: blocks %s"
              % (size, blocks, SPEED, ", ".join(map(str, damaged))))
        senders = []
        if have_native:
            senders.append(("kelcli (native)", native_kelcli_command(native)))
        if have_windows:
            senders.append(("kelcli.exe (Wine)", windows_kelcli_command))
        boot_got = os.path.join(folder, "boot.got")
        bootloader = {"role": "xmodem", "wire": True, "bad_reply": "c", "damage_block": damaged, "damage_count": 1,
                      "output": boot_got}
        rx_dir = os.path.join(folder, "rx")
        os.makedirs(rx_dir)
        lrzsz = {"role": "lrzsz_rx", "wire": True, "dir": rx_dir, "name": "got.bin", "damage_block": damaged}
        receivers = [
            ('bootloader answering "C"', bootloader, boot_got,
             lambda: faulty_sx_bootloader(vdevice_xmodem, image_path, size, folder, damaged)),
            ("lrzsz rx -X", lrzsz, os.path.join(rx_dir, "got.bin"),
             lambda: faulty_sx_rx(vdevice_xmodem, image_path, size, folder, damaged)),
        ]
        for receiver, script, got, sx_run in receivers:
            sx = sx_run()
            rows.append((receiver, "sx -k", sx, None))
            for name, command in senders:
                if os.path.exists(got):
                    os.unlink(got)
                kel = faulty_kelcli(kelenv, command, image_path, size, folder, dict(script), got)
                rows.append((receiver, name, kel, sx))
    print()
    print("%-28s %-20s %9s %8s %9s %s" % ("receiver", "sender", "seconds", "intact", "x sx -k", "target <= 1.10 x sx -k + 1.5 s"))
    for receiver, name, result, sx in rows:
        ratio = "" if sx is None else "%.2f" % (result["seconds"] / sx["seconds"])
        target = "" if sx is None else ("met" if result["seconds"] <= 1.10 * sx["seconds"] + 1.5 else "NOT met") + \
            " (%.1f s)" % (1.10 * sx["seconds"] + 1.5)
        print("%-28s %-20s %9.2f %8s %9s %s" % (receiver, name, result["seconds"], "yes" if result["ok"] else "NO",
                                               ratio, target))


def main():
    parser = argparse.ArgumentParser(description="XMODEM-1K sender benchmark: kelcli against sx -k")
    parser.add_argument("--size", type=int, default=1024 * 1024, help="image size in bytes (default 1 MiB)")
    parser.add_argument("--skip", action="append", default=[], choices=["kelcli", "native"],
                        help="leave out a column (repeatable)")
    parser.add_argument("--faulty", action="store_true", help="a line that damages packets, two kinds of receiver")
    parser.add_argument("--damage", type=float, default=0.02, help="with --faulty: share of blocks damaged once")
    parser.add_argument("--seed", type=int, default=1, help="with --faulty: which blocks and which image")
    args = parser.parse_args()
    if args.faulty and args.size == 1024 * 1024:
        args.size = 200 * 1024

    build = os.path.join(ROOT, os.environ.get("KEL_BUILD_DIR", "build"))
    env = wine_environment(build)
    os.environ.update(env)
    test_tree = os.path.join(build, env["KEL_TEST_ARCH"])  # win32/ or win64/
    os.environ.setdefault("KEL_BIN", os.path.join(test_tree, "bin"))
    sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
    sys.path.insert(0, HERE)
    import kelenv
    import vdevice_xmodem

    native = os.path.join(build, "linux-release", "bin", "kelcli")
    have_windows = os.path.exists(kelenv.exe("kelcli.exe")) and "kelcli" not in args.skip
    have_native = os.path.exists(native) and "native" not in args.skip
    if not have_windows and not have_native:
        sys.exit("no %s and no %s: build first (tools/test.sh)" % (kelenv.exe("kelcli.exe"), native))
    ping = subprocess.run([sys.executable, os.path.join(HERE, "vdevice.py"), "ping", "--port",
                           env["KEL_VDEVICE_PORT"]])
    started_env = ping.returncode != 0
    if started_env:
        subprocess.run(["bash", os.path.join(HERE, "wine_env.sh"), "start", build], check=True,
                       stdout=subprocess.DEVNULL)
    try:
        if args.faulty:
            bench_faulty(kelenv, vdevice_xmodem, native, have_windows, have_native, args.size, args.damage, args.seed)
            return
        with tempfile.TemporaryDirectory(prefix="kel-bench-") as folder:
            image_path = os.path.join(folder, "image.bin")
            with open(image_path, "wb") as out:
                out.write(os.urandom(args.size))
            print("image: %d bytes (sha256 %s...), line: %d bit/s, %d bits per byte, emulated"
                  % (args.size, hashlib.sha256(open(image_path, "rb").read()).hexdigest()[:12], SPEED,
                     BITS_PER_BYTE))
            base_cpu, base_peak = bench_wine_baseline(kelenv) if have_windows else (0.0, 0)
            kel = bench_kelcli(kelenv, windows_kelcli_command, image_path, args.size, folder) \
                if have_windows else None
            nat = bench_kelcli(kelenv, native_kelcli_command(native), image_path, args.size, folder) \
                if have_native else None
            sx = bench_sx(vdevice_xmodem, image_path, args.size, folder)
    finally:
        if started_env:
            subprocess.run(["bash", os.path.join(HERE, "wine_env.sh"), "stop", build], stdout=subprocess.DEVNULL)

    limit = line_limit_seconds(args.size)
    report(args.size, limit, kel, nat, sx, base_cpu, base_peak)


def report(size, limit, kel, nat, sx, base_cpu, base_peak):
    rows = [
        ("image received intact", lambda r: "yes" if r["received_ok"] else "NO"),
        ("total time (s)", lambda r: "%.2f" % r["total"]),
        ("  transfer: start byte to EOT ACK (s)", lambda r: "%.2f" % r["transfer"]),
        ("pure wire time of the sender's bytes (s)", lambda r: "%.2f" % r["wire"]),
        ("XMODEM-1K line limit for the image (s)", lambda r: "%.2f" % limit),
        ("efficiency: line limit / transfer", lambda r: "%.1f %%" % (100.0 * limit / r["transfer"])),
        ("throughput (bytes/s)", lambda r: "%.0f" % (size / r["transfer"])),
        ("per block, mean/median (ms): sender's packet stall",
         lambda r: "%.2f/%.2f" % latency(r["exchanges"], 0)),
        ("  device's reply after the emulated arrival",
         lambda r: "%.2f/%.2f" % latency(r["exchanges"], 1)),
        ("  sender's turnaround from reply to next packet",
         lambda r: "%.2f/%.2f" % latency(r["exchanges"], 2)),
        ("sender CPU time (s)", lambda r: "%.2f" % r["cpu"]),
        ("sender peak memory (MiB)", lambda r: "%.1f" % (r["peak_kib"] / 1024.0)),
        ("process wall time (s)", lambda r: "%.2f" % r["process"]),
    ]
    rows.append(("sender CPU, share of one core over the process", lambda r: "%.2f %%" % (100.0 * r["cpu"] / r["process"])))
    columns = [(name, r) for name, r in (("kelcli", kel), ("native", nat), ("sx -k", sx)) if r is not None]
    print()
    print("%-50s" % "" + "".join(" %14s" % name for name, _ in columns))
    for label, value in rows:
        print("%-50s" % label + "".join(" %14s" % value(r) for _, r in columns))
    print()
    if nat is not None:
        print("native kelcli: XMODEM phase %.3f x sx -k (target <= 1.005): %s; CPU %.2f %% of a core (target <= 1 %%): %s"
              % (nat["transfer"] / sx["transfer"], "met" if nat["transfer"] <= 1.005 * sx["transfer"] else "NOT met",
                 100.0 * nat["cpu"] / nat["process"], "met" if nat["cpu"] <= 0.01 * nat["process"] else "NOT met"))
    if kel is None:
        return
    print("kelcli total counts from the frame to the sender's reopen at the user's speed;")
    print("sx -k total is its whole process. Under Wine, an idle kelcli process alone")
    print("takes %.2f s CPU and %.1f MiB peak memory (a usage error run). The wineserver's" % (base_cpu, base_peak / 1024.0))
    print("own CPU time is not counted in kelcli's.")
    target = 1.02 * (kel["wire"] + FIXED_PAUSES_S)
    print("target: kelcli total <= 1.02 x (wire %.2f s + fixed pauses %.1f s) = %.2f s: %s"
          % (kel["wire"], FIXED_PAUSES_S, target, "met" if kel["total"] <= target else "NOT met"))
    print("kelcli transfer %.2f s vs sx -k %.2f s: %s"
          % (kel["transfer"], sx["transfer"], "faster" if kel["transfer"] < sx["transfer"] else "NOT faster"))


if __name__ == "__main__":
    main()
