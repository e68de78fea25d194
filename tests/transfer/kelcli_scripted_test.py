"""kelcli.exe against a scripted receiver: every branch of the start, block
and end steps, with the result code, the bytes on the wire and the return to
the user's speed. Every run that reports success is checked against what the
device took: the image and its 0x1A fill, nothing less (scripted_cases.py).
Answers that come later than their wait have a table of their own
(kelcli_late_answer_test.py)."""
import os
import unittest

import scripted_cases
from kelcli_support import ACK, CAN, EOT, STX, padded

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
    # The start timer fires just after block 1 arrived: a "C" comes 5 ms
    # after it, ahead of the block's ACK (the device writes each block to
    # flash first, 50 ms); block 5 is NAKed once. Over a line of real pace,
    # each answer comes after the next packet has gone out.
    "stray_c_then_nak_of_block_5": ({"wire": True, "stray_after_block": 1, "ack_delay_ms": 50,
                                     "nak_block": 5, "nak_count": 1}, 5000, 0),
    # Devices that never fall silent: no phase may wait for them for ever.
    "start_bytes_every_half_second": ({"start_byte": "41", "repeat_ms": 500}, 3000, -2),
    "boot_log_after_eot": ({"chatter_after_eot": "42", "chatter_ms": 500}, 2049, 0),
}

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
}


class ScriptedReceiver(scripted_cases.ScriptedCases):
    CASES = CASES
    REASONS = REASONS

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
        # is taken as the copy's answer before block 2 goes out, so every
        # block and the EOT are answered by their own replies, NAKs included.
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

    def test_start_byte_repeated_during_block_1(self):
        result, items = self.case("start_in_flight")
        self.assertEqual(result["state"]["start_bytes_sent"], 2)
        # The "C" costs block 1 one send; the copy is taken as a duplicate.
        self.assertEqual([p.number for p in self.packets(items)], [1, 1, 2, 3, 3])
        self.assertEqual(items[-1], EOT)
        self.assertEqual(result["state"]["eots"], 1)

    def test_byte_that_answers_nothing_leaves_the_send_owed(self):
        # The "C" is no answer: block 1 goes again at once, and its first
        # ACK and the copy's are both taken before block 2; block 5 goes
        # again after its NAK, and the device keeps the whole image.
        result, items = self.case("stray_c_then_nak_of_block_5")
        self.assertEqual([p.number for p in self.packets(items)], [1, 1, 2, 3, 4, 5, 5])
        self.assertEqual(result["state"]["duplicates"], 1)
        self.assertEqual(items[7:], [EOT])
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
