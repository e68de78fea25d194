// The serial link's port on a termios device, beyond the link's contract
// (tests/serial/link_contract_test.cpp): the port's path, the line settings,
// the exclusive hold, a write the line never takes, and the errno of a
// hang-up. Against a pseudo-terminal pair: the test holds the master (the
// device's side) and keeps a slave descriptor of its own open, as a device
// that stays plugged in while the link closes and reopens. No check depends
// on how the pty groups bytes into reads; timed checks are lower bounds or
// generous upper bounds.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "serial/port_link.h"
#include "serial/posix/termios_link.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class TermiosLink : public ::testing::Test {
protected:
    void SetUp() override {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        m_slavePath = ptsname(m_master);
        m_slave = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_slave, 0);
        // Raw from the start, as a serial device is: input is queued byte by
        // byte, not held back as a line.
        termios line;
        ASSERT_EQ(tcgetattr(m_slave, &line), 0);
        cfmakeraw(&line);
        ASSERT_EQ(tcsetattr(m_slave, TCSANOW, &line), 0);
        SetLinkPort(m_slavePath);
        SetPortAbort(false);
        g_nBaudRate = 38400;
    }
    void TearDown() override {
        ClosePort();
        SetPortAbort(false);
        if (m_slave >= 0) close(m_slave);
        if (m_master >= 0) close(m_master);
        m_slave = m_master = -1;
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

TEST(TermiosLinkPath, BareNamesAreTakenFromDev) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM1", "/dev/ttyACM1"},
        {"/dev/ttyS0", "/dev/ttyS0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"./tty-link", "./tty-link"},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkPortPath(c.name), c.path) << c.name;
}

TEST_F(TermiosLink, OpensRaw8N1WithoutFlowControlAtTheLinksSpeeds) {
    const struct {
        int asked;
        int baudRate;  // g_nBaudRate, for an asked speed of 0
        speed_t expected;
    } cases[] = {
        {9600, 0, B9600},     {19200, 0, B19200},   {38400, 0, B38400},  {57600, 0, B57600},
        {115200, 0, B115200}, {0, 57600, B57600},   {0, 0, B115200},     {4800, 0, B115200},
        {230400, 0, B115200}, {-1, 0, B115200},
    };
    for (const auto& c : cases) {
        g_nBaudRate = c.baudRate;
        ASSERT_EQ(OpenPort(c.asked), 0) << c.asked;
        termios line;
        ASSERT_EQ(tcgetattr(m_slave, &line), 0);
        EXPECT_EQ(cfgetospeed(&line), c.expected) << c.asked;
        EXPECT_EQ(cfgetispeed(&line), c.expected) << c.asked;
        EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_NE(line.c_cflag & CLOCAL, 0u);
        EXPECT_NE(line.c_cflag & CREAD, 0u);
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
        ClosePort();
    }
}

TEST_F(TermiosLink, AWriteThatTheLineNeverTakesEndsWithinItsChunkLimit) {
    ASSERT_EQ(OpenPort(0), 0);
    // The device reads nothing: the pty's queue fills up, then a chunk
    // waits for its limit and the rest of the write is dropped.
    std::vector<unsigned char> lots(1 << 20, 0x55);
    const auto start = Clock::now();
    EXPECT_EQ(PortWrite(static_cast<int>(lots.size()), lots.data()), 0);
    const long long took = MsSince(start);
    EXPECT_GE(took, 1990);
    EXPECT_LT(took, 20000);
    EXPECT_EQ(PortLastError(), ETIMEDOUT);
}

TEST_F(TermiosLink, TheOpenPortIsHeldExclusively) {
    ASSERT_EQ(OpenPort(0), 0);
    int exclusive = 0;
    ASSERT_EQ(ioctl(m_slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);  // other opens are refused (root's excepted)
    // The advisory lock holds for root too.
    const int other = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other >= 0) {  // root gets past TIOCEXCL
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }
    ClosePort();
    ASSERT_EQ(ioctl(m_slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);  // closed: the next opener gets in
}

TEST_F(TermiosLink, APortThatAnotherProgramHoldsIsNotOpened) {
    const int holder = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_EQ(PortLastError(), EBUSY);
    EXPECT_EQ(PortReadByte(100), -1);  // the link stays closed
    close(holder);
    EXPECT_EQ(OpenPort(0), 0);
}

// The contract suite checks that a hang-up loses the line; here, that a
// termios line says so with EIO, for a waiting read and for a write.
TEST_F(TermiosLink, AHangUpIsALineLostWithEIO) {
    for (const bool reading : {true, false}) {
        ASSERT_EQ(OpenPort(0), 0);
        close(m_master);  // the device goes away
        m_master = -1;
        if (reading) {
            EXPECT_EQ(PortReadByte(8000), -1);
        } else {
            const unsigned char packet[1029] = {};
            EXPECT_EQ(PortWrite(sizeof packet, packet), 0);
            EXPECT_TRUE(PortLastWriteRefused());
        }
        EXPECT_TRUE(PortLineLost()) << reading;
        EXPECT_EQ(PortLineLostError(), EIO) << reading;
        TearDown();
        SetUp();
    }
}
TEST_F(TermiosLink, APortInUseIsNotAPortGoneAndAGoodOpenClearsTheLoss) {
    SetLinkPort("ttyKelNoSuchPort");
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_TRUE(PortLineLost());
    SetLinkPort(m_slavePath);
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_FALSE(PortLineLost());
    EXPECT_EQ(PortLineLostError(), 0);
    ClosePort();
    const int holder = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_EQ(PortLastError(), EBUSY);
    EXPECT_FALSE(PortLineLost());
    close(holder);
}

}  // namespace
