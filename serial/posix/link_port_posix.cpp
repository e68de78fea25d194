// The serial link's port operations on a termios device (Linux, and POSIX
// systems alike; serial/link_port.h): one descriptor, opened non-blocking,
// with every wait a poll() that the abort's pipe can wake.
#include "serial/link_port.h"
#include "serial/posix/termios_link.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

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

long long NowMsLong() {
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

int Fail(int error) { return s_lastError = error; }

// Raw 8N1 at `speed`, receiver on, modem lines ignored, no flow control of
// any kind. VMIN 1 on the non-blocking descriptor: a read with nothing there
// fails with EAGAIN (the waits are poll's), so a read of 0 bytes means the
// line hung up, which VMIN 0 would not tell apart. 0 or the errno.
int ApplyLineSettings(int fd, int speed) {
    termios line;
    if (tcgetattr(fd, &line) != 0) return errno;
    cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    if (cfsetispeed(&line, SpeedConstant(speed)) != 0 || cfsetospeed(&line, SpeedConstant(speed)) != 0)
        return errno;
    if (tcsetattr(fd, TCSANOW, &line) != 0) return errno;
    // tcsetattr succeeds when any one change was made: read back the speed.
    termios applied;
    if (tcgetattr(fd, &applied) != 0) return errno;
    if (cfgetospeed(&applied) != SpeedConstant(speed)) return EINVAL;
    // DTR and RTS off, as the Windows link leaves them. Result ignored: a
    // pseudo-terminal has no modem lines, and the device needs neither.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);
    return 0;
}

// Opens the device for this program alone: TIOCEXCL keeps other opens out
// (except root's), the advisory lock keeps out every program that asks for
// it, root's too. The descriptor, or -1 with `error` set (EBUSY when either
// is held by someone else).
int OpenExclusive(const std::string& path, int& error) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    error = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (ioctl(fd, TIOCEXCL) != 0) error = errno;
    if (error == 0) return fd;
    close(fd);  // result ignored: nothing was written through it
    return -1;
}

// Waits until the port is ready for `events` or (when asked) the abort is
// set; the time limit in milliseconds, <0 for none. 0 when ready, else the
// error: ETIMEDOUT, ECANCELED (the abort), EIO (the line hung up), or
// poll's own.
int WaitForPort(short events, int timeoutMs, bool wakeOnAbort) {
    const long long deadline = timeoutMs < 0 ? -1 : NowMsLong() + timeoutMs;
    for (;;) {
        pollfd fds[2] = {{s_fd, events, 0}, {AbortSignal().WaitFd(), POLLIN, 0}};
        const nfds_t count = wakeOnAbort && fds[1].fd >= 0 ? 2 : 1;
        int wait = -1;
        if (deadline >= 0) wait = static_cast<int>(std::max(0LL, deadline - NowMsLong()));
        const int ready = poll(fds, count, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;  // a signal handled meanwhile: the wait goes on
            return errno;
        }
        if (ready == 0) return ETIMEDOUT;
        if (count == 2 && (fds[1].revents & POLLIN)) return ECANCELED;
        // Data that came before a hang-up is still read; the hang-up then
        // shows as an error or an end of file on the read.
        if (fds[0].revents & events) return 0;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return EIO;
    }
}

}  // namespace

void SetLinkPort(const std::string& name) { s_portName = name; }

std::string LinkPortPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

int PortLastError() { return s_lastError; }

namespace linkport {

const ErrorCodes& Codes() {
    static const ErrorCodes codes = {ETIMEDOUT, ECANCELED, EBADF};
    return codes;
}

int Open(int speed) {
    int error = 0;
    const int fd = OpenExclusive(LinkPortPath(s_portName), error);
    if (fd < 0) return Fail(error);
    s_fd = fd;
    // Line settings first, then the purge: what came in at the old settings
    // is not taken for an answer. The receive queue only: on Linux the
    // transmit queue holds nothing of an earlier opener's (a serial driver's
    // close waits until its output has gone), except on a pseudo-terminal,
    // where it is what the device side has not read yet, such as the frame
    // written just before the reopen at 115200; purging it there would take
    // those bytes back off the line.
    error = ApplyLineSettings(fd, speed);
    if (error == 0 && tcflush(fd, TCIFLUSH) != 0) error = errno;
    if (error != 0) {
        Close();
        return Fail(error);
    }
    return s_lastError = 0;
}

bool IsOpen() { return s_fd >= 0; }

void Close() {
    if (s_fd < 0) return;  // on a closed port even the last error stays as it is
    // Let the next opener in; the lock goes with the descriptor. Results
    // ignored: a device that is gone has nothing left to refuse.
    (void)ioctl(s_fd, TIOCNXCL);
    close(s_fd);
    s_fd = -1;
    s_lastError = 0;
}

int WriteChunk(const unsigned char* data, int count, int limitMs) {
    const long long deadline = NowMsLong() + limitMs;
    while (count > 0) {
        const ssize_t put = write(s_fd, data, static_cast<size_t>(count));
        if (put > 0) {
            data += put;
            count -= static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) return Fail(errno);
        const long long left = deadline - NowMsLong();
        if (left <= 0) return Fail(ETIMEDOUT);
        // Not woken by the abort (see the header).
        const int waited = WaitForPort(POLLOUT, static_cast<int>(left), false);
        if (waited != 0) return Fail(waited);
    }
    return s_lastError = 0;
}

bool ReadByte(unsigned char& byte, int timeoutMs, int& error) {
    for (;;) {
        const ssize_t got = read(s_fd, &byte, 1);
        if (got == 1) {
            error = s_lastError = 0;
            return true;
        }
        // A raw tty with nothing to give after a hang-up reads 0 bytes.
        if (got == 0) error = EIO;
        else if (errno == EINTR) continue;
        else if (errno != EAGAIN) error = errno;
        else error = WaitForPort(POLLIN, timeoutMs, true);
        if (error != 0) {
            s_lastError = error;
            return false;
        }
        timeoutMs = 0;  // a wakeup without a byte is not waited for again
    }
}

int Purge(bool transmitToo) {
    if (transmitToo) return s_lastError = tcflush(s_fd, TCIOFLUSH) == 0 ? 0 : errno;
    // An empty receive queue is left alone: the sender clears it before
    // every packet, and a flush costs a device behind a pseudo-terminal a
    // wake-up of its own each time. A byte that comes just after the look
    // is one that came just after the flush.
    int waiting = 0;
    if (ioctl(s_fd, FIONREAD, &waiting) == 0 && waiting == 0) return s_lastError = 0;
    return s_lastError = tcflush(s_fd, TCIFLUSH) == 0 ? 0 : errno;
}

void SetAbort(bool abort) { AbortSignal().Set(abort); }

bool AbortIsSet() { return AbortSignal().IsSet(); }

int LastError() { return s_lastError; }

void NoteError(int error) { s_lastError = error; }

// A hang-up or an I/O error on the line: the device is gone. The link's own
// refusals and a wait that ran out are not.
int PortGoneError(int error) {
    switch (error) {
    case 0:
    case ETIMEDOUT:
    case ECANCELED:
    case EBADF:
        return 0;
    default:
        return error;
    }
}

// The path is gone (a USB adapter's node, a pty whose far end closed), or it
// leads to no device any more.
bool OpenErrorMeansPortGone(int error) {
    return error == ENOENT || error == ENXIO || error == ENODEV || error == EIO;
}

// Every operation here has finished or run out before it returns, and no
// thread is ever ended from outside: nothing can be left pending.
void CancelPendingIo() {}

std::uint32_t NowMs() { return static_cast<std::uint32_t>(NowMsLong()); }

void PauseMs(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace linkport
