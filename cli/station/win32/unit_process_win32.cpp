#include "cli/station/unit_process.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "cli/station/station_options.h"
#include "cli/win32/wide_names_win32.h"
#include "framework/unique_handle.h"

namespace {

const DWORD kReadChunk = 4096;
const DWORD kOutputPipeBuffer = 64 * 1024;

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

// The unit's input: an anonymous pipe whose read end it inherits.
bool CreateInputPipe(CUniqueHandle& unitEnd, CUniqueHandle& stationEnd) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return false;
    unitEnd.Reset(read);
    stationEnd.Reset(write);
    // The station's own end stays with the station.
    return SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// The unit's output: a named pipe the station reads overlapped (so it can
// wait for output and for the unit's end at once) and the unit writes to
// through an inherited handle.
bool CreateOutputPipe(CUniqueHandle& stationEnd, CUniqueHandle& unitEnd) {
    static std::atomic<unsigned> s_serial{0};
    char name[96];
    snprintf(name, sizeof name, "\\\\.\\pipe\\kelcli-unit-%lu-%u", GetCurrentProcessId(), ++s_serial);
    stationEnd.Reset(CreateNamedPipeA(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, kOutputPipeBuffer, 0,
                                      nullptr));
    if (!stationEnd.IsValid()) return false;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    unitEnd.Reset(CreateFileA(name, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
    return unitEnd.IsValid();
}

}  // namespace

struct CUnitProcess::Impl {
    CUniqueHandle process;
    CUniqueHandle output;  // the station reads the unit's output here (overlapped)
    CUniqueHandle readDone;  // the event of a read under way
    CUniqueHandle input;   // and writes to its input here (until the interrupt)
    std::mutex inputLock;
};

CUnitProcess::CUnitProcess() : m_impl(new Impl) {}

CUnitProcess::~CUnitProcess() {
    // A unit still running here is one the station is leaving behind (it is
    // going itself): its input closes, which asks it to stop; the job ends it
    // with the station.
}

bool CUnitProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    std::string commandLine = QuoteArgument(program);
    for (const std::string& argument : arguments) commandLine += " " + QuoteArgument(argument);
    CUniqueHandle childOutput, childInput;
    if (!CreateOutputPipe(m_impl->output, childOutput)) return false;
    m_impl->readDone.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!m_impl->readDone.IsValid()) return false;
    if (!CreateInputPipe(childInput, m_impl->input)) return false;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.Get();
    startup.hStdOutput = childOutput.Get();
    startup.hStdError = childOutput.Get();
    PROCESS_INFORMATION info = {};
    // The names in it (the image, the log) go on in UTF-16, whole.
    const std::wstring wide = WideName(commandLine);
    std::vector<wchar_t> line(wide.begin(), wide.end());
    line.push_back(L'\0');
    // Suspended until it is in the station's job: it never runs outside it.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS | CREATE_SUSPENDED, nullptr,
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

// It waits for the unit's end as well as for the pipe's: under Wine the
// reader of a pipe may never hear that its writer has gone.
bool CUnitProcess::ReadMoreOutput(std::string& into) {
    const HANDLE output = m_impl->output.Get();
    const HANDLE readDone = m_impl->readDone.Get();
    char chunk[kReadChunk];
    OVERLAPPED overlapped = {};
    overlapped.hEvent = readDone;
    DWORD read = 0;
    if (ReadFile(output, chunk, kReadChunk, nullptr, &overlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
        const HANDLE waits[] = {readDone, m_impl->process.Get()};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // The unit has ended first: the read is called off (it may have
            // taken bytes meanwhile), then what is left in the pipe is taken.
            CancelIo(output);  // result ignored: a read already done keeps its bytes
        }
        if (GetOverlappedResult(output, &overlapped, &read, TRUE) && read > 0) {
            into.append(chunk, read);
            return true;
        }
    }
    // Nothing more comes: the pipe is broken, or the unit has ended; the
    // bytes still in the pipe are its last.
    DWORD available = 0;
    while (PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = readDone;
        if (!ReadFile(output, chunk, available < kReadChunk ? available : kReadChunk, nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            break;
        if (!GetOverlappedResult(output, &overlapped, &read, TRUE) || read == 0) break;
        into.append(chunk, read);
    }
    return false;
}

void CUnitProcess::Interrupt(char request) {
    std::lock_guard<std::mutex> hold(m_impl->inputLock);
    if (!m_impl->input.IsValid()) return;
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
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) return "kelcli.exe";
    return Utf8Name(std::wstring(path, length));
}
