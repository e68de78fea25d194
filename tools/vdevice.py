#!/usr/bin/env python3
"""Virtual serial device for kel: the far end of a Wine COM port.

Each device is a Linux pty whose slave is linked into the Wine prefix as a COM
port (dosdevices/comN). The device keeps its own slave descriptor open, so the
Windows side can close and reopen the port without hanging up the line. It
records every byte that crosses the line, in both directions, with a time
stamp and the line speed that the Windows side had set when the byte arrived,
and it plays a scripted role (echo, send given bytes, an XMODEM-1K receiver,
misbehaviours).

The master is in packet mode and the slave has EXTPROC set, so every
SetCommState of the Windows side arrives as a control packet: the record then
holds each speed change in order with the data, and each PurgeComm as a flush.

Use:
  vdevice.py serve --port P --prefix WINEPREFIX   control server for the tests
  vdevice.py ping --port P                        is a server there?
  vdevice.py run --prefix WINEPREFIX --com com20 --script JSON [--record FILE]
                                                  one device until Ctrl+C
  vdevice.py devices --count N [--prefix WINEPREFIX [--serial-map [--probe EXE]]]
                     [--script JSON] [--fast] [--image FILE]...
                                                  N devices for a station until
                                                  Ctrl+C (tools/devices.sh), at
                                                  the line's rate unless --fast;
                                                  with --serial-map also in the
                                                  prefix's serial device map

Control protocol (TCP on 127.0.0.1, one request per connection, text lines):
  OPEN <script json>     -> OK COMn
  RECORD COMn            -> OK <count>, then one line per event:
                            <ms since open> <kind> <speed> <hex bytes or ->
                            kinds: in (to the device), out (from the device),
                            speed (a line setting changed), flush (purge)
  HANGUP COMn            -> OK   (the line goes dead: the pty's master closed,
                                  as a device unplugged; the port's path
                                  is gone and cannot be opened again)
  CLOSE COMn             -> OK   (device removed, link deleted)
  STATE COMn             -> OK <json of the role's state>
"""
import argparse
import contextlib
import heapq
import json
import os
import selectors
import signal
import socket
import struct
import sys
import termios
import time
import tty
import fcntl

EXTPROC = getattr(termios, "EXTPROC", 0o200000)
TIOCPKT = getattr(termios, "TIOCPKT", 0x5420)
TIOCPKT_DATA = 0
TIOCPKT_FLUSHREAD = 1
TIOCPKT_FLUSHWRITE = 2
TIOCPKT_IOCTL = 64

SPEEDS = {}
for _name in dir(termios):
    if _name.startswith("B") and _name[1:].isdigit():
        SPEEDS[getattr(termios, _name)] = int(_name[1:])


class Clock:
    """Shared time source and timer queue of the event loop."""

    def __init__(self):
        self.timers = []
        self.seq = 0

    @staticmethod
    def now():
        return time.monotonic()

    def call_at(self, when, fn):
        self.seq += 1
        heapq.heappush(self.timers, (when, self.seq, fn))

    def call_later(self, delay, fn):
        self.call_at(self.now() + delay, fn)

    def next_delay(self):
        if not self.timers:
            return None
        return max(0.0, self.timers[0][0] - self.now())

    def run_due(self):
        while self.timers and self.timers[0][0] <= self.now():
            _, _, fn = heapq.heappop(self.timers)
            fn()


# --------------------------------------------------------------------------
# Roles. A role sees the bytes that reach the device and answers through
# device.send(); it may keep state that STATE reports.

ROLES = {}


def role(name):
    def register(cls):
        ROLES[name] = cls
        return cls
    return register


class Role:
    def __init__(self, device, params):
        self.device = device
        self.params = params

    def on_input(self, data):
        pass

    def on_speed(self, speed):
        pass

    def on_flush(self):
        pass

    def state(self):
        return {}


@role("silent")
class Silent(Role):
    """Records and never answers."""


@role("echo")
class Echo(Role):
    def on_input(self, data):
        self.device.send(data)


@role("send")
class Send(Role):
    """Sends the hex bytes of params['bytes'] once params['after'] bytes have
    arrived (0: at once), then stays silent."""

    def __init__(self, device, params):
        super().__init__(device, params)
        self.pending = bytes.fromhex(params.get("bytes", ""))
        self.after = int(params.get("after", 0))
        self.received = 0
        if self.after == 0:
            device.clock.call_later(0, self._send)

    def _send(self):
        if self.pending:
            self.device.send(self.pending)
            self.pending = b""

    def on_input(self, data):
        self.received += len(data)
        if self.received >= self.after:
            self._send()


def load_extra_roles():
    """Roles kept in their own modules beside this file (vdevice_*.py)."""
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    for name in sorted(os.listdir(here)):
        if name.startswith("vdevice_") and name.endswith(".py"):
            module = __import__(name[:-3])
            for key, cls in getattr(module, "ROLES", {}).items():
                ROLES[key] = cls


# --------------------------------------------------------------------------


class Device:
    """One pty standing for one serial device."""

    def __init__(self, clock, prefix, com, script):
        self.clock = clock
        self.com = com.upper()
        # Without a prefix (the native kelcli) the device is its pty's path alone.
        self.link = os.path.join(prefix, "dosdevices", com.lower()) if prefix else None
        self.script = script
        self.started = clock.now()
        self.events = []
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        attrs = termios.tcgetattr(self.slave)
        attrs[3] |= EXTPROC
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        fcntl.ioctl(self.master, TIOCPKT, struct.pack("i", 1))
        os.set_blocking(self.master, False)
        self.speed = self.read_speed()
        # Emulated wire: the device takes bytes off its pty no faster than 10
        # bits each at the line speed, so what the sender wrote waits in the
        # port's queue until the line has carried it (where a purge of the
        # transmit queue takes it back, as on a real line) and the sender is
        # held to a real line's pace.
        self.emulate_wire = bool(script.get("wire", False))
        self.wire_free_at = 0.0
        # Set by the server: stops watching the pty until the given time.
        self.hold_input = None
        self.held = False
        self.dead = False
        # Told when the device hangs up, by a request or by its role: the
        # server then stops watching the closed master.
        self.on_hangup = None
        self.slave_path = os.ttyname(self.slave)
        if self.link:
            if os.path.lexists(self.link):
                os.unlink(self.link)
            os.symlink(self.slave_path, self.link)
        role_name = script.get("role", "silent")
        if role_name not in ROLES:
            raise ValueError("unknown role %r" % role_name)
        self.role = ROLES[role_name](self, script)

    def read_speed(self):
        try:
            attrs = termios.tcgetattr(self.slave)
        except (OSError, TypeError):
            return 0
        return SPEEDS.get(attrs[5], 0)

    def record(self, kind, data=b""):
        ms = (self.clock.now() - self.started) * 1000.0
        self.events.append((ms, kind, self.speed, data))

    def send(self, data):
        if self.dead or not data:
            return
        self.record("out", data)
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.master, view)
            except BlockingIOError:
                time.sleep(0.001)
                continue
            except OSError:
                return
            view = view[n:]

    # The most bytes the emulated wire takes off the pty at once: about 5 ms
    # of the line at 115200 bit/s.
    WIRE_READ_LIMIT = 64

    def on_readable(self, wire_start=None):
        """Takes what the pty holds. With the emulated wire: as much as the
        line carries in a few milliseconds, plus what it carried meanwhile
        when the device comes late (wire_start: when the line became free
        for these bytes), so the device keeps the line's pace."""
        limit = 65536
        if self.emulate_wire and self.speed:
            late = 0.0 if wire_start is None else max(0.0, self.clock.now() - wire_start)
            limit = self.WIRE_READ_LIMIT + int(late * self.speed / 10.0)
        try:
            packet = os.read(self.master, 1 + limit)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            return
        if not packet:
            return
        status, data = packet[0], packet[1:]
        if status == TIOCPKT_DATA:
            if data:
                self.deliver(data, wire_start)
            return
        if status & TIOCPKT_IOCTL:
            speed = self.read_speed()
            if speed != self.speed:
                self.speed = speed
                self.record("speed")
                self.role.on_speed(speed)
        if status & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE):
            self.record("flush")
            self.role.on_flush()

    def deliver(self, data, wire_start=None):
        self.record("in", data)
        if not self.emulate_wire or not self.speed:
            self.role.on_input(data)
            return
        start = wire_start if wire_start is not None else max(self.clock.now(), self.wire_free_at)
        self.wire_free_at = start + len(data) * 10.0 / self.speed
        self.clock.call_at(self.wire_free_at, lambda: self.role.on_input(data))
        # The next bytes are on the wire only once these have gone by.
        if self.hold_input is not None:
            self.hold_input(self.wire_free_at)

    def hangup(self):
        """The line goes dead, as when the device is unplugged: the master is
        closed, so every holder of the port sees the hang-up and the pty's
        path goes away. The device keeps its own slave until it is closed:
        while one is open the pty's number is not handed to another device,
        so a program that opens the gone port again finds nothing there
        rather than someone else's line."""
        if self.dead:
            return
        self.dead = True
        if self.on_hangup is not None:
            self.on_hangup(self)
        try:
            os.close(self.master)
        except OSError:
            pass

    @property
    def path(self):
        """The pty's path, which the native kelcli opens."""
        return self.slave_path

    def close(self):
        self.hangup()
        if self.slave is not None:
            try:
                os.close(self.slave)
            except OSError:
                pass
            self.slave = None
        if self.link and os.path.lexists(self.link):
            os.unlink(self.link)

    def record_lines(self):
        lines = []
        for ms, kind, speed, data in self.events:
            lines.append("%.1f %s %d %s" % (ms, kind, speed, data.hex() if data else "-"))
        return lines


class Server:
    def __init__(self, prefix, port, first_com=21):
        self.prefix = prefix
        self.clock = Clock()
        self.selector = selectors.DefaultSelector()
        self.devices = {}
        self.next_com = first_com
        self.listener = None
        if port is not None:
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.listener.bind(("127.0.0.1", port))
            self.listener.listen(16)
            self.selector.register(self.listener, selectors.EVENT_READ, ("listen", None))

    def free_com(self):
        while True:
            name = "com%d" % self.next_com
            self.next_com += 1
            if self.next_com > 250:
                self.next_com = 21
            if name.upper() not in self.devices:
                return name

    def open_device(self, script, com=None):
        device = Device(self.clock, self.prefix, com or self.free_com(), script)
        self.devices[device.com] = device
        self.selector.register(device.master, selectors.EVENT_READ, ("device", device))
        device.on_hangup = self.forget_line
        device.hold_input = lambda until: self.hold_line(device, until)
        return device

    def hold_line(self, device, until):
        """Leaves the device's pty unread until `until` (its emulated wire
        is busy), then takes the next bytes, or watches it again when none
        are there."""
        self.forget_line(device)
        device.held = True

        def resume():
            if device.dead or self.devices.get(device.com) is not device:
                return
            device.held = False
            device.on_readable(wire_start=until)
            if device.held or device.dead:
                return  # the next bytes are on the wire
            try:
                self.selector.register(device.master, selectors.EVENT_READ, ("device", device))
            except (KeyError, ValueError):
                pass  # watched already
        self.clock.call_at(until, resume)

    def forget_line(self, device):
        try:
            self.selector.unregister(device.master)
        except (KeyError, ValueError):
            pass

    def drop_device(self, device, remove):
        if remove:
            device.close()
            self.devices.pop(device.com, None)
        else:
            device.hangup()

    def handle_request(self, line):
        verb, _, rest = line.strip().partition(" ")
        verb = verb.upper()
        if verb == "PING":
            return ["OK"]
        if verb == "OPEN":
            script = json.loads(rest) if rest.strip() else {}
            device = self.open_device(script, script.get("com"))
            return ["OK " + device.com]
        device = self.devices.get(rest.strip().upper())
        if device is None:
            return ["ERR no device " + rest.strip()]
        if verb == "RECORD":
            lines = device.record_lines()
            return ["OK %d" % len(lines)] + lines
        if verb == "STATE":
            return ["OK " + json.dumps(device.role.state())]
        if verb == "HANGUP":
            self.drop_device(device, remove=False)
            return ["OK"]
        if verb == "CLOSE":
            self.drop_device(device, remove=True)
            return ["OK"]
        return ["ERR unknown request " + verb]

    def serve_client(self, conn):
        conn.settimeout(5)
        data = b""
        try:
            while not data.endswith(b"\n"):
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            try:
                reply = self.handle_request(data.decode("utf-8"))
            except Exception as error:  # a bad request must not stop the server
                reply = ["ERR %s" % error]
            conn.sendall(("\n".join(reply) + "\n").encode("utf-8"))
        except OSError:
            pass
        finally:
            conn.close()

    def step(self):
        timeout = self.clock.next_delay()
        if timeout is None or timeout > 0.2:
            timeout = 0.2
        for key, _ in self.selector.select(timeout):
            kind, device = key.data
            if kind == "listen":
                conn, _ = self.listener.accept()
                self.serve_client(conn)
            else:
                device.on_readable()
        self.clock.run_due()

    def shutdown(self):
        for device in list(self.devices.values()):
            self.drop_device(device, remove=True)


def request(port, line, timeout=10):
    """One request to a device server; returns the reply lines."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
        conn.sendall((line + "\n").encode("utf-8"))
        data = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
    return data.decode("utf-8").splitlines()


# The COM names of a station's devices: above the ones the device server
# hands out first, and never one that is linked already.
STATION_FIRST_COM = 101


def station_com_names(prefix, count):
    names, number = [], STATION_FIRST_COM
    while len(names) < count and number <= 255:
        name = "com%d" % number
        if not os.path.lexists(os.path.join(prefix, "dosdevices", name)):
            names.append(name)
        number += 1
    if len(names) < count:
        raise SystemExit("vdevice: no %d free COM names in %s" % (count, prefix))
    return names


def run_devices(args, stopping):
    """N devices for a station until Ctrl+C: prints the port list to pass to
    kelcli (COM names in a Wine prefix, else the ptys' paths), then, at the
    end, every run each device saw."""
    import run_verdict
    script = json.loads(args.script)
    # A real line's pace unless asked otherwise: what a demo shows is then
    # what a device on a cable takes.
    if args.fast:
        script["wire"] = False
    else:
        script.setdefault("wire", True)
    files = []
    for path in args.image:
        with open(path, "rb") as image:
            files.append((path, image.read()))
    server = Server(args.prefix, None)
    coms = station_com_names(args.prefix, args.count) if args.prefix else \
        ["tty%d" % i for i in range(args.count)]
    devices = [server.open_device(dict(script), com) for com in coms]
    ports = [device.com if args.prefix else device.path for device in devices]
    listing = contextlib.nullcontext()
    if args.serial_map:
        import serial_device_map
        listing = serial_device_map.SerialDeviceMap(ports, args.probe)
    try:
        with listing:
            pace = "at the line's rate" if script["wire"] else "fast: faster than any line"
            print("devices: %d virtual devices (%s, %s); the port list to pass to kelcli:"
                  % (len(devices), script.get("role"), pace))
            print(",".join(ports), flush=True)
            print("devices: Ctrl+C ends them and tells what each received", flush=True)
            while not stopping:
                server.step()
            for port, device in zip(ports, devices):
                for line in run_verdict.verdict_lines(device.role.state(), files):
                    print("devices: %s %s" % (port, line))
            sys.stdout.flush()
    finally:
        server.shutdown()


def main():
    load_extra_roles()
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="cmd", required=True)
    serve = sub.add_parser("serve")
    serve.add_argument("--port", type=int, required=True)
    serve.add_argument("--prefix", required=True)
    ping = sub.add_parser("ping")
    ping.add_argument("--port", type=int, required=True)
    run = sub.add_parser("run")
    run.add_argument("--prefix", required=True)
    run.add_argument("--com", required=True)
    run.add_argument("--script", default='{"role": "echo"}')
    run.add_argument("--record", help="file that receives the record at the end")
    devices = sub.add_parser("devices")
    devices.add_argument("--count", type=int, required=True)
    devices.add_argument("--prefix", help="Wine prefix whose COM ports they become (none: the native kelcli's)")
    devices.add_argument("--script", default='{"role": "xmodem", "repeat": true}')
    devices.add_argument("--image", action="append", default=[], help="a file the runs are compared with")
    devices.add_argument("--fast", action="store_true", help="take bytes as fast as they come, not at the line's rate")
    devices.add_argument("--serial-map", action="store_true",
                         help="also list the ports in the prefix's serial device map (WINE from the environment)")
    devices.add_argument("--probe", help="guiprobe.exe, to tell kel's window of the ports")
    args = parser.parse_args()

    if args.cmd == "ping":
        try:
            ok = request(args.port, "PING") == ["OK"]
        except OSError:
            ok = False
        sys.exit(0 if ok else 1)

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
    signal.signal(signal.SIGHUP, signal.SIG_IGN)

    if args.cmd == "devices":
        run_devices(args, stopping)
        return

    if args.cmd == "serve":
        server = Server(args.prefix, args.port)
        while not stopping:
            server.step()
        server.shutdown()
        return

    server = Server(args.prefix, None)
    device = server.open_device(json.loads(args.script), args.com)
    print("vdevice: %s -> %s (%s)" % (device.com, device.link, os.ttyname(device.slave)), flush=True)
    while not stopping:
        server.step()
    if args.record:
        with open(args.record, "w") as out:
            out.write("\n".join(device.record_lines()) + "\n")
    server.shutdown()


if __name__ == "__main__":
    main()
