// The serial link's port on Windows, beyond the link's contract
// (tests/serial/link_contract_test.cpp): the settings OpenPort leaves on
// g_serial, the handles of a reopened port, the port names, a port opened
// without overlapped I/O, and an operation left pending by a thread that
// cannot go on. Against the virtual serial device.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

TEST_F(SerialLink, OpenPortSetsTheSpeedOnThePortObject) {
    const struct {
        int argument;
        int expected;
    } cases[] = {{0, 115200}, {57600, 57600}, {9600, 9600}, {4800, 115200}};
    for (const auto& c : cases) {
        Attach(R"({"role":"silent"})");
        ASSERT_EQ(OpenPort(c.argument), 0) << c.argument;
        EXPECT_EQ(g_serial.QueryBaudRate(), c.expected) << c.argument;
        ClosePort();
    }
}

TEST_F(SerialLink, OpenPortLeavesTheLinksSettings) {
    Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(57600), 0);
    EXPECT_TRUE(g_serial.IsOpen());
    EXPECT_TRUE(g_serial.IsOverlapped());
    EXPECT_NE(g_serial.IoEvent(), nullptr);
    EXPECT_EQ(g_serial.QueryEventMask(), static_cast<DWORD>(EV_RXCHAR));
    EXPECT_EQ(g_serial.QueryByteSize(), 8);
    EXPECT_EQ(g_serial.QueryParity(), NOPARITY);
    EXPECT_EQ(g_serial.QueryStopBits(), ONESTOPBIT);
    EXPECT_EQ(g_serial.QueryFlowControl(), CSerial::FLOW_NONE);
    const DCB dcb = serialtest::StateOf(g_serial.Handle());
    EXPECT_EQ(dcb.fParity, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    // Reads wait for every requested byte.
    const COMMTIMEOUTS timeouts = serialtest::TimeoutsOf(g_serial.Handle());
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(g_serial.m_nLastError, 0);
}

TEST_F(SerialLink, OpenPortOnAnOpenPortOpensItAfresh) {
    vdevice::Device& device = Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(9600), 0);
    HANDLE firstEvent = g_serial.IoEvent();
    PortSendByte('a');
    // The device notes the speed as it reads; let it read before the change.
    serialtest::AwaitBytes(device, "in", 1);
    ASSERT_EQ(OpenPort(57600), 0);
    EXPECT_TRUE(g_serial.IsOpen());
    PortSendByte('b');
    // The first opening's handles are gone (the port handle may be reused).
    DWORD flags = 0;
    EXPECT_TRUE(firstEvent == g_serial.IoEvent() || !GetHandleInformation(firstEvent, &flags));
    serialtest::AwaitBytes(device, "in", 2);
    EXPECT_EQ(AsText(device.Bytes("in", 9600)), "a");
    EXPECT_EQ(AsText(device.Bytes("in", 57600)), "b");
}

TEST_F(SerialLink, PortThatCannotBeOpenedLeavesNoHandle) {
    Attach(R"({"role":"silent"})");
    ASSERT_EQ(OpenPort(0), 0);
    g_strPort = "COM249";
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_FALSE(g_serial.IsOpen());
    EXPECT_EQ(g_serial.IoEvent(), nullptr);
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

}  // namespace
