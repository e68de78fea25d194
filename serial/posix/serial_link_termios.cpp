// The serial link on a termios device (Linux, and POSIX systems alike): the
// operations of serial/port_link.h on one descriptor, opened non-blocking
// with every wait a poll() bounded by the same limits as the Windows link.
#include "serial/port_link.h"
#include "serial/posix/termios_link.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kChunkSize = 128;                   // bytes handed to the driver per write
constexpr std::uint32_t kDrainSilenceMs = 1000;  // PortDrainInput stops after this much silence
// ... and in any case after this long: a device that keeps talking must not
// hold the run for ever.
constexpr std::uint32_t kDrainLimitMs = 3000;
constexpr std::uint32_t kReopenPauseMs = 100;   // between closing and reopening
// How long one chunk of a write may take to reach the driver: 128 bytes need
// 133 ms at 9600 bit/s, so only a line that does not move at all reaches it.
constexpr int kChunkWriteLimitMs = 2000;

// The link's abort: a pipe made once for the whole run of the program, whose
// read end every wait polls beside the port, so that setting it wakes an
// operation already waiting. The flag answers "is it set" without a call.
class CAbortSignal {
public:
    CAbortSignal() {
        if (pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) m_fds[0] = m_fds[1] = -1;
    }
    ~CAbortSignal() {
        if (m_fds[0] >= 0) close(m_fds[0]);
        if (m_fds[1] >= 0) close(m_fds[1]);
    }
    CAbortSignal(const CAbortSignal&) = delete;
    CAbortSignal& operator=(const CAbortSignal&) = delete;

    int WaitFd() const { return m_fds[0]; }
    void Set(bool abort) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (abort == m_set.load()) return;
        m_set = abort;
        if (m_fds[0] < 0) return;  // no pipe: waits still run out by their limits
        char byte = 1;
        if (abort) {
            // Results ignored: one byte in an empty non-blocking pipe always
            // fits, and a full pipe is set already.
            (void)!write(m_fds[1], &byte, 1);
        } else {
            while (read(m_fds[0], &byte, 1) == 1) {
            }
        }
    }
    bool IsSet() const { return m_set; }

private:
    int m_fds[2] = {-1, -1};
    std::atomic<bool> m_set{false};
    std::mutex m_mutex;  // Set from two threads keeps the pipe and the flag in step
};

CAbortSignal& AbortSignal() {
    static CAbortSignal signal;
    return signal;
}

// The link's port: for one thread at a time, as on Windows.
int s_fd = -1;
std::string s_portName;
int s_lastError = 0;
// The errno that said the port's connection was gone; 0 while it is not.
std::atomic<int> s_lostError{0};
// Whether the abort refused the last PortWrite; for the thread that wrote.
bool s_lastWriteRefused = false;

void PauseMs(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

long long NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}


speed_t SpeedConstant(int speed) {
    switch (speed) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}

bool Fail(int error) {
    s_lastError = error;
    return false;
}

// A hang-up or an I/O error on the line: the device is gone. The descriptor
// is closed at once so that every later operation fails without a system
// call, and no wait spins on a line that reports the hang-up again and again.
void LoseLine(int error) {
    s_lostError = error;
    ClosePort();
    s_lastError = error;
}

// What an open that fails says when the port is no longer there: its path
// is gone (a USB adapter's node, a pty whose far end closed), or the path
// leads to no device any more.
bool OpenFindsPortGone(int error) {
    return error == ENOENT || error == ENXIO || error == ENODEV || error == EIO;
}

// With the abort set the link refuses instead of touching the port.
bool RefusedByAbort() {
    if (!AbortSignal().IsSet()) return false;
    s_lastError = ECANCELED;
    return true;
}

// Raw 8N1 at `speed`, receiver on, modem lines ignored, no flow control of
// any kind. VMIN 1 on the non-blocking descriptor: a read with nothing there
// fails with EAGAIN (the waits are poll's), so a read of 0 bytes means the
// line hung up, which VMIN 0 would not tell apart.
bool ApplyLineSettings(int fd, int speed) {
    termios line;
    if (tcgetattr(fd, &line) != 0) return Fail(errno);
    cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    if (cfsetispeed(&line, SpeedConstant(speed)) != 0 || cfsetospeed(&line, SpeedConstant(speed)) != 0)
        return Fail(errno);
    if (tcsetattr(fd, TCSANOW, &line) != 0) return Fail(errno);
    // tcsetattr succeeds when any one change was made: read back the speed.
    termios applied;
    if (tcgetattr(fd, &applied) != 0) return Fail(errno);
    if (cfgetospeed(&applied) != SpeedConstant(speed)) return Fail(EINVAL);
    // DTR and RTS off, as the Windows link leaves them. Result ignored: a
    // pseudo-terminal has no modem lines, and the device needs neither.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);
    return true;
}

// Opens the device for this program alone: TIOCEXCL keeps other opens out
// (except root's), the advisory lock keeps out every program that asks for
// it, root's too. EBUSY when either is held by someone else.
int OpenExclusive(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        s_lastError = errno;
        return -1;
    }
    int error = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (ioctl(fd, TIOCEXCL) != 0) error = errno;
    if (error == 0) return fd;
    close(fd);  // result ignored: nothing was written through it
    s_lastError = error;
    return -1;
}

// Waits until the port is ready for `events` or the abort is set; the time
// limit in milliseconds, <0 for none. 1 ready, 0 time out, -1 aborted or the
// line failed (s_lastError tells).
int WaitForPort(short events, int timeoutMs, bool wakeOnAbort) {
    const long long deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        pollfd fds[2] = {{s_fd, events, 0}, {AbortSignal().WaitFd(), POLLIN, 0}};
        const nfds_t count = wakeOnAbort && fds[1].fd >= 0 ? 2 : 1;
        int wait = -1;
        if (deadline >= 0) wait = static_cast<int>(std::max(0LL, deadline - NowMs()));
        const int ready = poll(fds, count, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;  // a signal handled meanwhile: the wait goes on
            s_lastError = errno;
            return -1;
        }
        if (ready == 0) {
            s_lastError = ETIMEDOUT;
            return 0;
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            s_lastError = ECANCELED;
            return -1;
        }
        // Data that came before a hang-up is still read; the hang-up then
        // shows as an error or an end of file on the read.
        if (fds[0].revents & events) return 1;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            LoseLine(EIO);
            return -1;
        }
    }
}

// One byte, or false: none in time, aborted, or the line lost.
bool ReadOneByte(int timeoutMs, unsigned char& byte) {
    if (RefusedByAbort()) return false;
    if (s_fd < 0) return Fail(EBADF);
    for (;;) {
        const ssize_t got = read(s_fd, &byte, 1);
        if (got == 1) {
            s_lastError = 0;
            return true;
        }
        if (got == 0) {  // a raw tty with nothing to give after a hang-up
            LoseLine(EIO);
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            LoseLine(errno);
            return false;
        }
        if (WaitForPort(POLLIN, timeoutMs, true) != 1) return false;
        timeoutMs = 0;  // a wakeup without a byte is not waited for again
    }
}

// One chunk, whole or not at all, within its time limit; not woken by the
// abort: a packet cut in the middle would swallow the cancel that follows it.
bool WriteChunk(const unsigned char* data, int count) {
    const long long deadline = NowMs() + kChunkWriteLimitMs;
    while (count > 0) {
        const ssize_t put = write(s_fd, data, static_cast<size_t>(count));
        if (put > 0) {
            data += put;
            count -= static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) {
            LoseLine(errno);
            return false;
        }
        const long long left = deadline - NowMs();
        if (left <= 0) return Fail(ETIMEDOUT);
        if (WaitForPort(POLLOUT, static_cast<int>(left), false) != 1) return false;
    }
    return true;
}

}  // namespace

int g_nBaudRate = 0;

void SetLinkPort(const std::string& name) { s_portName = name; }

std::string LinkPortPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

int PortLastError() { return s_lastError; }

bool PortLineLost() { return s_lostError != 0; }

int PortLineLostError() { return s_lostError; }

int OpenPort(int speed) {
    const int lineSpeed = LinkSpeedFor(speed);
    ClosePort();
    const int fd = OpenExclusive(LinkPortPath(s_portName));
    if (fd < 0) {
        if (OpenFindsPortGone(s_lastError)) s_lostError = s_lastError;
        return -1;
    }
    s_fd = fd;
    // Line settings first, then the purge, as the Windows link does: what
    // came in at the old settings is not taken for an answer. The receive
    // queue only: on Linux the transmit queue holds nothing of an earlier
    // opener's (a serial driver's close waits until its output has gone),
    // except on a pseudo-terminal, where it is what the device side has not
    // read yet, such as the frame written just before the reopen at 115200;
    // purging it there would take those bytes back off the line.
    int error = 0;
    if (!ApplyLineSettings(fd, lineSpeed)) error = s_lastError;
    else if (tcflush(fd, TCIFLUSH) != 0) error = errno;
    if (error != 0) {
        ClosePort();
        s_lastError = error;
        return -1;
    }
    s_lostError = 0;
    s_lastError = 0;
    return 0;
}

void ClosePort() {
    if (s_fd < 0) return;  // on a closed port even the last error stays as it is
    // Let the next opener in; the lock goes with the descriptor. Results
    // ignored: a device that is gone has nothing left to refuse.
    (void)ioctl(s_fd, TIOCNXCL);
    close(s_fd);
    s_fd = -1;
    s_lastError = 0;
}

int ReopenPort() {
    ClosePort();
    PauseMs(kReopenPauseMs);
    return OpenPort(0);
}

int PortPurge() {
    if (s_fd < 0) return s_lastError = EBADF;
    s_lastError = tcflush(s_fd, TCIOFLUSH) == 0 ? 0 : errno;
    return s_lastError;
}

int PortWrite(int count, const void* data) {
    s_lastWriteRefused = false;
    if (data == nullptr) return 0;
    // With the abort set nothing is begun; a write under way is finished,
    // chunk by chunk within each chunk's limit (see WriteChunk).
    if (RefusedByAbort()) {
        s_lastWriteRefused = true;
        return 0;
    }
    // A closed port (never opened, or closed when its connection went) takes
    // nothing.
    if (s_fd < 0) {
        s_lastError = EBADF;
        s_lastWriteRefused = true;
        return 0;
    }
    const unsigned char* next = static_cast<const unsigned char*>(data);
    while (count > 0) {
        const int chunk = std::min(count, kChunkSize);
        // A chunk the driver has not taken within its limit means the line
        // does not move: the rest is dropped. Callers do not test the code.
        if (!WriteChunk(next, chunk)) break;
        next += chunk;
        count -= chunk;
    }
    // A write that found the connection gone never reached the device whole.
    s_lastWriteRefused = PortLineLost();
    return 0;
}

bool PortLastWriteRefused() { return s_lastWriteRefused; }

int PortSendByte(int value) {
    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    return PortWrite(1, &byte);
}

int PortReadByte(int timeoutMs) {
    unsigned char byte = 0;
    // A negative time-out waits without limit, as INFINITE does on Windows.
    if (!ReadOneByte(timeoutMs < 0 ? -1 : timeoutMs, byte)) return -1;
    return byte;
}

void PortDrainInput() {
    const long long started = NowMs();
    unsigned char byte = 0;
    for (;;) {
        const long long elapsed = NowMs() - started;
        if (elapsed >= kDrainLimitMs) return;
        const long long wait = std::min<long long>(kDrainSilenceMs, kDrainLimitMs - elapsed);
        if (!ReadOneByte(static_cast<int>(wait), byte)) return;
        // the byte is dropped
    }
}

int PortClearInput() {
    if (RefusedByAbort()) return s_lastError;
    if (s_fd < 0) return s_lastError = EBADF;
    // The receive queue only: what is still on its way out must go out. An
    // empty queue is left alone: the sender clears it before every packet,
    // and a flush costs a device behind a pseudo-terminal a wake-up of its
    // own each time. A byte that comes just after the look is one that came
    // just after the flush.
    int waiting = 0;
    if (ioctl(s_fd, FIONREAD, &waiting) == 0 && waiting == 0) return s_lastError = 0;
    s_lastError = tcflush(s_fd, TCIFLUSH) == 0 ? 0 : errno;
    return s_lastError;
}

void SetPortAbort(bool abort) { AbortSignal().Set(abort); }

bool PortAbortIsSet() { return AbortSignal().IsSet(); }

// Every operation here has finished or run out before it returns, and no
// thread is ever ended from outside: nothing can be left pending.
void PortCancelPendingIo() {}
