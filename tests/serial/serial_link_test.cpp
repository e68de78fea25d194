// The serial link on g_serial: opening at the chosen speed, chunked writes,
// byte reads with time-outs, draining, and cutting the link from another
// thread, against the virtual serial device.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_link.h"
#include "tests/serial/serial_test_util.h"
#include "tests/support/vdevice_client.h"

namespace {

using serialtest::AsText;
using serialtest::Stopwatch;

// Every test leaves the link as a program starts with it.
class SerialLink : public ::testing::Test {
protected:
    void TearDown() override {
        SetPortAbort(false);
        ClosePort();
        g_strPort.Empty();
        g_nBaudRate = 0;
    }

    // A device, chosen as the port of the link.
    vdevice::Device& Attach(const char* script) {
        m_device.reset(new vdevice::Device(script));
        EXPECT_TRUE(m_device->Ok()) << m_device->Error();
        g_strPort = m_device->Com().c_str();
        return *m_device;
    }
    // What reached the device, once `count` bytes have.
    std::string Received(size_t count) const {
        return AsText(serialtest::AwaitBytes(*m_device, "in", count));
    }

    std::unique_ptr<vdevice::Device> m_device;
};

// ---------------------------------------------------------------------------
// Opening

struct SpeedCase {
    int chosen;    // g_nBaudRate
    int argument;  // OpenPort's speed
    int expected;
};

TEST_F(SerialLink, OpenPortNormalisesTheSpeed) {
    const SpeedCase cases[] = {
        {0, 0, 115200},     {57600, 0, 57600},  {19200, 0, 19200}, {0, 38400, 38400},
        {0, 9600, 9600},    {0, 4800, 115200},  {0, 230400, 115200}, {0, -9600, 115200},
        {9600, 115200, 115200}, {-1, 0, 115200},
    };
    for (const SpeedCase& c : cases) {
        vdevice::Device& device = Attach(R"({"role":"silent"})");
        g_nBaudRate = c.chosen;
        ASSERT_EQ(OpenPort(c.argument), 0) << c.chosen << "/" << c.argument;
        EXPECT_EQ(g_serial.QueryBaudRate(), c.expected) << c.chosen << "/" << c.argument;
        PortSendByte('s');
        ClosePort();
        serialtest::AwaitBytes(device, "in", 1);
        EXPECT_EQ(AsText(device.Bytes("in", c.expected)), "s") << c.chosen << "/" << c.argument;
    }
}

TEST_F(SerialLink, OpenPortLeavesTheLinksSettings) {
    Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(57600), 0);
    EXPECT_TRUE(g_serial.IsOpen());
    EXPECT_NE(g_serial.m_hIoEvent, nullptr);
    EXPECT_EQ(g_serial.QueryEventMask(), static_cast<DWORD>(EV_RXCHAR));
    EXPECT_EQ(g_serial.QueryByteSize(), 8);
    EXPECT_EQ(g_serial.QueryParity(), NOPARITY);
    EXPECT_EQ(g_serial.QueryStopBits(), ONESTOPBIT);
    EXPECT_EQ(g_serial.QueryFlowControl(), CSerial::FLOW_NONE);
    const DCB dcb = serialtest::StateOf(g_serial.m_hPort);
    EXPECT_EQ(dcb.fParity, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    // Reads wait for every requested byte.
    const COMMTIMEOUTS timeouts = serialtest::TimeoutsOf(g_serial.m_hPort);
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(g_serial.m_nLastError, 0);
}

TEST_F(SerialLink, OpenPortEmptiesTheQueues) {
    // The device talks before the port is opened; the open throws it away.
    // The bytes themselves show it, not the pty's flush event, which it may
    // merge with others or not pass on.
    vdevice::Device& device = Attach(R"({"role":"send","bytes":"414243","after":0})");
    ASSERT_EQ(serialtest::AwaitBytes(device, "out", 3).size(), 3u);
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_EQ(PortReadByte(300), -1);
    EXPECT_EQ(g_serial.m_nLastError, ERROR_TIMEOUT);
}

TEST_F(SerialLink, OpenPortOnAnOpenPortOpensItAfresh) {
    vdevice::Device& device = Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(9600), 0);
    HANDLE firstEvent = g_serial.m_hIoEvent;
    PortSendByte('a');
    // The device notes the speed as it reads; let it read before the change.
    serialtest::AwaitBytes(device, "in", 1);
    ASSERT_EQ(OpenPort(57600), 0);
    EXPECT_TRUE(g_serial.IsOpen());
    PortSendByte('b');
    // The first opening's handles are gone (the port handle may be reused).
    DWORD flags = 0;
    EXPECT_TRUE(firstEvent == g_serial.m_hIoEvent || !GetHandleInformation(firstEvent, &flags));
    serialtest::AwaitBytes(device, "in", 2);
    EXPECT_EQ(AsText(device.Bytes("in", 9600)), "a");
    EXPECT_EQ(AsText(device.Bytes("in", 57600)), "b");
}

TEST_F(SerialLink, PortThatCannotBeOpenedGivesMinusOneAndAClosedPort) {
    Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(0), 0);
    g_strPort = "COM249";
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_FALSE(g_serial.IsOpen());
    EXPECT_EQ(g_serial.m_hIoEvent, nullptr);
    EXPECT_EQ(g_serial.m_nLastError, ERROR_FILE_NOT_FOUND);
}

TEST_F(SerialLink, PortWhoseLineIsGoneCannotBeOpened) {
    vdevice::Device& device = Attach(R"({"role":"silent"})");
    device.Hangup();
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_FALSE(g_serial.IsOpen());
}

TEST_F(SerialLink, TooLongPortNameIsRefusedNotCut) {
    Attach(R"({"role":"silent"})");
    // The name of an existing port with more behind it: refused with its own
    // code, not cut short and tried as another name.
    g_strPort = (m_device->Com() + std::string(130, ' ')).c_str();
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_FALSE(g_serial.IsOpen());
    EXPECT_EQ(g_serial.m_nLastError, ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(SerialLink, PortNameWithABackslashIsUsedAsThePath) {
    Attach(R"({"role":"silent"})");
    g_strPort = ("\\\\.\\" + m_device->Com()).c_str();
    ASSERT_EQ(OpenPort(19200), 0);
    PortWrite(4, "path");
    serialtest::AwaitBytes(*m_device, "in", 4);
    EXPECT_EQ(AsText(m_device->Bytes("in", 19200)), "path");
}

TEST_F(SerialLink, ReopenPortReturnsToTheChosenSpeed) {
    vdevice::Device& device = Attach(R"({"role":"silent"})");
    g_nBaudRate = 38400;
    ASSERT_EQ(OpenPort(115200), 0);
    PortSendByte('f');
    serialtest::AwaitBytes(device, "in", 1);  // read at this speed before the change
    ASSERT_EQ(ReopenPort(), 0);
    PortSendByte('c');
    serialtest::AwaitBytes(device, "in", 2);
    EXPECT_EQ(AsText(device.Bytes("in", 115200)), "f");
    EXPECT_EQ(AsText(device.Bytes("in", 38400)), "c");
}

TEST_F(SerialLink, ClosePortOnAClosedPortLeavesTheLastCode) {
    EXPECT_EQ(PortPurge(), ERROR_INVALID_HANDLE);
    ClosePort();
    EXPECT_EQ(g_serial.m_nLastError, ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------
// Writes

// A port that notes the size of every write it is given.
class CRecordingSerial : public CSerial {
public:
    int WriteBytes(const void* data, DWORD count, DWORD* written, OVERLAPPED* overlapped,
                   DWORD timeoutMs) override {
        m_sizes.push_back(count);
        return CSerial::WriteBytes(data, count, written, overlapped, timeoutMs);
    }
    std::vector<DWORD> m_sizes;
};

struct ChunkCase {
    int count;
    std::vector<DWORD> sizes;
};

TEST_F(SerialLink, WritesGoOutInChunksOfAtMost128Bytes) {
    const ChunkCase cases[] = {
        {0, {}},
        {1, {1}},
        {47, {47}},
        {128, {128}},
        {129, {128, 1}},
        {1029, {128, 128, 128, 128, 128, 128, 128, 128, 5}},
        {-5, {}},
    };
    std::vector<unsigned char> data(1029);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    for (const ChunkCase& c : cases) {
        vdevice::Device device(R"({"role":"silent"})");
        ASSERT_TRUE(device.Ok()) << device.Error();
        CRecordingSerial port;
        ASSERT_EQ(port.OpenDevice(device.Com().c_str(), 0, 0, true), 0);
        EXPECT_EQ(PortWriteOn(port, c.count, data.data()), 0) << c.count;
        EXPECT_EQ(port.m_sizes, c.sizes) << c.count;
        const size_t sent = c.count > 0 ? static_cast<size_t>(c.count) : 0;
        EXPECT_EQ(serialtest::AwaitBytes(device, "in", sent), std::vector<uint8_t>(data.begin(), data.begin() + sent))
            << c.count;
    }
}

TEST_F(SerialLink, PortWriteSendsEveryByteOnTheLink) {
    Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(0), 0);
    std::string data;
    for (int i = 0; i < 129; ++i) data += static_cast<char>('A' + i % 26);
    EXPECT_EQ(PortWrite(129, data.data()), 0);
    EXPECT_EQ(PortWrite(0, "x"), 0);
    EXPECT_EQ(PortSendByte(0x1234), 0);  // the low eight bits
    EXPECT_EQ(Received(130), data + "\x34");
    EXPECT_EQ(g_serial.m_nLastError, 0);
}

TEST_F(SerialLink, PortWriteOnAClosedPortSendsNothing) {
    EXPECT_EQ(PortWrite(3, "abc"), 0);
    EXPECT_EQ(g_serial.m_nLastError, ERROR_INVALID_HANDLE);
    EXPECT_EQ(PortSendByte(1), 0);
    EXPECT_EQ(g_serial.m_nLastError, ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------
// Reads

TEST_F(SerialLink, PortReadByteGivesEachByteAsZeroTo255) {
    Attach(R"({"role":"send","bytes":"ff0080","after":1})");
    ASSERT_EQ(OpenPort(0), 0);
    PortSendByte('?');
    EXPECT_EQ(PortReadByte(3000), 255);
    EXPECT_EQ(PortReadByte(3000), 0);
    EXPECT_EQ(PortReadByte(3000), 128);
    EXPECT_EQ(g_serial.m_nLastError, 0);
}

TEST_F(SerialLink, PortReadByteGivesUpAfterItsTimeout) {
    Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(0), 0);
    Stopwatch watch;
    EXPECT_EQ(PortReadByte(300), -1);
    const DWORD elapsed = watch.ElapsedMs();
    EXPECT_EQ(g_serial.m_nLastError, ERROR_TIMEOUT);
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 3000u);
}

TEST_F(SerialLink, PortReadByteOnAClosedPortFailsAtOnce) {
    Stopwatch watch;
    EXPECT_EQ(PortReadByte(5000), -1);
    EXPECT_EQ(g_serial.m_nLastError, ERROR_INVALID_HANDLE);
    EXPECT_LT(watch.ElapsedMs(), 1000u);
}

TEST_F(SerialLink, PortDrainInputEndsAfterASecondOfSilence) {
    Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(0), 0);
    Stopwatch watch;
    PortDrainInput();
    const DWORD elapsed = watch.ElapsedMs();
    EXPECT_EQ(g_serial.m_nLastError, ERROR_TIMEOUT);
    EXPECT_GE(elapsed, 900u);
    EXPECT_LT(elapsed, 4000u);
}

TEST_F(SerialLink, PortDrainInputKeepsReadingWhileBytesArrive) {
    vdevice::Device& device =
        Attach(R"({"role":"drip","byte":"55","interval_ms":300,"duration_ms":1500})");
    ASSERT_EQ(OpenPort(0), 0);
    PortSendByte('!');  // the device starts talking
    Stopwatch watch;
    PortDrainInput();
    const DWORD elapsed = watch.ElapsedMs();
    // The last byte comes after 1200 ms or later; a second of silence
    // follows, within the drain's limit of 3000 ms.
    EXPECT_GE(elapsed, 2100u);
    EXPECT_LT(elapsed, 10000u);
    EXPECT_EQ(g_serial.m_nLastError, ERROR_TIMEOUT);
    EXPECT_GE(device.Bytes("out").size(), 5u);
    EXPECT_EQ(PortReadByte(200), -1) << "a byte was left behind";
}

DWORD WINAPI DrainOnItsOwnThread(LPVOID) {
    PortDrainInput();
    return 0;
}

// A device that never falls silent (a boot log, a start byte every half
// second) must not hold the drain: it stops after 3000 ms in all. The drain
// runs on a thread of its own so that a drain without that limit fails the
// test instead of hanging it.
TEST_F(SerialLink, PortDrainInputStopsAfterItsLimitWhateverTheDeviceSends) {
    vdevice::Device& device =
        Attach(R"({"role":"drip","byte":"55","interval_ms":500,"duration_ms":60000})");
    ASSERT_EQ(OpenPort(0), 0);
    PortSendByte('!');  // the device starts talking
    Stopwatch watch;
    HANDLE drain = CreateThread(nullptr, 0, DrainOnItsOwnThread, nullptr, 0, nullptr);
    ASSERT_NE(drain, nullptr);
    const DWORD waited = WaitForSingleObject(drain, 20000);
    const DWORD elapsed = watch.ElapsedMs();
    if (waited != WAIT_OBJECT_0) {
        SetPortAbort(true);  // frees the drain so the test can end
        WaitForSingleObject(drain, INFINITE);
    }
    CloseHandle(drain);
    ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the drain did not end within 20 s";
    EXPECT_GE(elapsed, 2900u);
    EXPECT_LT(elapsed, 10000u);  // a bound far beyond the limit: a busy machine cannot reach it
    EXPECT_GE(device.Bytes("out").size(), 5u);  // the device did talk all along
}

// Waits until the driver holds at least `count` received bytes.
bool WaitForQueued(DWORD count, DWORD timeoutMs) {
    Stopwatch watch;
    do {
        DWORD errors = 0;
        COMSTAT status = {};
        if (ClearCommError(g_serial.m_hPort, &errors, &status) && status.cbInQue >= count) return true;
        Sleep(10);
    } while (watch.ElapsedMs() < timeoutMs);
    return false;
}

// Clearing the input drops what waits in the receive queue and leaves the
// transmit side alone: a reply read afterwards answers what was sent after.
TEST_F(SerialLink, PortClearInputDropsOnlyWhatWaitsToBeRead) {
    vdevice::Device& device = Attach(R"({"role":"echo"})");
    ASSERT_EQ(OpenPort(0), 0);
    PortWrite(3, "old");
    serialtest::AwaitBytes(device, "out", 3);
    ASSERT_TRUE(WaitForQueued(3, 5000)) << "the echo never reached the receive queue";
    EXPECT_EQ(PortClearInput(), 0);
    PortWrite(3, "new");
    EXPECT_EQ(Received(6), "oldnew");
    EXPECT_EQ(PortReadByte(2000), 'n');
    EXPECT_EQ(PortReadByte(2000), 'e');
    EXPECT_EQ(PortReadByte(2000), 'w');
    EXPECT_EQ(PortReadByte(300), -1);
}

TEST_F(SerialLink, PortClearInputOnAClosedPortFails) {
    EXPECT_EQ(PortClearInput(), ERROR_INVALID_HANDLE);
}

TEST_F(SerialLink, PortDrainInputOnAClosedPortReturnsAtOnce) {
    Stopwatch watch;
    PortDrainInput();
    EXPECT_EQ(g_serial.m_nLastError, ERROR_INVALID_HANDLE);
    EXPECT_LT(watch.ElapsedMs(), 900u);
}

TEST_F(SerialLink, BlockingPortRefusesFiniteReads) {
    Attach(R"({"role":"silent"})");
    ASSERT_EQ(g_serial.OpenDevice(m_device->Com().c_str(), 0, 0, false), 0);
    Stopwatch watch;
    EXPECT_EQ(PortReadByte(500), -1);
    EXPECT_EQ(g_serial.m_nLastError, ERROR_INVALID_FUNCTION);
    PortDrainInput();
    EXPECT_EQ(g_serial.m_nLastError, ERROR_INVALID_FUNCTION);
    EXPECT_LT(watch.ElapsedMs(), 900u);
    // Writes wait without a limit there, and go out.
    PortWrite(2, "ok");
    EXPECT_EQ(g_serial.m_nLastError, 0);
    EXPECT_EQ(Received(2), "ok");
}

// ---------------------------------------------------------------------------
// A device that goes away

TEST_F(SerialLink, AHangUpEndsAWaitingReadAndEveryOperationAfterIt) {
    vdevice::Device& device = Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_FALSE(PortLineLost());
    EXPECT_EQ(PortLineLostError(), 0);
    std::thread unplug([&device] {
        Sleep(300);
        device.Hangup();
    });
    Stopwatch watch;
    EXPECT_EQ(PortReadByte(8000), -1);
    EXPECT_LT(watch.ElapsedMs(), 6000u);  // well before the read's own limit
    unplug.join();
    EXPECT_TRUE(PortLineLost());
    const int error = PortLineLostError();
    EXPECT_NE(error, 0);
    EXPECT_NE(error, ERROR_TIMEOUT);
    // The port is let go at once, and nothing waits on it or goes to it.
    EXPECT_FALSE(g_serial.IsOpen());
    Stopwatch after;
    EXPECT_EQ(PortReadByte(8000), -1);
    const unsigned char packet[1029] = {};
    PortWrite(sizeof packet, packet);
    EXPECT_TRUE(PortLastWriteRefused());
    PortDrainInput();
    EXPECT_LT(after.ElapsedMs(), 3000u);
    EXPECT_EQ(PortLineLostError(), error);
}

TEST_F(SerialLink, AWriteThatFindsThePortGoneIsRefusedAndLosesTheLine) {
    vdevice::Device& device = Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(0), 0);
    PortSendByte('a');
    EXPECT_FALSE(PortLastWriteRefused());
    serialtest::AwaitBytes(device, "in", 1);
    device.Hangup();
    const unsigned char packet[1029] = {};
    PortWrite(sizeof packet, packet);
    EXPECT_TRUE(PortLastWriteRefused());
    EXPECT_TRUE(PortLineLost());
    EXPECT_NE(PortLineLostError(), 0);
    EXPECT_FALSE(g_serial.IsOpen());
}

TEST_F(SerialLink, AReopenThatFindsThePortGoneLosesTheLineAndAGoodOpenClearsIt) {
    vdevice::Device& device = Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(0), 0);
    device.Hangup();
    EXPECT_EQ(ReopenPort(), -1);
    EXPECT_TRUE(PortLineLost());
    EXPECT_EQ(PortLineLostError(), ERROR_FILE_NOT_FOUND);
    // A write to the closed port is refused as well.
    PortSendByte('x');
    EXPECT_TRUE(PortLastWriteRefused());
    Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_FALSE(PortLineLost());
    EXPECT_EQ(PortLineLostError(), 0);
    PortSendByte('y');
    EXPECT_FALSE(PortLastWriteRefused());
}

// ---------------------------------------------------------------------------
// Cutting the link from another thread

TEST_F(SerialLink, AbortWakesAWaitingReadAndStopsTheLink) {
    Attach(R"({"role":"send","bytes":"99","after":2})");
    ASSERT_EQ(OpenPort(0), 0);

    int result = 0;
    DWORD elapsed = 0;
    std::thread worker([&] {
        Stopwatch watch;
        result = PortReadByte(20000);
        elapsed = watch.ElapsedMs();
    });
    Sleep(300);
    SetPortAbort(true);
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(g_serial.m_nLastError, ERROR_OPERATION_ABORTED);
    EXPECT_LT(elapsed, 10000u);

    // While the abort holds, nothing is written, nothing is read and the
    // drain does not wait.
    PortWrite(3, "abc");
    EXPECT_EQ(g_serial.m_nLastError, ERROR_OPERATION_ABORTED);
    PortSendByte('d');
    Stopwatch watch;
    EXPECT_EQ(PortReadByte(2000), -1);
    PortDrainInput();
    EXPECT_LT(watch.ElapsedMs(), 900u);
    EXPECT_EQ(g_serial.m_nLastError, ERROR_OPERATION_ABORTED);

    // Cleared, the link works again.
    SetPortAbort(false);
    PortWrite(2, "ok");
    EXPECT_EQ(PortReadByte(3000), 0x99);
    EXPECT_EQ(Received(2), "ok") << "bytes went out while the abort held";
}

DWORD WINAPI ReadWithoutEnd(void*) { return static_cast<DWORD>(PortReadByte(-1)); }

TEST_F(SerialLink, CancelPendingIoEndsTheReadOfAThreadThatCannotGoOn) {
    Attach(R"({"role":"send","bytes":"42","after":1})");
    ASSERT_EQ(OpenPort(0), 0);

    // A worker whose read is left pending: the thread is held fast inside
    // the read and never comes back to it.
    HANDLE worker = CreateThread(nullptr, 0, ReadWithoutEnd, nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    Sleep(300);
    ASSERT_NE(SuspendThread(worker), static_cast<DWORD>(-1));

    PortCancelPendingIo();

    // The orphaned read no longer takes what arrives: this thread gets it.
    PortSendByte('!');
    EXPECT_EQ(PortReadByte(3000), 0x42);
    TerminateThread(worker, 2);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
}

TEST_F(SerialLink, CancelPendingIoWithNothingPendingDoesNoHarm) {
    PortCancelPendingIo();  // closed port
    Attach(R"({"role":"send","bytes":"24","after":1})");
    ASSERT_EQ(OpenPort(0), 0);
    PortCancelPendingIo();
    PortSendByte('!');
    EXPECT_EQ(PortReadByte(3000), 0x24);
}

}  // namespace
