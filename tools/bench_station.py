#!/usr/bin/env python3
"""Benchmark of kelcli's production station (not a test).

Flashes the same image (256 KiB by default) to 1, 4 and 8 virtual devices
at once, each on an emulated 115200 bit/s line (bytes reach the receiver no
faster than 10 bits each), with one station run per unit count:

  kelcli.exe --speed 115200 COMa,COMb,... image.bin   under Wine

and prints side by side: the station's wall time per unit count, the ratio to
one unit, the station's own CPU time (without its units'), the units' own
durations from the record (mean, longest) and how far apart they started,
and whether every device received the image intact. The target: 8 units
in at most 1.15 times the time of one.

  KEL_BUILD_DIR=build python3 tools/bench_station.py [--size BYTES] [--counts 1,4,8]

Run it after tools/test.sh has built the test tree (it uses that build's
kelcli.exe and prefix). It starts the Wine environment itself when no
virtual device server answers on KEL_VDEVICE_PORT, and stops it again.
"""
import argparse
import csv
import datetime
import hashlib
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from bench_xmodem import SPEED, line_limit_seconds, wine_environment  # noqa: E402

TARGET_RATIO = 1.15


def own_cpu_seconds(pid):
    """The process's own CPU time (user and system), without its units',
    read before it is reaped."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def padded_digest(image):
    blocks = (len(image) + 1023) // 1024
    return hashlib.sha256(image + b"\x1a" * (blocks * 1024 - len(image))).hexdigest()


def bench_station(kelenv, image_path, image, count):
    devices = [kelenv.Device({"role": "xmodem", "wire": True}) for _ in range(count)]
    try:
        started = time.monotonic()
        process = subprocess.Popen([kelenv.WINE, kelenv.exe("kelcli.exe"), "--speed", str(SPEED),
                                    "--record", kelenv.windows_path(image_path + ".%d.csv" % count),
                                    ",".join(device.com for device in devices), kelenv.windows_path(image_path)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        wall = time.monotonic() - started
        own = own_cpu_seconds(process.pid)
        status = process.wait()
        states = [device.state() for device in devices]
    finally:
        for device in devices:
            device.close()
    with open(image_path + ".%d.csv" % count, encoding="utf-8", newline="") as record:
        rows = list(csv.DictReader(record))
    starts = [datetime.datetime.fromisoformat(row["start"]) for row in rows]
    durations = [float(row["duration_s"]) for row in rows]
    intact = len(rows) == count and all(state.get("phase") == "done" and state.get("sha256") == padded_digest(image) for state in states)
    return {"count": count, "wall": wall, "station_cpu": own, "status": status,
            "unit_mean": sum(durations) / len(durations), "unit_max": max(durations),
            "start_spread": (max(starts) - min(starts)).total_seconds(),
            "intact": intact}


def main():
    parser = argparse.ArgumentParser(description="kelcli station benchmark: 1, 4 and 8 units at once")
    parser.add_argument("--size", type=int, default=256 * 1024, help="image size in bytes (default 256 KiB)")
    parser.add_argument("--counts", default="1,4,8", help="unit counts (default 1,4,8)")
    args = parser.parse_args()
    counts = [int(c) for c in args.counts.split(",")]

    build = os.path.join(ROOT, os.environ.get("KEL_BUILD_DIR", "build"))
    env = wine_environment(build)
    os.environ.update(env)
    test_tree = os.path.join(build, env["KEL_TEST_ARCH"])
    os.environ.setdefault("KEL_BIN", os.path.join(test_tree, "bin"))
    sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
    import kelenv

    if not os.path.exists(kelenv.exe("kelcli.exe")):
        sys.exit("no %s: build the test tree first (tools/test.sh)" % kelenv.exe("kelcli.exe"))
    ping = subprocess.run([sys.executable, os.path.join(HERE, "vdevice.py"), "ping", "--port",
                           env["KEL_VDEVICE_PORT"]])
    started_env = ping.returncode != 0
    if started_env:
        subprocess.run(["bash", os.path.join(HERE, "wine_env.sh"), "start", build], check=True,
                       stdout=subprocess.DEVNULL)
    try:
        with tempfile.TemporaryDirectory(prefix="kel-bench-") as folder:
            image = os.urandom(args.size)
            image_path = os.path.join(folder, "image.bin")
            with open(image_path, "wb") as out:
                out.write(image)
            print("image: %d bytes, line: %d bit/s emulated, XMODEM-1K line limit %.2f s per unit"
                  % (args.size, SPEED, line_limit_seconds(args.size)))
            results = [bench_station(kelenv, image_path, image, count) for count in counts]
    finally:
        if started_env:
            subprocess.run(["bash", os.path.join(HERE, "wine_env.sh"), "stop", build], stdout=subprocess.DEVNULL)

    one = results[0]["wall"]
    print("%-6s %9s %6s %16s %15s %14s %16s %7s" % ("units", "wall (s)", "ratio", "station CPU (s)",
                                                   "unit mean (s)", "unit max (s)", "start spread (s)", "intact"))
    for r in results:
        print("%-6d %9.2f %6.2f %16.2f %15.2f %14.2f %16.2f %7s"
              % (r["count"], r["wall"], r["wall"] / one, r["station_cpu"], r["unit_mean"], r["unit_max"],
                 r["start_spread"], "yes" if r["intact"] and r["status"] == 0 else "NO"))
    print("load average during the run: %.1f (on %d processors)" % (os.getloadavg()[0], os.cpu_count()))
    worst = max(r["wall"] / one for r in results)
    print("target: every count within %.2f x one unit: %s" % (TARGET_RATIO, "met" if worst <= TARGET_RATIO else
                                                               "NOT met (%.2f)" % worst))


if __name__ == "__main__":
    main()
