// The link's test line natively: a pseudo-terminal pair. The test holds the
// master (the device's side), played by a thread of its own, and keeps a
// slave descriptor open, as a device that stays plugged in while the link
// closes and reopens.
#include "tests/serial/link_test_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "serial/port_link.h"
#include "serial/posix/termios_link.h"

namespace linktest {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int SpeedOf(speed_t constant) {
    switch (constant) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

class PtyLine : public Line {
public:
    explicit PtyLine(const Role& role) : m_role(role) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        m_slavePath = ptsname(m_master);
        m_slave = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_slave < 0) return;
        // Raw from the start, as a serial device is: input is queued byte by
        // byte, not held back as a line.
        termios line;
        if (tcgetattr(m_slave, &line) != 0) return;
        cfmakeraw(&line);
        if (tcsetattr(m_slave, TCSANOW, &line) != 0 || pipe2(m_stop, O_CLOEXEC) != 0) return;
        if (m_role.kind == Role::kSend && m_role.after == 0) Send(m_role.bytes);
        m_player = std::thread([this] { Play(); });
    }
    ~PtyLine() override {
        Stop();
        if (m_slave >= 0) close(m_slave);
        if (m_master >= 0) close(m_master);
        for (int fd : m_stop)
            if (fd >= 0) close(fd);
    }
    bool Ok() const { return m_player.joinable(); }
    const std::string& Path() const { return m_slavePath; }

    Bytes Received(std::size_t count) override {
        const auto start = Clock::now();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_in.size() >= count || MsSince(start) > 10000) return m_in;
            }
            usleep(10000);
        }
    }
    Bytes ReceivedAt(int speed) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Bytes at;
        for (const auto& piece : m_pieces)
            if (piece.first == speed) at.insert(at.end(), piece.second.begin(), piece.second.end());
        return at;
    }
    std::size_t Sent(std::size_t count) override {
        const auto start = Clock::now();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_sent >= count || MsSince(start) > 10000) return m_sent;
            }
            usleep(10000);
        }
    }
    bool LinkHolds(std::size_t count) override {
        for (int i = 0; i < 500; ++i) {
            int waiting = 0;
            if (ioctl(m_slave, FIONREAD, &waiting) == 0 && waiting >= static_cast<int>(count)) return true;
            usleep(10000);
        }
        return false;
    }
    void Hangup() override {
        Stop();
        close(m_master);  // the device goes away, and the pty's path with it
        m_master = -1;
    }

private:
    void Stop() {
        if (!m_player.joinable()) return;
        const char byte = 1;
        (void)!write(m_stop[1], &byte, 1);  // a full pipe would mean it was told already
        m_player.join();
    }
    void Send(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;  // the line is gone: nothing more to send
            done += static_cast<std::size_t>(n);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent += bytes.size();
    }
    // The device: takes what comes in (with the speed the line has then) and
    // answers as its role says, until told to stop.
    void Play() {
        bool dripping = false;
        Clock::time_point dripStart, nextDrip;
        for (;;) {
            int wait = 100;
            if (dripping) wait = static_cast<int>(std::max(0LL, -MsSince(nextDrip)));
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (poll(fds, 2, wait) < 0) continue;
            if (fds[1].revents & POLLIN) return;
            if (dripping && MsSince(nextDrip) >= 0) {
                if (MsSince(dripStart) > m_role.durationMs) dripping = false;
                else Send(m_role.bytes);
                nextDrip += std::chrono::milliseconds(m_role.intervalMs);
            }
            if (!(fds[0].revents & POLLIN)) continue;
            unsigned char buffer[4096];
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0) continue;
            const Bytes piece(buffer, buffer + n);
            termios line;
            const int speed = tcgetattr(m_slave, &line) == 0 ? SpeedOf(cfgetospeed(&line)) : 0;
            std::size_t received = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_in.insert(m_in.end(), piece.begin(), piece.end());
                m_pieces.emplace_back(speed, piece);
                received = m_in.size();
            }
            switch (m_role.kind) {
            case Role::kEcho:
                Send(piece);
                break;
            case Role::kSend:
                if (!m_answered && m_role.after > 0 && received >= static_cast<std::size_t>(m_role.after)) {
                    m_answered = true;
                    Send(m_role.bytes);
                }
                break;
            case Role::kDrip:
                if (!dripping && dripStart == Clock::time_point()) {
                    dripping = true;
                    dripStart = nextDrip = Clock::now();
                }
                break;
            case Role::kSilent:
                break;
            }
        }
    }

    Role m_role;
    int m_master = -1;
    int m_slave = -1;
    int m_stop[2] = {-1, -1};
    std::string m_slavePath;
    std::thread m_player;
    bool m_answered = false;  // the player's own
    std::mutex m_mutex;       // guards what follows, shared with the test's thread
    Bytes m_in;
    std::vector<std::pair<int, Bytes>> m_pieces;
    std::size_t m_sent = 0;
};

}  // namespace

std::unique_ptr<Line> Attach(const Role& role) {
    std::unique_ptr<PtyLine> line(new PtyLine(role));
    if (!line->Ok()) return nullptr;
    SetLinkPort(line->Path());
    return std::unique_ptr<Line>(line.release());
}

int ChooseNoSuchPort() {
    SetLinkPort("ttyKelNoSuchPort");
    return ENOENT;
}

void ForgetPort() {
    SetLinkPort("");
    g_nBaudRate = 0;
}

}  // namespace linktest
