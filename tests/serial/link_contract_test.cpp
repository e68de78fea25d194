// The serial link's contract (serial/port_link.h), one suite for every
// platform: opening at the chosen speed, chunked writes, byte reads with
// time-outs, the drain, clearing the input, a device that goes away, and
// cutting the link from another thread. It runs natively against a
// pseudo-terminal and under Wine against the virtual serial device
// (tests/serial/link_test_line.h). Timed checks are lower bounds or
// generous upper bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/link_chunks.h"
#include "serial/link_port.h"
#include "serial/port_link.h"
#include "tests/serial/link_test_line.h"

namespace {

using linktest::Bytes;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

const linkport::ErrorCodes& Codes() { return linkport::Codes(); }

// Every test leaves the link as a program starts with it.
class PortLink : public ::testing::Test {
protected:
    void TearDown() override {
        SetPortAbort(false);
        ClosePort();
        linktest::ForgetPort();
    }
    linktest::Line& Attach(const linktest::Role& role) {
        m_line = linktest::Attach(role);
        if (!m_line) ADD_FAILURE() << "no test line";
        return *m_line;
    }
    std::unique_ptr<linktest::Line> m_line;
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(PortLink, OpenPortNormalisesTheSpeed) {
    const struct {
        int chosen;    // g_nBaudRate
        int argument;  // OpenPort's speed
        int expected;
    } cases[] = {
        {0, 0, 115200},     {57600, 0, 57600},      {19200, 0, 19200},     {0, 38400, 38400},
        {0, 9600, 9600},    {0, 57600, 57600},      {0, 115200, 115200},   {0, 4800, 115200},
        {0, 230400, 115200}, {0, -9600, 115200},    {9600, 115200, 115200}, {-1, 0, 115200},
    };
    for (const auto& c : cases) {
        linktest::Line& line = Attach(linktest::Silent());
        g_nBaudRate = c.chosen;
        ASSERT_EQ(OpenPort(c.argument), 0) << c.chosen << "/" << c.argument;
        PortSendByte('s');
        EXPECT_EQ(line.Received(1), Text("s")) << c.chosen << "/" << c.argument;
        EXPECT_EQ(line.ReceivedAt(c.expected), Text("s")) << c.chosen << "/" << c.argument;
        ClosePort();
    }
}

TEST_F(PortLink, OpenPortThrowsAwayWhatCameBefore) {
    // The device talks before the port is opened; the open throws it away.
    linktest::Line& line = Attach(linktest::SendAfter(Text("ABC"), 0));
    ASSERT_EQ(line.Sent(3), 3u);
    ASSERT_TRUE(line.LinkHolds(3));
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_EQ(PortReadByte(300), -1);
    EXPECT_EQ(linkport::LastError(), Codes().timedOut);
}

TEST_F(PortLink, ReopenPortReturnsToTheChosenSpeedAfterItsPause) {
    linktest::Line& line = Attach(linktest::Silent());
    g_nBaudRate = 38400;
    ASSERT_EQ(OpenPort(115200), 0);
    PortSendByte('f');
    line.Received(1);  // read at this speed before the change
    const auto start = Clock::now();
    ASSERT_EQ(ReopenPort(), 0);
    EXPECT_GE(MsSince(start), 90);  // the pause between closing and opening
    PortSendByte('c');
    line.Received(2);
    EXPECT_EQ(line.ReceivedAt(115200), Text("f"));
    EXPECT_EQ(line.ReceivedAt(38400), Text("c"));
}

TEST_F(PortLink, APortThatDoesNotExistIsNotOpenedAndTheLinkStaysClosed) {
    Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(0), 0);
    const int missing = linktest::ChooseNoSuchPort();
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_EQ(linkport::LastError(), missing);
    EXPECT_EQ(PortReadByte(100), -1);
    EXPECT_EQ(linkport::LastError(), Codes().closed);
}

TEST_F(PortLink, ClosePortOnAClosedPortLeavesTheLastCode) {
    EXPECT_EQ(PortPurge(), Codes().closed);
    ClosePort();
    EXPECT_EQ(linkport::LastError(), Codes().closed);
}

// ---------------------------------------------------------------------------
// Writes

TEST(PortLinkChunks, WritesGoOutInChunksOfAtMost128BytesUntilOneFails) {
    const struct {
        int count;
        int failingChunk;  // the chunk whose write fails, or -1
        std::vector<int> sizes;
    } cases[] = {
        {0, -1, {}},
        {1, -1, {1}},
        {47, -1, {47}},
        {128, -1, {128}},
        {129, -1, {128, 1}},
        {1029, -1, {128, 128, 128, 128, 128, 128, 128, 128, 5}},
        {1028, -1, {128, 128, 128, 128, 128, 128, 128, 128, 4}},
        {-5, -1, {}},
        {1029, 2, {128, 128, 128}},  // the rest is dropped after the failing chunk
    };
    std::vector<unsigned char> data(1029);
    for (const auto& c : cases) {
        std::vector<int> sizes;
        const unsigned char* expectedNext = data.data();
        WriteInChunks(data.data(), c.count, [&](const unsigned char* chunk, int size) {
            EXPECT_EQ(chunk, expectedNext) << c.count;  // in order, none skipped
            expectedNext += size;
            sizes.push_back(size);
            return static_cast<int>(sizes.size()) - 1 != c.failingChunk;
        });
        EXPECT_EQ(sizes, c.sizes) << c.count;
    }
}

TEST_F(PortLink, PortWriteSendsEveryByteOnTheLink) {
    linktest::Line& line = Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(0), 0);
    Bytes packet(1029);
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(PortWrite(static_cast<int>(packet.size()), packet.data()), 0);
    EXPECT_FALSE(PortLastWriteRefused());
    EXPECT_EQ(PortWrite(0, "x"), 0);
    EXPECT_EQ(PortWrite(5, nullptr), 0);
    EXPECT_EQ(PortSendByte(0x1234), 0);  // the low eight bits
    EXPECT_FALSE(PortLastWriteRefused());
    Bytes expected = packet;
    expected.push_back(0x34);
    EXPECT_EQ(line.Received(expected.size()), expected);
    EXPECT_EQ(linkport::LastError(), 0);
}

// A write returns once the driver has taken its bytes; closing the port
// (or reopening it) before they have gone out would cut them off, and CAN
// bytes written after a cut packet would land inside it. The close waits
// for their time on the wire: 192 bytes at 9600 bit/s take 200 ms.
TEST_F(PortLink, ClosePortWaitsUntilWhatWasWrittenHasHadItsTimeOnTheWire) {
    linktest::Line& line = Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(9600), 0);
    const Bytes data(192, 0x5A);
    PortWrite(static_cast<int>(data.size()), data.data());
    const auto start = Clock::now();
    ClosePort();
    EXPECT_GE(MsSince(start), 150);
    EXPECT_EQ(line.Received(data.size()), data);
    EXPECT_EQ(line.ReceivedAt(9600), data);
    // Closed already: nothing more to wait for.
    const auto again = Clock::now();
    ClosePort();
    EXPECT_LT(MsSince(again), 100);
}

// A device faster than the line (a USB device whose serial port is only a
// name; the test's line too) takes what is written at once: the bytes of
// earlier packets are no longer on their way, and the close waits at most for
// one packet's time and the last write's (at 9600 bit/s 2.2 s), never for
// all that was written (eight packets: 8.6 s).
TEST_F(PortLink, ClosePortWaitsForNoMoreThanAPacketBeyondTheLastWrite) {
    Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(9600), 0);
    const Bytes packet(1029, 0x5A);
    for (int i = 0; i < 8; ++i) PortWrite(static_cast<int>(packet.size()), packet.data());
    const auto start = Clock::now();
    ClosePort();
    EXPECT_LT(MsSince(start), 5000);
}

TEST_F(PortLink, PortWriteOnAClosedPortSendsNothingAndIsRefused) {
    EXPECT_EQ(PortWrite(3, "abc"), 0);
    EXPECT_EQ(linkport::LastError(), Codes().closed);
    EXPECT_TRUE(PortLastWriteRefused());
    EXPECT_EQ(PortSendByte(1), 0);
    EXPECT_EQ(linkport::LastError(), Codes().closed);
    EXPECT_TRUE(PortLastWriteRefused());
}

// ---------------------------------------------------------------------------
// Reads

TEST_F(PortLink, PortReadByteGivesEachByteAsZeroTo255) {
    Attach(linktest::SendAfter({0xFF, 0x00, 0x80, 'C'}, 1));
    ASSERT_EQ(OpenPort(0), 0);
    PortSendByte('?');
    EXPECT_EQ(PortReadByte(5000), 255);
    EXPECT_EQ(PortReadByte(5000), 0);
    EXPECT_EQ(PortReadByte(5000), 128);
    EXPECT_EQ(PortReadByte(5000), 'C');
    EXPECT_EQ(linkport::LastError(), 0);
}

TEST_F(PortLink, PortReadByteGivesUpAfterItsTimeout) {
    Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(0), 0);
    const auto start = Clock::now();
    EXPECT_EQ(PortReadByte(400), -1);
    const long long took = MsSince(start);
    EXPECT_EQ(linkport::LastError(), Codes().timedOut);
    EXPECT_GE(took, 350);
    EXPECT_LT(took, 10000);
}

TEST_F(PortLink, PortReadByteOnAClosedPortFailsAtOnce) {
    const auto start = Clock::now();
    EXPECT_EQ(PortReadByte(5000), -1);
    EXPECT_EQ(linkport::LastError(), Codes().closed);
    EXPECT_LT(MsSince(start), 1000);
}

TEST_F(PortLink, PortDrainInputEndsAfterASecondOfSilence) {
    Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(0), 0);
    const auto start = Clock::now();
    PortDrainInput();
    const long long took = MsSince(start);
    EXPECT_EQ(linkport::LastError(), Codes().timedOut);
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 10000);
}

TEST_F(PortLink, PortDrainInputKeepsReadingWhileBytesArrive) {
    linktest::Line& line = Attach(linktest::Drip(0x55, 300, 1500));
    ASSERT_EQ(OpenPort(0), 0);
    PortSendByte('!');  // the device starts talking
    const auto start = Clock::now();
    PortDrainInput();
    const long long took = MsSince(start);
    // The last byte comes after 1200 ms or later; a second of silence
    // follows, within the drain's limit of 3000 ms.
    EXPECT_GE(took, 2100);
    EXPECT_LT(took, 10000);
    EXPECT_EQ(linkport::LastError(), Codes().timedOut);
    EXPECT_GE(line.Sent(5), 5u);
    EXPECT_EQ(PortReadByte(200), -1) << "a byte was left behind";
}

// A device that never falls silent (a boot log, a start byte every half
// second) must not hold the drain: it stops after 3000 ms in all. The drain
// runs on a thread of its own so that a drain without that limit fails the
// test instead of hanging it.
TEST_F(PortLink, PortDrainInputStopsAfterItsLimitWhateverTheDeviceSends) {
    for (const int intervalMs : {50, 500}) {
        linktest::Line& line = Attach(linktest::Drip(0x55, intervalMs, 60000));
        ASSERT_EQ(OpenPort(0), 0);
        PortSendByte('!');  // the device starts talking
        const auto start = Clock::now();
        std::future<void> drain = std::async(std::launch::async, PortDrainInput);
        const bool ended = drain.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        const long long took = MsSince(start);
        if (!ended) SetPortAbort(true);  // frees the drain so the test can end
        drain.wait();
        SetPortAbort(false);
        ASSERT_TRUE(ended) << "the drain did not end within 20 s";
        EXPECT_GE(took, 2950) << intervalMs;
        EXPECT_LT(took, 10000) << intervalMs;  // far beyond the limit: a busy machine cannot reach it
        EXPECT_GE(line.Sent(5), 5u) << intervalMs;  // the device did talk all along
        ClosePort();
    }
}

TEST_F(PortLink, PortDrainInputOnAClosedPortReturnsAtOnce) {
    const auto start = Clock::now();
    PortDrainInput();
    EXPECT_EQ(linkport::LastError(), Codes().closed);
    EXPECT_LT(MsSince(start), 900);
}

// Clearing the input drops what waits in the receive queue and leaves the
// transmit side alone: a reply read afterwards answers what was sent after.
TEST_F(PortLink, PortClearInputDropsOnlyWhatWaitsToBeRead) {
    linktest::Line& line = Attach(linktest::Echo());
    ASSERT_EQ(OpenPort(0), 0);
    PortWrite(3, "old");
    ASSERT_EQ(line.Sent(3), 3u);
    ASSERT_TRUE(line.LinkHolds(3)) << "the echo never reached the receive queue";
    EXPECT_EQ(PortClearInput(), 0);
    EXPECT_EQ(PortReadByte(300), -1);
    EXPECT_EQ(PortClearInput(), 0);  // an empty queue too
    PortWrite(3, "new");
    EXPECT_EQ(line.Received(6), Text("oldnew"));
    EXPECT_EQ(PortReadByte(5000), 'n');
    EXPECT_EQ(PortReadByte(5000), 'e');
    EXPECT_EQ(PortReadByte(5000), 'w');
    EXPECT_EQ(PortReadByte(300), -1);
}

TEST_F(PortLink, PortClearInputOnAClosedPortFails) {
    EXPECT_EQ(PortClearInput(), Codes().closed);
}

// ---------------------------------------------------------------------------
// A device that goes away

TEST_F(PortLink, AHangUpEndsAWaitingReadAndEveryOperationAfterIt) {
    linktest::Line& line = Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_FALSE(PortLineLost());
    EXPECT_EQ(PortLineLostError(), 0);
    std::thread unplug([&line] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        line.Hangup();
    });
    const auto start = Clock::now();
    EXPECT_EQ(PortReadByte(8000), -1);
    EXPECT_LT(MsSince(start), 6000);  // well before the read's own limit
    unplug.join();
    EXPECT_TRUE(PortLineLost());
    const int error = PortLineLostError();
    EXPECT_NE(error, 0);
    EXPECT_NE(error, Codes().timedOut);
    // The port is let go at once, and nothing waits on it or goes to it; a
    // write there goes nowhere and says so.
    const auto after = Clock::now();
    EXPECT_EQ(PortReadByte(8000), -1);
    const unsigned char packet[1029] = {};
    EXPECT_EQ(PortWrite(sizeof packet, packet), 0);
    EXPECT_TRUE(PortLastWriteRefused());
    PortDrainInput();
    EXPECT_LT(MsSince(after), 3000);
    EXPECT_EQ(PortLineLostError(), error);
}

TEST_F(PortLink, AWriteThatFindsThePortGoneIsRefusedAndLosesTheLine) {
    linktest::Line& line = Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(0), 0);
    PortSendByte('a');
    EXPECT_FALSE(PortLastWriteRefused());
    line.Received(1);
    line.Hangup();
    const unsigned char packet[1029] = {};
    EXPECT_EQ(PortWrite(sizeof packet, packet), 0);
    EXPECT_TRUE(PortLastWriteRefused());
    EXPECT_TRUE(PortLineLost());
    EXPECT_NE(PortLineLostError(), 0);
}

TEST_F(PortLink, AReopenThatFindsThePortGoneLosesTheLineAndAGoodOpenClearsIt) {
    linktest::Line& line = Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(0), 0);
    line.Hangup();  // its path goes with it
    EXPECT_EQ(ReopenPort(), -1);
    EXPECT_TRUE(PortLineLost());
    const int missing = linktest::ChooseNoSuchPort();
    EXPECT_EQ(PortLineLostError(), missing);
    // A write to the closed port is refused as well.
    PortSendByte('x');
    EXPECT_TRUE(PortLastWriteRefused());
    // A port that is not there at all is gone as well.
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_TRUE(PortLineLost());
    Attach(linktest::Silent());
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_FALSE(PortLineLost());
    EXPECT_EQ(PortLineLostError(), 0);
    PortSendByte('y');
    EXPECT_FALSE(PortLastWriteRefused());
}

// ---------------------------------------------------------------------------
// Cutting the link from another thread

TEST_F(PortLink, TheAbortWakesAWaitingReadAndStopsTheLinkUntilCleared) {
    // The device answers only once two bytes have reached it.
    linktest::Line& line = Attach(linktest::SendAfter({0x99}, 2));
    ASSERT_EQ(OpenPort(0), 0);

    std::atomic<int> result{0};
    std::atomic<long long> took{0};
    std::thread worker([&] {
        const auto start = Clock::now();
        result = PortReadByte(20000);
        took = MsSince(start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SetPortAbort(true);
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(linkport::LastError(), Codes().aborted);
    EXPECT_LT(took, 10000);
    EXPECT_TRUE(PortAbortIsSet());

    // While the abort holds, nothing is written, nothing is read and the
    // drain does not wait.
    PortWrite(3, "abc");
    EXPECT_EQ(linkport::LastError(), Codes().aborted);
    EXPECT_TRUE(PortLastWriteRefused());
    PortSendByte('d');
    EXPECT_TRUE(PortLastWriteRefused());
    const auto start = Clock::now();
    EXPECT_EQ(PortReadByte(2000), -1);
    PortDrainInput();
    EXPECT_EQ(PortClearInput(), Codes().aborted);
    EXPECT_LT(MsSince(start), 900);
    EXPECT_EQ(linkport::LastError(), Codes().aborted);

    // Cleared, the link works again.
    SetPortAbort(false);
    EXPECT_FALSE(PortAbortIsSet());
    PortWrite(2, "ok");
    EXPECT_FALSE(PortLastWriteRefused());
    EXPECT_EQ(PortReadByte(5000), 0x99);
    EXPECT_EQ(line.Received(2), Text("ok")) << "bytes went out while the abort held";
}

TEST_F(PortLink, CancelPendingIoWithNothingPendingDoesNoHarm) {
    PortCancelPendingIo();  // closed port
    Attach(linktest::SendAfter({0x24}, 1));
    ASSERT_EQ(OpenPort(0), 0);
    PortCancelPendingIo();
    PortSendByte('!');
    EXPECT_EQ(PortReadByte(5000), 0x24);
}

}  // namespace
