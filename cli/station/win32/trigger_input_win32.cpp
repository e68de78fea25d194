// Windows: a console's input without its line mode and echo (Ctrl+C is
// still the stop), waited for with a time limit; a pipe or a file read as
// far as it holds bytes (PeekNamedPipe), so no read ever blocks the station.
#include "cli/station/trigger_input.h"

#include <windows.h>

#include <atomic>

struct CTriggerInput::Impl {
    HANDLE input = INVALID_HANDLE_VALUE;  // the process's own: not closed here
    bool console = false;
    bool modeChanged = false;
    DWORD savedMode = 0;
    bool pipe = false;
    std::atomic<bool> unlimited{false};  // a pipe that cannot be peeked at: reads wait for bytes
};

CTriggerInput::CTriggerInput() : m_impl(new Impl) {}

CTriggerInput::~CTriggerInput() {
    // Result ignored: a console that is gone needs no modes.
    if (m_impl->modeChanged) SetConsoleMode(m_impl->input, m_impl->savedMode);
}

bool CTriggerInput::Open() {
    m_impl->input = GetStdHandle(STD_INPUT_HANDLE);
    if (m_impl->input == INVALID_HANDLE_VALUE || m_impl->input == nullptr) return false;
    m_impl->console = GetConsoleMode(m_impl->input, &m_impl->savedMode) != FALSE;
    m_impl->pipe = GetFileType(m_impl->input) == FILE_TYPE_PIPE;
    if (m_impl->console)
        m_impl->modeChanged = SetConsoleMode(m_impl->input, m_impl->savedMode & ~static_cast<DWORD>(
                                                                ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) != FALSE;
    return true;
}

bool CTriggerInput::FromConsole() const { return m_impl->console; }

bool CTriggerInput::ReadsEndInTime() const { return !m_impl->unlimited; }

namespace {

// Key presses waiting in the console, as characters; other events dropped.
bool ReadConsoleKeys(HANDLE input, std::string& bytes, unsigned waitMs) {
    if (WaitForSingleObject(input, waitMs) != WAIT_OBJECT_0) return true;
    INPUT_RECORD records[32];
    DWORD count = 0;
    if (!ReadConsoleInputA(input, records, 32, &count)) return false;
    for (DWORD i = 0; i < count; ++i) {
        const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        if (records[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.AsciiChar != 0)
            bytes += key.uChar.AsciiChar;
    }
    return true;
}

}  // namespace

bool CTriggerInput::Read(std::string& bytes, unsigned waitMs) {
    if (m_impl->console) return ReadConsoleKeys(m_impl->input, bytes, waitMs);
    if (m_impl->pipe && !m_impl->unlimited) {
        // What the pipe holds now, else a short wait: a read of an empty pipe would block.
        DWORD available = 0;
        if (PeekNamedPipe(m_impl->input, nullptr, 0, nullptr, &available, nullptr)) {
            if (available == 0) {
                Sleep(waitMs < 50 ? waitMs : 50);
                return true;
            }
        } else if (GetLastError() == ERROR_NOT_SUPPORTED) {
            // Wine cannot peek at a Unix pipe (nor cancel a read of one):
            // the read below waits for the bytes.
            m_impl->unlimited = true;
        } else {
            return false;  // the writer has gone
        }
    }
    char chunk[256];
    DWORD got = 0;
    if (!ReadFile(m_impl->input, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
    bytes.append(chunk, got);
    return true;
}
