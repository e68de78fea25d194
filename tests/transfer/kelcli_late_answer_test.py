"""kelcli.exe against receivers whose answers come later than the sender's
wait for them. An XMODEM answer carries no block number: an answer still owed
to one packet, read as the next packet's, would skip that packet. The sender
leaves a packet only once every send of it has had its answer, or a whole
block-reply time (5 s) of silence; a cancel during that wait is a cancel; an
EOT's ACK is never thrown away by a later EOT. Every success is checked
against what the device took (scripted_cases.py)."""
import unittest

import scripted_cases
from kelcli_support import ACK, CAN, EOT

# A device erasing flash takes block 1 but acknowledges it only after 6 s,
# when the sender has already sent it again, and answers that copy this much
# after its late ACK. Block 2 is then refused once, in the middle of the
# image or as its last block: an answer owed to block 1 that the sender took
# for block 2's would skip block 2.
COPY_ANSWER_AFTER_LATE_ACK_MS = (30, 700, 1500, 4000)
BLOCK_2_PLACES = {"middle": (2500, [1, 1, 2, 2, 3]), "last": (2048, [1, 1, 2, 2])}  # size, blocks sent

# name: (device script, image size, expected result code)
CASES = {
    "copy_answer_%d_ms_nak_%s_block" % (gap, place): (
        {"late_ack_block": 1, "late_ack_ms": 6000, "late_ack_gap_ms": gap, "nak_block": 2, "nak_count": 1},
        size, 0)
    for gap in COPY_ANSWER_AFTER_LATE_ACK_MS for place, (size, _) in BLOCK_2_PLACES.items()
}
CASES.update({
    # The device cancels while the sender waits for the copy's answer, 300 ms
    # after the late ACK.
    "can_can_instead_of_the_copy_answer": ({"late_ack_block": 1, "late_ack_ms": 6000, "late_ack_gap_ms": 300,
                                            "late_ack_gap_cancel": True}, 2500, -1),
    # Block 2's first send is lost on the line, so the copy's ACK leaves an
    # answer owed that never comes.
    "owed_answer_never_comes": ({"lose_block": 2, "lose_count": 1}, 3000, 0),
    # The EOT's ACK comes 100 ms after the sender's 2 s wait for it ran out;
    # the device has then finished and answers no later EOT.
    "eot_ack_just_after_its_wait": ({"eot_ack_ms": 2100}, 2049, 0),
})

# The device's own NAK crosses the next block: CRC, 50 ms of latency each way
# over a line of real pace, its own NAK 6 s after the last byte it received
# (then every 5 s), silence for a damaged packet, a 0.95 s flash write of
# block 2. Block 2's first send is damaged: after its copy's ACK the sender
# waits 5 s for the first send's answer, which never comes, and the device's
# own NAK reaches it just after block 3 went out, before block 3's last byte
# can have left the wire. Read as block 3's answer, it made the sender read
# every later answer one packet early: the damaged block 4 was skipped and
# the run said success with 3 of 4 blocks on the device.
CROSSING_NAK = {"wire": True, "latency_ms": 50, "own_nak_ms": 6000, "own_nak_every_ms": 5000, "bad_reply": "none",
                "flash_block": 2, "flash_ms": 950, "damage_block": [2, 4], "damage_count": 1}
CASES["own_nak_crosses_the_next_block"] = (CROSSING_NAK, 4096, 0)
# A bootloader that answers a damaged block with "C" (its NAK in CRC mode):
# blocks 2 and 3 are damaged once each.
CASES["c_answers_damaged_blocks"] = ({"wire": True, "bad_reply": "c", "damage_block": [2, 3], "damage_count": 1},
                                     4000, 0)

REASONS = {
    "can_can_instead_of_the_copy_answer": ["블록 1", "CAN CAN"],
}


class LateAnswers(scripted_cases.ScriptedCases):
    CASES = CASES
    REASONS = REASONS

    def test_the_copy_answer_is_awaited_before_the_next_block(self):
        # However late the copy's answer comes within 5 s of the late ACK,
        # block 2 goes out after it: block 2's NAK is its own, block 2 is
        # sent again, and the EOT follows the last block's own ACK.
        for gap in COPY_ANSWER_AFTER_LATE_ACK_MS:
            for place, (_, numbers) in BLOCK_2_PLACES.items():
                name = "copy_answer_%d_ms_nak_%s_block" % (gap, place)
                with self.subTest(name):
                    result, items = self.case(name)
                    self.assertEqual([p.number for p in self.packets(items)], numbers)
                    self.assertEqual(result["state"]["duplicates"], 1)
                    self.assertEqual(items[len(numbers):], [EOT])
                    self.assertEqual(result["state"]["eots"], 1)

    def test_can_can_while_the_copy_answer_is_awaited_is_a_cancel(self):
        _, items = self.case("can_can_instead_of_the_copy_answer")
        # No block 2: the cancel came before the sender moved on, and it is
        # answered with ACK, not given up on with CAN.
        self.assertEqual([p.number for p in self.packets(items)], [1, 1])
        self.assertEqual(items[-1], ACK)
        self.assertNotIn(CAN, items)

    def test_an_owed_answer_that_never_comes_costs_one_reply_time(self):
        result, items = self.case("owed_answer_never_comes")
        packets = self.packets(items)
        self.assertEqual([p.number for p in packets], [1, 2, 2, 3])
        self.assertEqual(items[4:], [EOT])
        # Block 3 waits out the 5 s for the lost send's answer after the
        # copy's ACK (a lower bound: load only lengthens it).
        copy_at, third_at = (result["wire"].transfer_ms(p.offset) for p in packets[2:])
        self.assertGreaterEqual(third_at - copy_at, 4800)

    def test_an_own_nak_crossing_the_next_block_is_not_its_answer(self):
        result, items = self.case("own_nak_crosses_the_next_block")
        # Block 3 goes once (the NAK that crossed it is passed over), block 4
        # twice (its damaged send answered by nothing, then its copy).
        self.assertEqual([p.number for p in self.packets(items)], [1, 2, 2, 3, 4, 4])
        self.assertEqual(result["state"]["blocks"], 4)

    def test_a_c_after_block_1_costs_one_resend(self):
        result, items = self.case("c_answers_damaged_blocks")
        packets = self.packets(items)
        self.assertEqual([p.number for p in packets], [1, 2, 2, 3, 3, 4])
        # Each "C" is taken as a NAK: the next block follows its copy's ACK
        # at once, not after a reply time (5 s) of waiting for an answer owed
        # to the damaged send; 4 s leaves room for any load.
        times = [result["wire"].transfer_ms(p.offset) for p in packets]
        self.assertLess(times[3] - times[2], 4000)
        self.assertLess(times[5] - times[4], 4000)

    def test_an_eot_ack_just_after_its_wait_is_taken(self):
        result, items = self.case("eot_ack_just_after_its_wait")
        self.assertEqual([p.number for p in self.packets(items)], [1, 2, 3])
        # The ACK answers the first EOT and is read in the second EOT's wait.
        # (A sender held up for more than 100 ms between the EOT and its wait
        # reads it in the first wait.)
        eots = items[3:]
        self.assertIn(eots, ([EOT], [EOT, EOT]))
        self.assertEqual(result["state"]["eots"], len(eots))


if __name__ == "__main__":
    unittest.main()
