#!/usr/bin/env python3
"""Benchmark of kelcli's production station (not a test): how it scales and
how it holds over a shift, natively and under Wine.

scale: one station run per unit count (one unit first, as the reference),
  each unit against a virtual device of its own on an emulated 115200 bit/s
  line (bytes reach the receiver no faster than 10 bits each):
      kelcli --speed 115200 --record R PORT1,...,PORTn image.bin
  and prints per count: the station's wall time and its ratio to one unit,
  the station's own CPU time and peak memory (total and per unit), the
  units' CPU, the device server's CPU (all lines are served by one process:
  the devices are not the limit when it stays well under one processor),
  how busy the machine's processors were, the load average, and whether
  every device received the image intact.

soak: a shift in automatic mode: `kelcli --watch` over SLOTS listed ports
  on which devices come and go (each slot: a device arrives, its unit runs,
  the device goes, a new one arrives) until ARRIVALS units have run, and
  prints the station's memory, open descriptors, threads and child processes
  (zombies apart) at the start, every so often, and at the end, and checks
  that every arrival is one line of the record and passed.

  With --units each unit also has its serial number written into its copy
  of the image, an operator, a lot and a boot check (each device prints its
  boot line after the download), and each device's bytes are checked
  against its own patched image.

window: kel.exe's station window (Wine only) over the same lines: a profile
  of COUNT fixed ports started by one Space, for each count (one first); it
  prints the wall time from the Space to the last record line and its ratio
  to one unit, beside the window's own CPU time (kel.exe's process, not its
  units), against kelcli's station on the same count.

  python3 tools/bench_station.py scale [--wine] [--units] [--counts 1,16,32,64] [--size BYTES]
  python3 tools/bench_station.py window [--counts 1,64] [--size BYTES]
  python3 tools/bench_station.py soak [--wine] [--arrivals 2000] [--slots 16] [--size BYTES]

Natively it runs build/linux-release/bin/kelcli (tools/build.sh makes it;
KEL_KELCLI chooses another) with a device server of its own. With --wine
it runs the test tree's kelcli.exe in the tests' Wine environment (started
when no device server answers there, and stopped again); ports then arrive
and go through the registry's serial device map, as an adapter's do.
"""
import argparse
import csv
import hashlib
import json
import os
import queue
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import vdevice  # noqa: E402
from bench_xmodem import SPEED, line_limit_seconds, wine_environment  # noqa: E402

SCALE_GOAL = {"native": (64, 1.10), "wine": (16, 1.20)}
TICKS = os.sysconf("SC_CLK_TCK")


def padded_digest(image):
    blocks = (len(image) + 1023) // 1024
    return hashlib.sha256(image + b"\x1a" * (blocks * 1024 - len(image))).hexdigest()


def proc_cpu_seconds(pid):
    """A process's own CPU time (user and system), without its children's."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def children(pid):
    """The processes whose parent is `pid`: (all, zombies)."""
    found, zombies = 0, 0
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found += 1
            zombies += fields[0] == "Z"
    return found, zombies


def kelcli_zombies():
    """kelcli processes anywhere that have ended and not been reaped (under
    Wine a unit's parent is not the station's process but the system's)."""
    found = 0
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as stat:
                text = stat.read()
        except OSError:
            continue
        command, rest = text.rsplit(")", 1)
        found += rest.split()[0] == "Z" and "kelcli" in command
    return found


def sample(pid):
    """What the station holds now."""
    count, zombies = children(pid)
    zombies = max(zombies, kelcli_zombies())
    return {"rss_kib": proc_status(pid, "VmRSS"), "fds": len(os.listdir("/proc/%d/fd" % pid)),
            "threads": len(os.listdir("/proc/%d/task" % pid)), "children": count, "zombies": zombies}


def machine_busy():
    """(busy, total) jiffies of all processors so far."""
    with open("/proc/stat") as stat:
        values = [int(v) for v in stat.readline().split()[1:]]
    idle = values[3] + values[4]
    return sum(values) - idle, sum(values)


def find_server_pid(port):
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as cmdline:
                words = cmdline.read().split(b"\0")
        except OSError:
            continue
        if b"serve" in words and str(port).encode() in words and any(w.endswith(b"vdevice.py") for w in words):
            return int(name)
    return None


class Lines:
    """A device server and the station's way to its ports: native (links in
    a folder of the bench's own) or Wine (COM names in the registry)."""

    def __init__(self, wine, folder):
        self.wine = wine
        self.folder = folder
        self.server = None
        self.started_env = False
        if wine:
            self._start_wine()
        else:
            self._start_native()

    def _start_native(self):
        self.prefix = os.path.join(self.folder, "prefix")
        os.makedirs(os.path.join(self.prefix, "dosdevices"))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.server = subprocess.Popen([sys.executable, os.path.join(HERE, "vdevice.py"), "serve", "--port",
                                        str(self.port), "--prefix", self.prefix])
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                if vdevice.request(self.port, "PING") == ["OK"]:
                    break
            except OSError:
                time.sleep(0.1)
        self.server_pid = self.server.pid
        self.program = [os.environ.get("KEL_KELCLI", os.path.join(ROOT, "build", "linux-release", "bin", "kelcli"))]
        if not os.path.exists(self.program[0]):
            sys.exit("no %s: build it first (tools/build.sh), or set KEL_KELCLI" % self.program[0])

    def _start_wine(self):
        build = os.path.join(ROOT, os.environ.get("KEL_BUILD_DIR", "build"))
        env = wine_environment(build)
        os.environ.update(env)
        self.build = build
        self.port = int(env["KEL_VDEVICE_PORT"])
        sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
        os.environ.setdefault("KEL_BIN", os.path.join(build, env["KEL_TEST_ARCH"], "bin"))
        import kelenv
        self.kelenv = kelenv
        if not os.path.exists(kelenv.exe("kelcli.exe")):
            sys.exit("no %s: build the test tree first (tools/test.sh)" % kelenv.exe("kelcli.exe"))
        try:
            running = vdevice.request(self.port, "PING") == ["OK"]
        except OSError:
            running = False
        if not running:
            subprocess.run(["bash", os.path.join(HERE, "wine_env.sh"), "start", build], check=True,
                           stdout=subprocess.DEVNULL)
            self.started_env = True
        self.server_pid = find_server_pid(self.port)
        self.program = [kelenv.WINE, kelenv.exe("kelcli.exe")]

    def open(self, script):
        """A new device: (its COM name, the path a native kelcli opens)."""
        answer = vdevice.request(self.port, "OPEN " + json.dumps(script))
        com = answer[0].split()[1]
        path = com if self.wine else os.path.join(self.prefix, "dosdevices", com.lower())
        return com, path

    def state(self, com):
        return json.loads(vdevice.request(self.port, "STATE " + com)[0].split(" ", 1)[1])

    def close(self, com):
        vdevice.request(self.port, "CLOSE " + com)

    def path(self, linux_path):
        return self.kelenv.windows_path(linux_path) if self.wine else linux_path

    def registry(self, verb, com):
        """Wine: a port arrives in or goes from the system's serial device map."""
        key = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"
        args = ["add", key, "/v", "\\Device\\" + com, "/t", "REG_SZ", "/d", com, "/f"] if verb == "add" else \
            ["delete", key, "/v", "\\Device\\" + com, "/f"]
        subprocess.run([self.kelenv.WINE, "reg", *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False)

    def shutdown(self):
        if self.server is not None:
            self.server.send_signal(signal.SIGTERM)
            self.server.wait(timeout=30)
        if self.started_env:
            subprocess.run(["bash", os.path.join(HERE, "wine_env.sh"), "stop", self.build], stdout=subprocess.DEVNULL)


def read_record(path):
    with open(path, encoding="utf-8-sig", newline="") as record:
        return list(csv.DictReader(record))


SERIAL_FIELD = (0x100, 16)


def unit_options(record_path):
    """What --units adds to the station's command line."""
    return ["--serial", "U-000001", "--serial-at", "%d:%d" % SERIAL_FIELD, "--operator", "bench",
            "--lot", "LOT-1", "--expect-boot", "^app up$", "--boot-wait", "5",
            "--serial-journal", record_path + ".serials"]


def unit_image(image, serial):
    """The image as one unit sends it: its serial number in its field."""
    data = bytearray(image)
    offset, size = SERIAL_FIELD
    data[offset:offset + size] = serial.encode("ascii").ljust(size, b"\0")
    return bytes(data)


def run_scale(lines, folder, image, image_path, count, units=False):
    script = {"role": "xmodem", "wire": True}
    if units:
        script["boot_text"] = "app up\r\n"
        script["boot_delay_ms"] = 50
    devices = [lines.open(script) for _ in range(count)]
    record = os.path.join(folder, "scale-%d.csv" % count)
    try:
        busy_before = machine_busy()
        server_before = proc_cpu_seconds(lines.server_pid) if lines.server_pid else 0.0
        started = time.monotonic()
        extra = unit_options(lines.path(record)) if units else []
        station = subprocess.Popen(lines.program + ["--speed", str(SPEED), "--record", lines.path(record)] + extra +
                                   [",".join(path for _, path in devices), lines.path(image_path)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        peak = 0
        while True:  # the station's peak memory, sampled until it ends
            try:
                peak = max(peak, proc_status(station.pid, "VmHWM"))
            except OSError:
                pass
            waited = os.waitid(os.P_PID, station.pid, os.WEXITED | os.WNOWAIT | os.WNOHANG)
            if waited is not None:
                break
            time.sleep(0.2)
        wall = time.monotonic() - started
        own = proc_cpu_seconds(station.pid)
        _, status, usage = os.wait4(station.pid, 0)
        station.returncode = os.waitstatus_to_exitcode(status)
        units_cpu = usage.ru_utime + usage.ru_stime - own
        server_cpu = (proc_cpu_seconds(lines.server_pid) if lines.server_pid else 0.0) - server_before
        busy_after = machine_busy()
        load = os.getloadavg()[0]
        states = [lines.state(com) for com, _ in devices]
    finally:
        for com, _ in devices:
            lines.close(com)
    rows = read_record(record)
    for row in rows:
        if row["outcome"] != "PASS":
            print("    %s: %s (%s) %s" % (row["port"], row["outcome"], row["result"], row["reason"]))
    by_path = {path: state for (_, path), state in zip(devices, states)}
    wanted = {r["port"]: padded_digest(unit_image(image, r["serial"]) if units else image) for r in rows}
    intact = len(rows) == count and all(r["outcome"] == "PASS" for r in rows) and \
        all(by_path.get(port, {}).get("phase") == "done" and by_path[port].get("sha256") == digest
            for port, digest in wanted.items()) and (not units or all(r["boot_line"] == "app up" for r in rows))
    busy = (busy_after[0] - busy_before[0]) / max(1, busy_after[1] - busy_before[1])
    return {"count": count, "wall": wall, "station_cpu": own, "peak_kib": peak, "units_cpu": units_cpu,
            "server_cpu": server_cpu, "busy": busy, "load": load, "status": station.returncode,
            "unit_max": max(float(r["duration_s"]) for r in rows) if rows else 0.0, "intact": intact}


def scale(args, lines, folder, image, image_path):
    mode = "wine" if args.wine else "native"
    counts = [int(c) for c in args.counts.split(",")] if args.counts else \
        ([1, 8, 16] if args.wine else [1, 16, 32, 64])
    print("scale (%s%s): image %d bytes at %d bit/s emulated, line limit %.2f s per unit; %d processors"
          % (mode, ", serials, operator, lot, boot check" if args.units else "", len(image), SPEED,
             line_limit_seconds(len(image)), os.cpu_count()), flush=True)
    results = []
    for count in counts:
        results.append(run_scale(lines, folder, image, image_path, count, args.units))
        r = results[-1]
        print("  %d units: %.2f s" % (count, r["wall"]), flush=True)
    one = results[0]["wall"]
    print("%-5s %8s %6s %12s %13s %12s %11s %11s %10s %6s %6s" % (
        "units", "wall s", "ratio", "station CPU", "CPU/unit ms", "peak MiB", "KiB/unit", "units CPU",
        "devices", "busy", "intact"))
    for r in results:
        print("%-5d %8.2f %6.2f %12.2f %13.1f %12.1f %11.0f %11.1f %10.1f %5.0f%% %6s" % (
            r["count"], r["wall"], r["wall"] / one, r["station_cpu"], r["station_cpu"] * 1000 / r["count"],
            r["peak_kib"] / 1024, r["peak_kib"] / r["count"], r["units_cpu"], r["server_cpu"], r["busy"] * 100,
            "yes" if r["intact"] and r["status"] == 0 else "NO"))
    print("load average (1 min) at each end: %s (on %d processors)"
          % (", ".join("%.1f" % r["load"] for r in results), os.cpu_count()))
    goal_count, goal_ratio = SCALE_GOAL[mode]
    for r in results:
        if r["count"] == goal_count:
            ratio = r["wall"] / one
            print("goal: %d units within %.2f x one unit: %s (%.2f)" % (
                goal_count, goal_ratio, "met" if ratio <= goal_ratio else "NOT met", ratio))


def soak(args, lines, folder, image, image_path):
    mode = "wine" if args.wine else "native"
    record = os.path.join(folder, "soak.csv")
    slots = args.slots
    names = []
    for slot in range(slots):
        if args.wine:
            names.append(None)  # a COM name of its device's, given when it arrives
        else:
            names.append(os.path.join(folder, "slot%02d" % slot))
    listed = [] if args.wine else names
    command = lines.program + ["--watch", "--speed", str(SPEED), "--record", lines.path(record),
                               "--station", "soak-" + mode]
    if listed:
        command.append(",".join(listed))
    command.append(lines.path(image_path))
    errors_path = os.path.join(folder, "soak-errors.txt")
    errors_file = open(errors_path, "wb")
    station = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors_file, stdin=subprocess.DEVNULL)
    errors_file.close()
    ends = {}  # port -> queue of end lines
    ends_lock = threading.Lock()
    started_event = threading.Event()

    def read():
        for raw in station.stdout:
            text = raw.decode("utf-8" if not args.wine else "cp949", errors="replace").rstrip("\r\n")
            if "자동 모드" in text:
                started_event.set()
            parts = text.split(" ")
            if len(parts) >= 2 and parts[1] in ("PASS", "FAIL", "STOPPED"):
                with ends_lock:
                    ends.setdefault(parts[0], queue.Queue())
                ends[parts[0]].put(parts[1])

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    if not started_event.wait(120):
        station.kill()
        sys.exit("the station did not start")
    time.sleep(1)
    samples = [("start", 0, sample(station.pid))]
    done = [0]
    failed = [0]
    lock = threading.Lock()

    def end_queue(port):
        with ends_lock:
            return ends.setdefault(port, queue.Queue())

    def slot_loop(slot):
        while True:
            with lock:
                if done[0] >= args.arrivals:
                    return
                done[0] += 1
            com, path = lines.open({"role": "xmodem", "wire": True})
            port = com if args.wine else names[slot]
            if args.wine:
                lines.registry("add", com)
            else:
                os.symlink(path, port)
            try:
                outcome = end_queue(port).get(timeout=300)
            except queue.Empty:
                outcome = "LOST"
            if outcome != "PASS":
                with lock:
                    failed[0] += 1
            if args.wine:
                lines.registry("delete", com)
            else:
                os.unlink(port)
            lines.close(com)
            time.sleep(1.2)  # gone for longer than the station's port poll

    workers = [threading.Thread(target=slot_loop, args=(slot,)) for slot in range(slots)]
    began = time.monotonic()
    for worker in workers:
        worker.start()
    next_report = args.arrivals // 10 or 1
    while any(worker.is_alive() for worker in workers):
        time.sleep(2)
        with lock:
            progress = done[0]
        if progress >= next_report:
            samples.append(("after %d" % progress, time.monotonic() - began, sample(station.pid)))
            print("  %d arrivals, %.0f s" % (progress, time.monotonic() - began), flush=True)
            while next_report <= progress:
                next_report += args.arrivals // 10 or 1
    for worker in workers:
        worker.join()
    time.sleep(1)
    samples.append(("end", time.monotonic() - began, sample(station.pid)))
    own = proc_cpu_seconds(station.pid)
    station.send_signal(signal.SIGINT)
    status = station.wait(timeout=120)
    rows = read_record(record)
    passed = sum(1 for r in rows if r["outcome"] == "PASS")
    with open(errors_path, "rb") as errors:
        error_lines = errors.read().decode("utf-8", errors="replace").splitlines()
    print("soak (%s): %d arrivals on %d slots, image %d bytes, %.0f s, station CPU %.1f s, exit status %d"
          % (mode, args.arrivals, slots, len(image), samples[-1][1], own, status))
    print("%-12s %8s %9s %5s %8s %9s %8s" % ("when", "time s", "RSS KiB", "fds", "threads", "children", "zombies"))
    for when, at, s in samples:
        print("%-12s %8.0f %9d %5d %8d %9d %8d" % (when, at, s["rss_kib"], s["fds"], s["threads"], s["children"],
                                                   s["zombies"]))
    print("record: %d lines, %d PASS; arrivals that did not pass: %d; load average %.1f (on %d processors)"
          % (len(rows), passed, failed[0], os.getloadavg()[0], os.cpu_count()))
    print("every arrival in the record and passed: %s" % ("yes" if len(rows) == args.arrivals == passed else "NO"))
    print("station's standard error: %d lines, %d of them \"wine client error\""
          % (len(error_lines), sum("wine client error" in line for line in error_lines)))
    for line in error_lines[:5]:
        print("  " + line)
    reasons = {}
    for row in rows:
        if row["outcome"] != "PASS":
            key = (row["outcome"], row["result"], row["reason"])
            reasons[key] = reasons.get(key, 0) + 1
    for (outcome, result, reason), count in sorted(reasons.items(), key=lambda item: -item[1]):
        print("  %d x %s (%s) %s" % (count, outcome, result, reason))


def process_of(path_part):
    """The Linux process whose command line names `path_part` (a Wine
    program's Windows path), or None."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as cmdline:
                words = cmdline.read().split(b"\0")
        except OSError:
            continue
        if words and path_part.encode() in words[0]:
            return int(name)
    return None


def run_window(lines, folder, image, image_path, count):
    import shutil
    import guiwin
    kelenv = lines.kelenv
    devices = [lines.open({"role": "xmodem", "wire": True}) for _ in range(count)]
    place = tempfile.mkdtemp(prefix="kel-window-", dir=folder)
    for program in ("kel.exe", "kelcli.exe"):
        shutil.copyfile(kelenv.exe(program), os.path.join(place, program))
    record = os.path.join(folder, "window-%d.csv" % count)
    profile = os.path.join(place, "bench.kelstation")
    with open(profile, "w", encoding="utf-8") as out:
        out.write("image = %s\nsha256 = %s\nports = %s\ntrigger = key\nrecord = %s\noperator = bench\nlot = L\n"
                  % (lines.path(image_path), hashlib.sha256(image).hexdigest(), ",".join(c for c, _ in devices),
                     lines.path(record)))
    kel = subprocess.Popen([kelenv.WINE, os.path.join(place, "kel.exe"), lines.path(profile)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    try:
        window = "#" + guiwin.probe("wait", "kel", 30000)[0].split(" ")[1]
        pid = process_of(os.path.basename(place))
        time.sleep(1.0)
        before = proc_cpu_seconds(pid)
        started = time.monotonic()
        guiwin.probe("key", window, "-", "SPACE")
        rows = []
        while len(rows) < count and time.monotonic() - started < 600:
            time.sleep(0.1)
            rows = read_record(record) if os.path.exists(record) else []
        wall = time.monotonic() - started
        cpu = proc_cpu_seconds(pid) - before
        guiwin.probe("close", window, check=False)
        kel.wait(timeout=60)
    finally:
        if kel.poll() is None:
            kel.kill()
        for com, _ in devices:
            lines.close(com)
    passed = sum(1 for r in rows if r["outcome"] == "PASS")
    return {"count": count, "wall": wall, "cpu": cpu, "passed": passed}


def window(args, lines, folder, image, image_path):
    if not args.wine:
        sys.exit("window: kel.exe runs under Wine only (give --wine)")
    counts = [int(c) for c in args.counts.split(",")] if args.counts else [1, 64]
    print("window: image %d bytes at %d bit/s emulated, line limit %.2f s per unit; %d processors"
          % (len(image), SPEED, line_limit_seconds(len(image)), os.cpu_count()), flush=True)
    print("%-5s %8s %6s %12s %10s   %8s %6s %12s" % ("units", "wall s", "ratio", "window CPU", "passed",
                                                    "kelcli s", "ratio", "station CPU"))
    one_window = one_cli = None
    for count in counts:
        w = run_window(lines, folder, image, image_path, count)
        c = run_scale(lines, folder, image, image_path, count)
        one_window = one_window or w["wall"]
        one_cli = one_cli or c["wall"]
        print("%-5d %8.2f %6.2f %12.2f %10s   %8.2f %6.2f %12.2f" % (
            count, w["wall"], w["wall"] / one_window, w["cpu"], "%d/%d" % (w["passed"], count), c["wall"],
            c["wall"] / one_cli, c["station_cpu"]), flush=True)


def main():
    parser = argparse.ArgumentParser(description="kelcli station benchmark")
    parser.add_argument("what", choices=["scale", "soak", "window"])
    parser.add_argument("--wine", action="store_true", help="kelcli.exe under Wine instead of the native kelcli")
    parser.add_argument("--size", type=int, help="image size in bytes (scale: 50 KiB, soak: 1 KiB)")
    parser.add_argument("--units", action="store_true", help="scale: serial numbers, operator, lot, boot check")
    parser.add_argument("--counts", help="scale: unit counts, one first (native 1,16,32,64; Wine 1,8,16)")
    parser.add_argument("--arrivals", type=int, default=2000, help="soak: units in all (default 2000)")
    parser.add_argument("--slots", type=int, default=16, help="soak: ports at once (default 16)")
    args = parser.parse_args()
    size = args.size or (1024 if args.what == "soak" else 50 * 1024)
    with tempfile.TemporaryDirectory(prefix="kel-bench-") as folder:
        lines = Lines(args.wine, folder)
        try:
            image = bytearray(os.urandom(size))
            offset, field = SERIAL_FIELD
            image[offset:offset + field] = b"\xff" * field  # a blank field for --units
            image = bytes(image)
            image_path = os.path.join(folder, "image.bin")
            with open(image_path, "wb") as out:
                out.write(image)
            {"scale": scale, "soak": soak, "window": window}[args.what](args, lines, folder, image, image_path)
        finally:
            lines.shutdown()


if __name__ == "__main__":
    main()
