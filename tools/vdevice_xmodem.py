"""Device roles for kel's serial download: the device that takes the 47-byte
download-mode frame and then receives the image by XMODEM-1K.

  xmodem      kel's device played here: an XMODEM-1K receiver (CRC or
              checksum) that can also misbehave on a script
  lrzsz_rx    a bridge to lrzsz `rx`, an independent XMODEM receiver

Both take the frame at the user's speed and wait for the sender to reopen the
port at 115200 before they say anything: under Wine, the sender's PurgeComm
throws away whatever the device sent before it.

Script keys of "xmodem" (all optional):
  mode                "crc" (start byte "C", default) or "checksum" (NAK)
  output              file that receives the image (all blocks, fill included)
                      once the EOT has been acknowledged
  start               "normal" (default) or "none" (never send a start byte)
  start_byte          hex byte sent instead of "C"/NAK, e.g. "41"
  start_prefix        hex bytes sent once before the first start byte, e.g.
                      "1843" (CAN then "C")
  start_delay_ms      pause after the speed change to 115200 (default 150;
                      after the reopen's purge: 20)
  repeat_ms           the start byte is repeated this often until the first
                      block comes (default 1000)
  cancel_after_block  k: answer block k with CAN CAN (0: at once, instead of
                      a start byte)
  nak_block, nak_count
                      answer the first nak_count arrivals of block k with NAK
  lose_block, lose_count
                      the first lose_count arrivals of block k are lost on
                      the line: the device never answers them
  dead_after_block    k: acknowledge block k, then never answer again
  hangup_at           where the device is unplugged (its line goes dead, its
                      port's path is gone): "start" (when it would send its
                      first start byte), k (when block k has arrived whole,
                      before any reply) or "eot" (when the first EOT arrives)
  noise_after_block, noise
                      after acknowledging block k, send the hex bytes of noise
                      (in the same write as the ACK)
  late_ack_block, late_ack_ms
                      a device erasing flash: block k is taken, but its ACK
                      comes late_ack_ms after it arrived, and not before a
                      resent copy of it has arrived; what arrives meanwhile
                      is handled after that ACK (the copy is acknowledged as
                      a duplicate), and all those replies go out in one
                      write with the late ACK
  ack_delay_ms        each accepted block is acknowledged this much later (a
                      device that writes each block to flash), so that a
                      transfer lasts long enough to be watched
  late_ack_gap_ms     with late_ack_block: the late ACK goes out alone, and
                      the replies to what arrived meanwhile (the duplicate's
                      ACK first) this much later, as a device that handles
                      the copy only after its ACK would send them
  late_ack_gap_cancel true, with late_ack_gap_ms: after the gap the device
                      gives up instead: CAN CAN, and it answers nothing more
  start_in_flight     true: the start byte's repeat timer fires while block 1
                      arrives: the start byte goes out once more, in the same
                      write ahead of the block's reply
  stray_after_block, stray, stray_ms
                      once block k has been taken, send the hex bytes of stray
                      (default "43", a start byte whose timer fired just as
                      the block arrived) stray_ms later (default 5), apart
                      from the block's reply (with ack_delay_ms beyond
                      stray_ms, they come ahead of it)
  chatter_after_eot, chatter_ms
                      after acknowledging the EOT, send the hex byte
                      chatter_after_eot every chatter_ms (default 500) for
                      ever, like a boot log
  damage_block, damage_count
                      the first damage_count arrivals of block k (or of each
                      block of a list) come damaged (their check fails):
                      answered as bad_reply says
  bad_reply           how a damaged packet is answered: "nak" (default), "c"
                      (the start byte, as bootloaders that answer a damaged
                      block with "C" do) or "none" (silence)
  flash_block, flash_ms
                      block k (-1: every block) is written to flash before
                      its ACK, which comes flash_ms after it arrived; what
                      arrives meanwhile is handled after the ACK, in order
  own_nak_ms          the device's own timer: after this much silence it
                      sends own_byte (hex, default "15", a NAK) on its own,
                      then every own_nak_every_ms (default own_nak_ms), ten
                      times at most; counted from the last byte it received
                      (own_nak_from "byte", default) or the last byte it sent
                      ("answer"); running out while flash is written, it
                      sends just after the write's ACK
  latency_ms          the line's latency each way, once the frame is taken:
                      what the sender writes reaches the receiver this much
                      later, and what the receiver says reaches the sender
                      this much later
  eot_reply           "ack" (default), "nak" (at once) or "none"
  eot_ack_ms          the first EOT is acknowledged this much after it
                      arrived (a device that closes its image first); the
                      receiver has then finished and answers no later EOT,
                      as a receiver program that exits
  repeat              true: one device takes several runs in a row. A run is
                      over once its transfer has begun and the sender is back
                      at a speed other than 115200 (the reopen at the user's
                      speed after the transfer, or the next run's open after
                      a cancel), or once its transfer has ended: EOT
                      acknowledged, cancelled by either side (the sender's
                      cancel is two CAN bytes in a row between packets), or
                      abandoned (no byte from the sender for silence_ms while
                      the device waits for one: a sender that vanished mid-
                      packet). The bytes that come then are the run's closing
                      bytes, and the next STX begins the next frame.
  boot_text           a device that boots its new image: once the EOT has
                      been acknowledged and the sender is back at its own
                      speed (a speed other than 115200, or at 115200 the
                      reopen's purge), send this text (UTF-8; "\r\n" and
                      all) boot_delay_ms later (default 300), at the line's
                      speed then; with repeat, after each run's transfer
  boot_hex            the same as hex bytes (for bytes that are no UTF-8)
  silence_ms          with repeat: the silence that ends a transfer (default
                      10000: longer than any wait of a live sender, which
                      resends a packet after 5 s without a reply)

STATE of "xmodem": frame (hex), frame_speed, boot_sent, phase (idle, starting,
receiving, done, cancelled, abandoned, dead, gone), mode, blocks (accepted),
block_numbers, packets (all that arrived, resends included), duplicates, bad,
eots, cans, received (bytes), sha256, unfilled_sha256 (of the data without
the last block's 0x1A fill), start_bytes_sent, before_reopen; with
repeat also closing (hex: what came after the run was over) and runs (the
states of the finished runs, oldest first).

Script keys of "lrzsz_rx": dir (output folder), name (bare file name: rx
refuses paths), mode ("crc" or "checksum"), start_delay_ms, damage_block (a
list: the first arrival of each of these blocks is damaged on its way to rx).
STATE: frame, frame_speed, started, released, rx_exit.
"""
import binascii
import hashlib
import os
import select
import subprocess
import threading

STX = 0x02
EOT = 0x04
ACK = 0x06
NAK = 0x15
CAN = 0x18
CRC_START = 0x43

FRAME_LENGTH = 47
TRANSFER_SPEED = 115200
BLOCK_DATA = 1024


def crc16_xmodem(data):
    # binascii's CRC-CCITT with initial value 0 is CRC-16/XMODEM; in C, so a
    # block is checked in microseconds and the ACK is not held up.
    return binascii.crc_hqx(data, 0)


class ReceiverCore:
    """XMODEM-1K receiver, apart from any line: feed() takes the bytes that
    arrive, `send` carries the replies, `call_later(seconds, fn)` runs timers.
    begin() is called once the sender listens at the transfer speed."""

    def __init__(self, params, send, call_later, hang_up=None):
        self.params = params
        self.send = send
        self.call_later = call_later
        self.hang_up = hang_up
        self.hangup_at = params.get("hangup_at")
        self.crc = params.get("mode", "crc") != "checksum"
        self.packet_size = 3 + BLOCK_DATA + (2 if self.crc else 1)
        self.start_byte = bytes.fromhex(params["start_byte"]) if "start_byte" in params else \
            bytes([CRC_START if self.crc else NAK])
        self.repeat = int(params.get("repeat_ms", 1000)) / 1000.0
        self.cancel_after = params.get("cancel_after_block")
        self.nak_block = params.get("nak_block")
        self.naks_left = int(params.get("nak_count", 0))
        self.dead_after = params.get("dead_after_block")
        self.noise_after = params.get("noise_after_block")
        self.noise = bytes.fromhex(params.get("noise", ""))
        self.eot_reply = params.get("eot_reply", "ack")
        self.output = params.get("output")
        self.late_ack_block = params.get("late_ack_block")
        self.late_ack = int(params.get("late_ack_ms", 6000)) / 1000.0
        self.late_ack_gap = int(params.get("late_ack_gap_ms", 0)) / 1000.0
        self.ack_delay = int(params.get("ack_delay_ms", 0)) / 1000.0
        self.late_ack_sent = False
        self.late_ack_gap_cancel = bool(params.get("late_ack_gap_cancel", False))
        self.eot_ack_delay = params.get("eot_ack_ms")
        self.lose_block = params.get("lose_block")
        self.losses_left = int(params.get("lose_count", 0))
        self.start_in_flight = bool(params.get("start_in_flight", False))
        self.stray_after = params.get("stray_after_block")
        self.stray = bytes.fromhex(params.get("stray", "43"))
        self.stray_delay = int(params.get("stray_ms", 5)) / 1000.0
        self.chatter = bytes.fromhex(params.get("chatter_after_eot", ""))
        self.chatter_interval = int(params.get("chatter_ms", 500)) / 1000.0
        damaged = params.get("damage_block", [])
        self.damages_left = {k: int(params.get("damage_count", 0))
                             for k in (damaged if isinstance(damaged, list) else [damaged])}
        self.bad_reply = {"nak": bytes([NAK]), "c": bytes([CRC_START]) if self.crc else bytes([NAK]),
                          "none": b""}[params.get("bad_reply", "nak")]
        self.flash_block = params.get("flash_block")
        self.flash = int(params.get("flash_ms", 0)) / 1000.0
        self.flashing = False
        self.own_timer = int(params.get("own_nak_ms", 0)) / 1000.0
        self.own_every = int(params.get("own_nak_every_ms", params.get("own_nak_ms", 0))) / 1000.0
        self.own_byte = bytes.fromhex(params.get("own_byte", "15"))
        self.own_from_answer = params.get("own_nak_from", "byte") == "answer"
        self.own_generation = 0
        self.own_sent = 0
        self.busy_input = None   # bytes held while the device is "erasing"
        self.erase_over = False
        self.prefix = b""        # goes out ahead of the next reply
        self.batch = None        # replies gathered for one write

        self.phase = "idle"      # idle, starting, receiving, done, cancelled, dead
        self.packet = bytearray()
        self.expected = 1
        self.data = bytearray()
        self.blocks = 0
        self.block_numbers = []
        self.packets = 0
        self.duplicates = 0
        self.bad = 0
        self.eots = 0
        self.cans = 0
        self.cans_in_a_row = 0   # between packets: two are the sender's cancel
        self.start_bytes_sent = 0
        self.chatter_sent = 0

    def _out(self, data):
        data, self.prefix = self.prefix + data, b""
        if self.batch is not None:
            self.batch += data
        else:
            self.send(data)
        if data and self.own_from_answer:
            self._arm_own_timer(self.own_timer)

    # -- the device's own timer

    def _arm_own_timer(self, after):
        if self.own_timer <= 0 or self.phase != "receiving":
            return
        self.own_generation += 1
        generation = self.own_generation
        self.call_later(after, lambda: self._own_tick(generation))

    def _own_tick(self, generation):
        if generation != self.own_generation or self.phase != "receiving" or self.own_sent >= 10:
            return
        if self.flashing:
            # Its timer ran out while it wrote flash: it looks again just after.
            self.call_later(0.01, lambda: self._own_tick(generation))
            return
        if self.packet:
            self._arm_own_timer(self.own_timer)  # inside a packet: it waits
            return
        self.own_sent += 1
        self.send(self.own_byte)
        self._arm_own_timer(self.own_every)

    # -- start

    def _unplug_at(self, where):
        """Hangs the line up when the script puts the unplugging here."""
        if self.hangup_at != where or self.hang_up is None or self.phase == "gone":
            return False
        self.phase = "gone"
        self.hang_up()
        return True

    def begin(self):
        if self.phase != "idle":
            return
        if self._unplug_at("start"):
            return
        if self.cancel_after == 0:
            self.phase = "cancelled"
            self._out(bytes([CAN, CAN]))
            return
        if self.params.get("start", "normal") == "none":
            self.phase = "receiving"
            return
        self.phase = "starting"
        prefix = bytes.fromhex(self.params.get("start_prefix", ""))
        if prefix:
            self._out(prefix)
            self.call_later(self.repeat, self._tick)
        else:
            self._tick()

    def _tick(self):
        if self.phase != "starting":
            return
        self._out(self.start_byte)
        self.start_bytes_sent += 1
        self.call_later(self.repeat, self._tick)

    # -- reception

    def feed(self, data):
        if data and not self.own_from_answer:
            self._arm_own_timer(self.own_timer)
        if self.busy_input is not None:
            self.busy_input += data
            self._maybe_end_erase()
            return
        i = 0
        n = len(data)
        while i < n:
            if self.packet:
                take = min(self.packet_size - len(self.packet), n - i)
                self.packet += data[i:i + take]
                i += take
                if len(self.packet) == self.packet_size:
                    packet = bytes(self.packet)
                    self.packet = bytearray()
                    self._on_packet(packet)
                    if self.busy_input is not None:   # the block began an erase
                        self.busy_input += data[i:]
                        return
                continue
            byte = data[i]
            i += 1
            self._on_byte(byte)

    def _on_byte(self, byte):
        if byte == CAN:
            self.cans += 1
            self.cans_in_a_row += 1
            if self.phase == "starting" and self.cans >= 2:
                self.phase = "cancelled"  # the sender gave up: stop asking
            elif self.phase == "receiving" and self.cans_in_a_row >= 2:
                self.phase = "cancelled"  # the sender gave up mid-transfer
            return
        self.cans_in_a_row = 0
        if self.phase == "starting" and byte in (STX, EOT):
            self.phase = "receiving"
        if self.phase not in ("receiving", "done", "dead"):
            return
        if byte == STX:
            self.packet.append(byte)
            if self.start_in_flight and self.blocks == 0 and self.packets == 0:
                self.start_in_flight = False
                self.prefix = self.start_byte
                self.start_bytes_sent += 1
        elif byte == EOT:
            self._on_eot()

    def _reply(self, data):
        if self.phase != "dead":
            self._out(data)

    def _check_ok(self, packet):
        payload = packet[3:3 + BLOCK_DATA]
        if self.crc:
            return crc16_xmodem(payload) == (packet[-2] << 8 | packet[-1])
        return sum(payload) & 0xFF == packet[-1]

    def _on_packet(self, packet):
        self.packets += 1
        if self.phase in ("dead", "done", "cancelled", "gone"):
            return
        if self._unplug_at(self.blocks + 1):
            return
        number, complement = packet[1], packet[2]
        damaged = number == self.expected and self.damages_left.get(self.blocks + 1, 0) > 0
        if damaged:
            self.damages_left[self.blocks + 1] -= 1
        if damaged or number != 255 - complement or not self._check_ok(packet):
            self.bad += 1
            self._reply(self.bad_reply)
            return
        if number == self.expected and self.blocks + 1 == self.lose_block and self.losses_left > 0:
            self.losses_left -= 1
            return                        # lost on the line: never seen, never answered
        if self.blocks and number == (self.expected - 1) & 0xFF:
            self.duplicates += 1          # our ACK was lost or late: take it again
            self._reply(bytes([ACK]))
            return
        if number != self.expected:
            self.phase = "cancelled"      # out of step: no way to recover
            self._out(bytes([CAN, CAN]))
            return
        ordinal = self.blocks + 1
        if ordinal == self.nak_block and self.naks_left > 0:
            self.naks_left -= 1
            self._reply(bytes([NAK]))
            return
        self.data += packet[3:3 + BLOCK_DATA]
        self.blocks = ordinal
        self.block_numbers.append(number)
        self.expected = (number + 1) & 0xFF
        if ordinal == self.cancel_after:
            self.phase = "cancelled"
            self._out(bytes([CAN, CAN]))
            return
        if ordinal == self.late_ack_block:
            self.busy_input = bytearray()
            self.erase_over = False
            self.call_later(self.late_ack, self._erase_time_over)
            return
        if self.flash > 0 and self.flash_block in (ordinal, -1):
            self.busy_input = bytearray()
            self.flashing = True
            self.call_later(self.flash, self._flash_written)
            return
        if ordinal == self.stray_after:
            self.call_later(self.stray_delay, lambda: self.send(self.stray))
        reply = bytes([ACK])
        if ordinal == self.noise_after and self.noise:
            reply += self.noise
        if self.ack_delay > 0 and self.batch is None:
            self.call_later(self.ack_delay, lambda: self._out(reply))
        else:
            self._reply(reply)
        if ordinal == self.dead_after:
            self.phase = "dead"

    def _flash_written(self):
        held, self.busy_input = bytes(self.busy_input), None
        self.flashing = False
        self._reply(bytes([ACK]))
        self.feed(held)

    def _erase_time_over(self):
        self.erase_over = True
        self._maybe_end_erase()

    def _maybe_end_erase(self):
        # The late ACK is meant to meet a resent copy: wait for the copy.
        if self.busy_input is None or not self.erase_over or len(self.busy_input) < self.packet_size:
            return
        if self.late_ack_gap > 0:
            # The late ACK now; what arrived meanwhile (and whatever comes
            # during the gap) is handled after the gap, in its order.
            if not self.late_ack_sent:
                self.late_ack_sent = True
                self.send(bytes([ACK]))
                self.call_later(self.late_ack_gap, self._replay_after_gap)
            return
        held, self.busy_input = bytes(self.busy_input), None
        self.batch = bytearray()
        self._reply(bytes([ACK]))
        self.feed(held)
        replies, self.batch = bytes(self.batch), None
        self.send(replies)

    def _replay_after_gap(self):
        if self.late_ack_gap_cancel:
            self.busy_input = None
            self.phase = "cancelled"
            self.send(bytes([CAN, CAN]))
            return
        held, self.busy_input = bytes(self.busy_input), None
        self.batch = bytearray()
        self.feed(held)
        replies, self.batch = bytes(self.batch), None
        self.send(replies)

    def _on_eot(self):
        self.eots += 1
        if self.phase in ("dead", "gone") or self._unplug_at("eot"):
            return
        if self.eot_ack_delay is not None:
            if self.eots == 1:
                self.call_later(int(self.eot_ack_delay) / 1000.0, self._late_eot_ack)
            return  # later EOTs: the receiver is closing, then gone
        if self.eot_reply == "nak":
            self._reply(bytes([NAK]))
        elif self.eot_reply == "ack":
            first = self.phase != "done"
            self._reply(bytes([ACK]))
            self.phase = "done"
            if first and self.output:
                with open(self.output, "wb") as out:
                    out.write(self.data)
            if first and self.chatter:
                self.call_later(self.chatter_interval, self._chat)

    def _late_eot_ack(self):
        self._reply(bytes([ACK]))
        self.phase = "done"
        if self.output:
            with open(self.output, "wb") as out:
                out.write(self.data)

    def _chat(self):
        if self.chatter_sent * self.chatter_interval > 120:
            return  # long enough for any test; the device may be gone by then
        self.send(self.chatter)
        self.chatter_sent += 1
        self.call_later(self.chatter_interval, self._chat)

    def _without_fill(self):
        """The data without the 0x1A fill of its last block: the sender's file,
        unless that itself ends in 0x1A bytes."""
        end = len(self.data)
        while end > 0 and len(self.data) - end < BLOCK_DATA - 1 and self.data[end - 1] == 0x1A:
            end -= 1
        return bytes(self.data[:end])

    def state(self):
        return {
            "phase": self.phase,
            "mode": "crc" if self.crc else "checksum",
            "blocks": self.blocks,
            "block_numbers": self.block_numbers,
            "packets": self.packets,
            "duplicates": self.duplicates,
            "bad": self.bad,
            "eots": self.eots,
            "cans": self.cans,
            "received": len(self.data),
            "sha256": hashlib.sha256(self.data).hexdigest(),
            "unfilled_sha256": hashlib.sha256(self._without_fill()).hexdigest(),
            "start_bytes_sent": self.start_bytes_sent,
            "chatter_sent": self.chatter_sent,
        }


class PacketDamager:
    """A line that damages packets on their way: the first arrival of each
    listed block (counted from 1, as they come: a packet whose number differs
    from the one before is the next block) gets one byte of its data
    flipped. Bytes outside packets (EOT, CAN) pass unchanged."""

    def __init__(self, blocks, packet_size=3 + BLOCK_DATA + 2):
        self.blocks = set(blocks)
        self.packet_size = packet_size
        self.ordinal = 0
        self.last_number = None
        self.position = 0        # within the packet under way; 0: between packets
        self.damaging = False

    def pass_on(self, data):
        out = bytearray(data)
        for i, byte in enumerate(out):
            if self.position == 0:
                if byte == STX:
                    self.position = 1
                continue
            if self.position == 1 and byte != self.last_number:
                self.ordinal += 1
                self.last_number = byte
                self.damaging = self.ordinal in self.blocks
                self.blocks.discard(self.ordinal)
            elif self.position == 1:
                self.damaging = False
            if self.position == 100 and self.damaging:
                out[i] ^= 0x5A
            self.position += 1
            if self.position == self.packet_size:
                self.position = 0
        return bytes(out)


class FrameThenReopen:
    """The part both roles share: take the 47-byte frame at the user's speed,
    then call ready() once the sender has reopened the port at 115200 (the
    speed change, or the reopen's purge when the speed stays 115200)."""

    def __init__(self, device, params, ready):
        self.device = device
        self.ready = ready
        self.frame = bytearray()
        self.frame_speed = None
        self.start_delay = int(params.get("start_delay_ms", 150)) / 1000.0
        self.fired = False

    def take_frame(self, data):
        """Returns the bytes of `data` behind the frame, or None while the
        frame is incomplete."""
        if len(self.frame) >= FRAME_LENGTH:
            return data
        if self.frame_speed is None:
            self.frame_speed = self.device.speed
        need = FRAME_LENGTH - len(self.frame)
        self.frame += data[:need]
        return data[need:] if len(self.frame) == FRAME_LENGTH else None

    @property
    def frame_done(self):
        return len(self.frame) == FRAME_LENGTH

    def _schedule(self, delay):
        # The speed change and the purge each schedule; the earlier one wins.
        self.device.clock.call_later(delay, self._fire)

    def _fire(self):
        if not self.fired:
            self.fired = True
            self.ready()

    def on_speed(self, speed):
        if self.frame_done and speed == TRANSFER_SPEED:
            self._schedule(self.start_delay)

    def on_flush(self):
        # The purge is the last step of the reopen: from here on, what the
        # device sends reaches the sender.
        if self.frame_done and self.device.speed == TRANSFER_SPEED:
            self._schedule(min(self.start_delay, 0.02))

    def state(self):
        return {"frame": bytes(self.frame).hex(), "frame_speed": self.frame_speed}


class XmodemDevice:
    def __init__(self, device, params):
        self.device = device
        self.params = params
        self.repeat = bool(params.get("repeat", False))
        self.silence = int(params.get("silence_ms", 10000)) / 1000.0
        self.latency = int(params.get("latency_ms", 0)) / 1000.0
        self.runs = []
        text = params.get("boot_text")
        self.boot = text.encode("utf-8") if text is not None else (
            bytes.fromhex(params["boot_hex"]) if "boot_hex" in params else None)
        self.boot_delay = int(params.get("boot_delay_ms", 300)) / 1000.0
        self._new_run()

    def _send_late(self, data):
        self.device.clock.call_later(self.latency, lambda: self.device.send(data))

    def _new_run(self):
        # A line that cannot hang up (a test's stand-in) leaves the script's
        # unplugging out.
        hang_up = getattr(self.device, "hangup", None)
        send = self._send_late if self.latency > 0 else self.device.send
        self.core = ReceiverCore(self.params, send, self.device.clock.call_later, hang_up)
        # Bound to this run's receiver: a timer of an earlier run that fires
        # late can only reach the receiver of its own run.
        self.link = FrameThenReopen(self.device, self.params, self.core.begin)
        self.after_frame_before_reopen = bytearray()
        self.closing = bytearray()
        self.boot_sent = False
        self.boot_scheduled = False
        self.last_input = self.device.clock.now()
        if self.repeat:
            self._watch_silence(self.core)

    def _watch_silence(self, core):
        """Ends a transfer the sender has left without a word (its CAN bytes
        lost inside a packet it never finished), so that the next run's frame
        is taken as a frame, not as the rest of that packet."""
        if core is not self.core or self.device.dead or core.phase in ("done", "cancelled", "dead"):
            return  # a later run has its own watch; an ended transfer needs none
        now = self.device.clock.now()
        silent_until = self.last_input + self.silence
        if core.phase in ("starting", "receiving") and now >= silent_until:
            core.phase = "abandoned"
            return
        # Before the transfer begins the watch only waits, once a second.
        self.device.clock.call_at(max(silent_until, now + 1.0), lambda: self._watch_silence(core))

    def _run_over(self):
        if not self.repeat or self.core.phase == "idle":
            return False
        return self.device.speed != TRANSFER_SPEED or self.core.phase in ("done", "cancelled", "abandoned")

    def _next_run(self):
        self.runs.append(self._run_state())
        if self.core.phase in ("idle", "starting"):
            self.core.phase = "cancelled"  # stop asking for a transfer that ended
        self._new_run()

    def on_input(self, data):
        self.last_input = self.device.clock.now()
        if self._run_over():
            for i, byte in enumerate(data):
                if byte == STX:
                    self._next_run()
                    self.on_input(data[i:])
                    return
                self.closing.append(byte)
            return
        rest = self.link.take_frame(data)
        if not rest:
            return
        if self.core.phase == "idle":
            self.after_frame_before_reopen += rest  # e.g. the run's closing CAN bytes
            return
        if self.latency > 0:
            core = self.core
            self.device.clock.call_later(self.latency, lambda: core.feed(rest))
            return
        self.core.feed(rest)

    def on_speed(self, speed):
        self.link.on_speed(speed)
        if speed != TRANSFER_SPEED:
            self._boot_after_transfer()

    def _boot_after_transfer(self):
        """The sender is back at its own speed after a transfer the device
        took whole: the device boots its new image."""
        if self.boot is not None and not self.boot_scheduled and self.core.phase == "done":
            self.boot_scheduled = True
            core = self.core
            self.device.clock.call_later(self.boot_delay, lambda: self._send_boot(core))

    def _send_boot(self, core):
        # The run it boots after; a later run has its own.
        if core is self.core or self.repeat:
            self.device.send(self.boot)
            if core is self.core:
                self.boot_sent = True

    def on_flush(self):
        self.link.on_flush()
        # At 115200 throughout, the reopen after the transfer shows only as its purge.
        if self.device.speed == TRANSFER_SPEED:
            self._boot_after_transfer()

    def _run_state(self):
        state = self.link.state()
        state["boot_sent"] = self.boot_sent
        state.update(self.core.state())
        state["before_reopen"] = bytes(self.after_frame_before_reopen).hex()
        if self.repeat:
            state["closing"] = bytes(self.closing).hex()
        return state

    def state(self):
        state = self._run_state()
        if self.repeat:
            state["runs"] = list(self.runs)
        return state


class LrzszRxBridge:
    """Relays between the line and lrzsz `rx -X` running on pipes (on a pty
    rx's own tty flushes could wipe its last ACK). rx starts when the frame
    is complete; what it says before the sender has reopened at 115200 is
    held back, and only its latest start byte is passed on."""

    def __init__(self, device, params):
        self.device = device
        self.params = params
        self.link = FrameThenReopen(device, params, self._release)
        self.lock = threading.Lock()
        self.proc = None
        self.held = bytearray()
        self.released = False
        self.rx_exit = None
        damaged = params.get("damage_block", [])
        self.damager = PacketDamager(damaged if isinstance(damaged, list) else [damaged]) if damaged else None

    def _start_rx(self):
        folder = self.params["dir"]
        args = ["rx", "-X", "-b"]
        if self.params.get("mode", "crc") != "checksum":
            args.append("-c")
        args.append(self.params.get("name", "received.bin"))
        log = open(os.path.join(folder, "rx.log"), "wb")
        self.proc = subprocess.Popen(args, cwd=folder, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=log)
        log.close()
        threading.Thread(target=self._pump_rx_output, daemon=True).start()

    def _pump_rx_output(self):
        out = self.proc.stdout.fileno()
        while True:
            if self.device.dead:
                self.proc.kill()
                break
            ready, _, _ = select.select([out], [], [], 0.5)
            if not ready:
                continue
            data = os.read(out, 4096)
            if not data:
                break
            with self.lock:
                if self.released:
                    self.device.send(data)
                else:
                    self.held += data
        self.rx_exit = self.proc.wait()

    def _release(self):
        with self.lock:
            self.released = True
            held = bytes(self.held)
            self.held = bytearray()
            # Start bytes repeated while the port was being reopened would
            # each cost the sender a resend: only the latest goes out.
            if held and all(b in (CRC_START, NAK) for b in held):
                held = held[-1:]
            if held:
                self.device.send(held)

    def on_input(self, data):
        rest = self.link.take_frame(data)
        if self.link.frame_done and self.proc is None:
            self._start_rx()
        if not rest or not self.released or self.rx_exit is not None:
            return
        if self.damager is not None:
            rest = self.damager.pass_on(rest)
        try:
            self.proc.stdin.write(rest)
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError, OSError):
            pass  # rx has finished; the run's closing CAN bytes go nowhere

    def on_speed(self, speed):
        self.link.on_speed(speed)

    def on_flush(self):
        self.link.on_flush()

    def state(self):
        state = self.link.state()
        state.update({"started": self.proc is not None, "released": self.released,
                      "rx_exit": self.rx_exit})
        return state


ROLES = {"xmodem": XmodemDevice, "lrzsz_rx": LrzszRxBridge}
