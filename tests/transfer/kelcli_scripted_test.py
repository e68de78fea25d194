"""kelcli.exe against a scripted receiver: every branch of the start, block
and end steps, with the result code, the bytes on the wire and the return to
the user's speed. Every run that reports success is checked against what the
device took: the image and its 0x1A fill, nothing less. The cases run side by
side (each on its own device), since most of their time is spent waiting out
the sender's time-outs."""
import concurrent.futures
import hashlib
import os
import subprocess
import unittest

from kelcli_support import (ACK, CAN, EOT, FAILURE, STX, SUCCESS, Packet, Wire, assert_frame_at_user_speed,
                            assert_returned_to_user_speed, image_bytes, kelenv, padded, parse_sender_stream,
                            run_kelcli, settled_record)

SPEED = 38400  # not 115200, so the speed changes show in the record
# A run that does not end within this is taken as one that never ends. Far
# beyond the longest case (ten block sends of 5 s), so load cannot reach it.
RUN_LIMIT_S = 150

# name: (device script, image size, expected result code)
CASES = {
    "no_start_byte": ({"start": "none"}, 3000, -2),
    "other_start_bytes": ({"start_byte": "41", "repeat_ms": 1500}, 3000, -2),
    "can_then_c": ({"start_prefix": "1843"}, 3000, 0),
    "can_can_at_start": ({"cancel_after_block": 0}, 3000, -1),
    "can_can_after_block_2": ({"cancel_after_block": 2}, 5000, -1),
    "nine_naks_then_ack": ({"nak_block": 2, "nak_count": 9}, 5000, 0),
    "ten_naks": ({"nak_block": 2, "nak_count": 10}, 5000, -4),
    "eot_never_acknowledged": ({"eot_reply": "nak"}, 2049, -5),
    "checksum_mode": ({"mode": "checksum"}, 2049, 0),
    "line_dead_after_block_2": ({"dead_after_block": 2}, 5000, -4),
    "noise_after_block_1": ({"noise_after_block": 1, "noise": "00ff55"}, 4000, 0),
    # A device erasing flash acknowledges block 1 after 6 s, when the sender
    # has already sent it again, and then acknowledges the copy too.
    "late_ack_nak_last": ({"late_ack_block": 1, "late_ack_ms": 6000, "nak_block": 3, "nak_count": 1}, 2500, 0),
    "late_ack_nak_middle": ({"late_ack_block": 1, "late_ack_ms": 6000, "nak_block": 2, "nak_count": 1}, 2500, 0),
    "late_ack_no_nak": ({"late_ack_block": 1, "late_ack_ms": 6000}, 2500, 0),
    # The receiver's start byte repeats just as block 1 goes out.
    "start_in_flight": ({"start_in_flight": True, "nak_block": 3, "nak_count": 1}, 2500, 0),
    # Devices that never fall silent: no phase may wait for them for ever.
    "start_bytes_every_half_second": ({"start_byte": "41", "repeat_ms": 500}, 3000, -2),
    "boot_log_after_eot": ({"chatter_after_eot": "42", "chatter_ms": 500}, 2049, 0),
}

# Answers later than their wait: the same erasing device acknowledges block 1
# after 6 s, and answers the copy that was resent meanwhile only some time
# after that late ACK. Block 2 is then refused once: in the middle of the
# image, or as its last block. Any answer still owed to block 1 that the
# sender took for block 2's would skip block 2.
LATE_COPY_ANSWER_MS = (30, 700, 1500, 4000)
LATE_IMAGE_SIZES = {"nak_next": 2500, "nak_last": 2048}  # block 2 of 3, block 2 of 2
for _gap in LATE_COPY_ANSWER_MS:
    for _where, _size in LATE_IMAGE_SIZES.items():
        CASES["late_copy_answer_%d_ms_%s" % (_gap, _where)] = (
            {"late_ack_block": 1, "late_ack_ms": 6000, "late_ack_gap_ms": _gap, "nak_block": 2, "nak_count": 1},
            _size, 0)
CASES.update({
    # While the sender waits for the copy's answer, the device cancels.
    "late_ack_then_can_can": ({"late_ack_block": 1, "late_ack_ms": 6000, "late_ack_gap_ms": 300,
                               "late_ack_gap_cancel": True}, 2500, -1),
    # The EOT's ACK comes 100 ms after the sender's 2 s wait for it ran out;
    # the device has then finished and answers no later EOT.
    "eot_ack_just_after_its_wait": ({"eot_ack_ms": 2100}, 2049, 0),
})

# What kelcli says, on the line after the failure, of why each failing case
# failed: every fragment must be in it.
REASONS = {
    "no_start_byte": ["시작 신호", "10초"],
    "other_start_bytes": ["시작 신호", "0x41"],
    "can_can_at_start": ["시작하기 전에", "CAN CAN"],
    "can_can_after_block_2": ["블록 2", "CAN CAN"],
    "ten_naks": ["블록 2", "10번", "NAK"],
    "eot_never_acknowledged": ["EOT", "10번", "NAK"],
    "line_dead_after_block_2": ["블록 3", "10번", "없음"],
    "start_bytes_every_half_second": ["시작 신호", "0x41"],
    "late_ack_then_can_can": ["블록 1", "CAN CAN"],
}


def run_case(name, folder):
    script, size, _ = CASES[name]
    image = image_bytes(size, seed=len(name))
    path = os.path.join(folder, name + ".bin")
    with open(path, "wb") as out:
        out.write(image)
    script = dict(script, role="xmodem", output=os.path.join(folder, name + ".got"))
    with kelenv.Device(script) as device:
        try:
            run = run_kelcli("--speed", str(SPEED), device.com, kelenv.windows_path(path), timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            run = None  # the run never ended
        wire = Wire(settled_record(device), SPEED)
        return {"run": run, "state": device.state(), "wire": wire, "image": image}


class ScriptedReceiver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = kelenv.TempDir()
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(CASES)) as pool:
            futures = {name: pool.submit(run_case, name, cls.scratch.path) for name in CASES}
            cls.results = {name: future.result() for name, future in futures.items()}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__()

    def case(self, name):
        result = self.results[name]
        run, wire = result["run"], result["wire"]
        self.assertIsNotNone(run, "kelcli still running after %d s" % RUN_LIMIT_S)
        expected = CASES[name][2]
        if expected == 0:
            self.assertEqual(run.returncode, 0, run)
            self.assertEqual(run.lines[-1], SUCCESS)
            self.assert_device_has_image(name, result)
        else:
            self.assertEqual(run.returncode, 1, run)
            self.assertEqual(run.error_lines[0], "%s (%d)" % (FAILURE, expected), run)
            self.assertEqual(len(run.error_lines), 2, run)
            for fragment in REASONS[name]:
                self.assertIn(fragment, run.error_lines[1], run)
        assert_frame_at_user_speed(self, wire)
        # A device that keeps talking leaves no silent second to see the drain by.
        assert_returned_to_user_speed(self, wire, drained="chatter_after_eot" not in CASES[name][0])
        crc = CASES[name][0].get("mode", "crc") == "crc"
        return result, parse_sender_stream(wire.transfer, crc)

    def assert_device_has_image(self, name, result):
        """A success means the device holds the whole image and its fill."""
        expected = padded(result["image"])
        state = result["state"]
        self.assertEqual(state["phase"], "done")
        self.assertEqual(state["received"], len(expected))
        self.assertEqual(state["sha256"], hashlib.sha256(expected).hexdigest())
        with open(os.path.join(self.scratch.path, name + ".got"), "rb") as got:
            self.assertEqual(got.read(), expected)

    @staticmethod
    def packets(items):
        return [item for item in items if isinstance(item, Packet)]

    def assert_gave_up(self, items):
        self.assertEqual(items[-3:], [CAN, CAN, CAN])
        self.assertEqual(items.count(CAN), 3)

    # -- start step

    def test_no_start_byte_five_tries_then_three_can(self):
        result, items = self.case("no_start_byte")
        self.assertEqual(items, [CAN, CAN, CAN])
        # Five tries of 2000 ms, then the drain and the reopen.
        self.assertGreater(result["run"].seconds, 10)

    def test_other_start_bytes_are_drained_and_count_as_tries(self):
        result, items = self.case("other_start_bytes")
        self.assertEqual(items, [CAN, CAN, CAN])
        self.assertEqual(set(result["wire"].replies()), {ord("A")})

    def test_can_then_c_drops_the_c_and_waits_for_the_next_start_byte(self):
        result, items = self.case("can_then_c")
        wire = result["wire"]
        self.assertEqual(result["state"]["phase"], "done")
        self.assertEqual(b"".join(p.payload for p in self.packets(items)), padded(result["image"]))
        # The "C" right behind the CAN was taken as the CAN's second byte and
        # dropped: the first block follows the device's next "C".
        repeated_c = [e.ms for e in wire.events if e.kind == "out" and e.data == b"C"]
        first_block = wire.transfer_ms(0)
        self.assertEqual(wire.transfer[0], STX)
        self.assertTrue(repeated_c and first_block > repeated_c[0], (repeated_c, first_block))

    def test_can_can_at_start_is_answered_with_ack(self):
        _, items = self.case("can_can_at_start")
        self.assertEqual(items, [ACK])

    # -- block step

    def test_can_can_after_a_block_is_answered_with_ack(self):
        _, items = self.case("can_can_after_block_2")
        self.assertEqual([p.number for p in self.packets(items)], [1, 2])
        self.assertEqual(items[-1], ACK)
        self.assertNotIn(CAN, items)

    def test_nine_naks_then_ack_resends_the_same_packet(self):
        result, items = self.case("nine_naks_then_ack")
        packets = self.packets(items)
        second = [p for p in packets if p.number == 2]
        self.assertEqual(len(second), 10)
        self.assertEqual(len({p.raw for p in second}), 1)
        self.assertEqual([p.number for p in packets if p.number != 2], [1, 3, 4, 5])
        self.assertEqual(items[-1], EOT)
        with open(os.path.join(self.scratch.path, "nine_naks_then_ack.got"), "rb") as got:
            self.assertEqual(got.read(), padded(result["image"]))

    def test_ten_naks_give_up_with_three_can(self):
        _, items = self.case("ten_naks")
        packets = self.packets(items)
        self.assertEqual([p.number for p in packets], [1] + [2] * 10)
        self.assertEqual(len({p.raw for p in packets[1:]}), 1)
        self.assert_gave_up(items)

    def test_line_dead_after_a_block_ten_sends_of_five_seconds(self):
        result, items = self.case("line_dead_after_block_2")
        packets = self.packets(items)
        self.assertEqual([p.number for p in packets], [1, 2] + [3] * 10)
        self.assert_gave_up(items)
        starts = [result["wire"].transfer_ms(p.offset) for p in packets if p.number == 3]
        gaps = [b - a for a, b in zip(starts, starts[1:])]
        self.assertEqual(len(gaps), 9)
        self.assertTrue(all(4800 <= gap <= 8000 for gap in gaps), gaps)

    def test_checksum_mode_sends_1028_byte_blocks_with_the_sum(self):
        result, items = self.case("checksum_mode")
        packets = self.packets(items)
        self.assertEqual([len(p.raw) for p in packets], [1028] * 3)
        self.assertTrue(all(p.check_ok for p in packets))
        self.assertEqual(items[-1], EOT)
        self.assertEqual(result["state"]["phase"], "done")

    def test_noise_behind_a_reply_is_not_taken_for_the_next_reply(self):
        result, items = self.case("noise_after_block_1")
        # The noise came with block 1's ACK; it is cleared away before block 2
        # goes out, so block 2 is answered by its own ACK.
        self.assertEqual([p.number for p in self.packets(items)], [1, 2, 3, 4])
        self.assertEqual(result["state"]["duplicates"], 0)
        self.assertEqual(items[-1], EOT)

    def test_late_ack_is_not_taken_for_the_reply_to_the_next_block(self):
        # The late ACK and the duplicate's ACK arrive together; the second
        # is cleared before block 2 goes out, so every block and the EOT are
        # answered by their own replies, NAKs included.
        table = {
            "late_ack_nak_last": [1, 1, 2, 3, 3],
            "late_ack_nak_middle": [1, 1, 2, 2, 3],
            "late_ack_no_nak": [1, 1, 2, 3],
        }
        for name, numbers in table.items():
            with self.subTest(name):
                result, items = self.case(name)
                self.assertEqual([p.number for p in self.packets(items)], numbers)
                self.assertEqual(result["state"]["duplicates"], 1)
                self.assertEqual(items[len(numbers):], [EOT])
                self.assertEqual(result["state"]["eots"], 1)

    def test_an_answer_owed_to_a_resent_block_is_awaited_before_the_next_block(self):
        # The copy's answer comes after the late ACK, as late as 4 s: the
        # sender waits for it before block 2 goes out, so block 2's NAK is
        # its own and block 2 is sent again.
        for gap in LATE_COPY_ANSWER_MS:
            for where, numbers in (("nak_next", [1, 1, 2, 2, 3]), ("nak_last", [1, 1, 2, 2])):
                name = "late_copy_answer_%d_ms_%s" % (gap, where)
                with self.subTest(name):
                    result, items = self.case(name)
                    self.assertEqual([p.number for p in self.packets(items)], numbers)
                    self.assertEqual(result["state"]["duplicates"], 1)
                    self.assertEqual(items[len(numbers):], [EOT])
                    self.assertEqual(result["state"]["eots"], 1)

    def test_can_can_while_an_owed_answer_is_awaited_is_a_cancel(self):
        _, items = self.case("late_ack_then_can_can")
        # No block 2: the cancel came before the sender moved on.
        self.assertEqual([p.number for p in self.packets(items)], [1, 1])
        self.assertEqual(items[-1], ACK)
        self.assertNotIn(CAN, items)

    def test_an_eot_ack_just_after_its_wait_is_taken(self):
        result, items = self.case("eot_ack_just_after_its_wait")
        self.assertEqual([p.number for p in self.packets(items)], [1, 2, 3])
        # The ACK answers the first EOT; the second, sent when its wait ran
        # out, gets no answer of its own. (A sender held up for more than
        # 100 ms between the EOT and its wait reads the ACK in the first wait.)
        eots = items[3:]
        self.assertIn(eots, ([EOT], [EOT, EOT]))
        self.assertEqual(result["state"]["eots"], len(eots))

    def test_start_byte_repeated_during_block_1(self):
        result, items = self.case("start_in_flight")
        self.assertEqual(result["state"]["start_bytes_sent"], 2)
        # The "C" costs block 1 one send; the copy is taken as a duplicate.
        self.assertEqual([p.number for p in self.packets(items)], [1, 1, 2, 3, 3])
        self.assertEqual(items[-1], EOT)
        self.assertEqual(result["state"]["eots"], 1)

    # -- devices that never fall silent

    def test_start_bytes_every_half_second_end_in_bounded_time(self):
        result, items = self.case("start_bytes_every_half_second")
        self.assertEqual(items, [CAN, CAN, CAN])
        # Five tries, each a byte and a drain of at most 3 s, then the closing
        # drain: about 20 s; the bound leaves room for a busy machine.
        self.assertLess(result["run"].seconds, 90)

    def test_boot_log_after_the_eot_ends_in_bounded_time(self):
        result, items = self.case("boot_log_after_eot")
        self.assertEqual(items[-1], EOT)
        self.assertGreater(result["state"]["chatter_sent"], 0)
        self.assertLess(result["run"].seconds, 60)

    # -- end step

    def test_eot_never_acknowledged_ten_eots_and_no_can(self):
        _, items = self.case("eot_never_acknowledged")
        self.assertEqual([p.number for p in self.packets(items)], [1, 2, 3])
        self.assertEqual(items[3:], [EOT] * 10)


if __name__ == "__main__":
    unittest.main()
