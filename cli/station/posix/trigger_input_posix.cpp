// POSIX: standard input with poll(); a terminal without its line mode and
// echo while the station runs (signals such as Ctrl+C stay on).
#include "cli/station/trigger_input.h"

#include <cerrno>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

struct CTriggerInput::Impl {
    bool open = false;
    bool console = false;
    bool modeChanged = false;
    termios saved{};
};

CTriggerInput::CTriggerInput() : m_impl(new Impl) {}

CTriggerInput::~CTriggerInput() {
    // Result ignored: a terminal that is gone needs no modes.
    if (m_impl->modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &m_impl->saved);
}

bool CTriggerInput::Open() {
    m_impl->open = true;
    m_impl->console = isatty(STDIN_FILENO) == 1;
    if (!m_impl->console || tcgetattr(STDIN_FILENO, &m_impl->saved) != 0) return true;
    termios keys = m_impl->saved;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    m_impl->modeChanged = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    return true;
}

bool CTriggerInput::FromConsole() const { return m_impl->console; }

bool CTriggerInput::ReadsEndInTime() const { return true; }  // poll() always has its limit

bool CTriggerInput::Read(std::string& bytes, unsigned waitMs) {
    if (!m_impl->open) return false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(waitMs));
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char chunk[256];
    ssize_t got = 0;
    do got = read(STDIN_FILENO, chunk, sizeof chunk);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return false;  // the end, or input that cannot be read
    bytes.append(chunk, static_cast<size_t>(got));
    return true;
}
