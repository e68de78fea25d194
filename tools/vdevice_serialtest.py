"""Roles of the virtual serial device for the serial port tests."""


class Drip:
    """Once the first byte arrives, sends params['byte'] (hex, default 55)
    every params['interval_ms'] milliseconds until params['duration_ms'] have
    passed; a line that keeps talking, then falls silent."""

    def __init__(self, device, params):
        self.device = device
        self.byte = bytes.fromhex(params.get("byte", "55"))
        self.interval = int(params.get("interval_ms", 200)) / 1000.0
        self.duration = int(params.get("duration_ms", 1000)) / 1000.0
        self.started_at = None
        self.sent = 0

    def on_input(self, data):
        if self.started_at is None:
            self.started_at = self.device.clock.now()
            self._drip()

    def _drip(self):
        if self.device.clock.now() - self.started_at > self.duration:
            return
        self.device.send(self.byte)
        self.sent += 1
        self.device.clock.call_later(self.interval, self._drip)

    def on_speed(self, speed):
        pass

    def on_flush(self):
        pass

    def state(self):
        return {"sent": self.sent}


ROLES = {"drip": Drip}
