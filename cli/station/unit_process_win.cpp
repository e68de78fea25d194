#include "cli/station/unit_process.h"

#include <windows.h>

#include <mutex>
#include <vector>

#include "framework/unique_handle.h"

namespace {

const DWORD kReadChunk = 4096;
// How often the output is looked at while nothing is there.
const DWORD kOutputPollMs = 50;

// Every unit process is in this job, which ends them all when the station
// ends, however it ends (a second Ctrl+C included): none is left behind.
HANDLE StationJob() {
    static const HANDLE job = [] {
        const HANDLE created = CreateJobObjectA(nullptr, nullptr);
        if (created == nullptr) return created;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        // Result ignored: without the limit the units end on their own once
        // their input closes with the station.
        SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return created;  // held until the process ends: that is what ends the units
    }();
    return job;
}

// A pipe whose one end the child inherits.
bool CreateChildPipe(CUniqueHandle& readEnd, CUniqueHandle& writeEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return false;
    readEnd.Reset(read);
    writeEnd.Reset(write);
    // The station's own end stays with the station.
    return SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

}  // namespace

struct CUnitProcess::Impl {
    CUniqueHandle process;
    CUniqueHandle output;  // the station reads the unit's output here
    CUniqueHandle input;   // and writes to its input here (until the interrupt)
    std::mutex inputLock;
    std::string pending;   // output read past the last line given out
    bool outputEnded = false;

    void ReadMore();
};

CUnitProcess::CUnitProcess() : m_impl(new Impl) {}

CUnitProcess::~CUnitProcess() {
    // A unit still running here is one the station is leaving behind (it is
    // going itself): its input closes, which asks it to stop; the job ends it
    // with the station.
}

bool CUnitProcess::Start(const std::string& commandLine) {
    CUniqueHandle childOutput, childInput;
    if (!CreateChildPipe(m_impl->output, childOutput, false)) return false;
    if (!CreateChildPipe(childInput, m_impl->input, true)) return false;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.Get();
    startup.hStdOutput = childOutput.Get();
    startup.hStdError = childOutput.Get();
    PROCESS_INFORMATION info = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // Suspended until it is in the station's job: it never runs outside it.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS | CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &info))
        return false;
    m_impl->process.Reset(info.hProcess);
    CUniqueHandle thread(info.hThread);
    const HANDLE job = StationJob();
    // Result ignored: outside the job the unit still ends when its input
    // closes with the station.
    if (job != nullptr) AssignProcessToJobObject(job, info.hProcess);
    if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        TerminateProcess(info.hProcess, 2);  // result ignored: it never ran; WaitForExit tells the end
        return false;
    }
    return true;  // the child's ends of the pipes close here: only the child holds them now
}

bool CUnitProcess::ReadLine(std::string& line) {
    for (;;) {
        const size_t newline = m_impl->pending.find('\n');
        if (newline != std::string::npos) {
            line = m_impl->pending.substr(0, newline);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            m_impl->pending.erase(0, newline + 1);
            return true;
        }
        if (m_impl->outputEnded) {
            if (m_impl->pending.empty()) return false;
            line.swap(m_impl->pending);  // a last line without its break
            m_impl->pending.clear();
            return true;
        }
        m_impl->ReadMore();
    }
}

// Waits for output and appends it, or sets outputEnded once the unit has
// ended and its last bytes are in. The end of the pipe is not waited for:
// under Wine a pipe's reader may not hear that its writer has gone, so the
// process's own end is what tells.
void CUnitProcess::Impl::ReadMore() {
    for (;;) {
        const bool exited = WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
        DWORD available = 0;
        if (!PeekNamedPipe(output.Get(), nullptr, 0, nullptr, &available, nullptr)) {
            outputEnded = true;  // broken: the writer has gone
            return;
        }
        if (available > 0) {
            char chunk[kReadChunk];
            DWORD read = 0;
            if (!ReadFile(output.Get(), chunk, available < kReadChunk ? available : kReadChunk, &read, nullptr) ||
                read == 0) {
                outputEnded = true;
                return;
            }
            pending.append(chunk, read);
            return;
        }
        // Looked at after the exit: whatever it wrote before is in the pipe.
        if (exited) {
            outputEnded = true;
            return;
        }
        Sleep(kOutputPollMs);
    }
}

void CUnitProcess::Interrupt() {
    std::lock_guard<std::mutex> hold(m_impl->inputLock);
    if (!m_impl->input.IsValid()) return;
    const char request = '\n';
    DWORD written = 0;
    // Result ignored: a unit that already ended needs no interrupt, and
    // closing the input below asks the same.
    WriteFile(m_impl->input.Get(), &request, 1, &written, nullptr);
    m_impl->input.Close();
}

int CUnitProcess::WaitForExit() {
    if (!m_impl->process.IsValid()) return 2;
    WaitForSingleObject(m_impl->process.Get(), INFINITE);  // result ignored: the exit code below tells
    DWORD code = 2;
    if (!GetExitCodeProcess(m_impl->process.Get(), &code)) code = 2;
    return static_cast<int>(code);
}

std::string OwnProgramPath() {
    char path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return "kelcli.exe";
    return std::string(path, length);
}
