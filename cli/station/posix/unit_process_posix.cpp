// A unit's kelcli on a POSIX system: started with posix_spawn in a process
// group of its own, its input and output pipes to the station.
#include "cli/station/unit_process.h"

#include <cerrno>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


extern char** environ;

namespace {

const size_t kReadChunk = 4096;

// The units still running (not yet reaped), for EndUnitProcessesNow. A pid
// leaves the set under the lock as it is reaped, so no other process that
// gets the number later is ever killed.
std::mutex s_unitsLock;
std::set<pid_t> s_units;

// A descriptor that closes itself, in one place.
class CDescriptor {
public:
    CDescriptor() = default;
    ~CDescriptor() { Close(); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    void Reset(int fd) {
        Close();
        m_fd = fd;
    }
    void Close() {
        if (m_fd >= 0) close(m_fd);  // result ignored: a pipe's end has nothing left to flush
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Both ends close on exec: a unit started later never holds another unit's
// pipe (which would keep its input from ending, or its output from ending).
bool MakePipe(CDescriptor& readEnd, CDescriptor& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
    return true;
}

// Owns posix_spawn's two descriptions, destroyed in one place.
struct CSpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsMade = false;
    bool attributesMade = false;
    ~CSpawnSetup() {
        if (actionsMade) posix_spawn_file_actions_destroy(&actions);
        if (attributesMade) posix_spawnattr_destroy(&attributes);
    }
};

// The unit's standard streams are the pipes; it is a process group of its
// own (the terminal's Ctrl+C is the station's to pass on), with no signal
// blocked and SIGINT back to its default (the station blocks it).
bool PrepareSpawn(CSpawnSetup& setup, int input, int output) {
    setup.actionsMade = posix_spawn_file_actions_init(&setup.actions) == 0;
    setup.attributesMade = setup.actionsMade && posix_spawnattr_init(&setup.attributes) == 0;
    if (!setup.attributesMade) return false;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    return posix_spawn_file_actions_adddup2(&setup.actions, input, STDIN_FILENO) == 0 &&
           posix_spawn_file_actions_adddup2(&setup.actions, output, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_adddup2(&setup.actions, output, STDERR_FILENO) == 0 &&
           posix_spawnattr_setflags(&setup.attributes,
                                    POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
           posix_spawnattr_setpgroup(&setup.attributes, 0) == 0 &&
           posix_spawnattr_setsigmask(&setup.attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(&setup.attributes, &defaults) == 0;
}

}  // namespace

struct CUnitProcess::Impl {
    pid_t pid = -1;
    int exitStatus = 2;
    bool reaped = false;
    CDescriptor output;  // the station reads the unit's output here
    CDescriptor input;   // and writes to its input here (until the interrupt)
    std::mutex inputLock;
    std::mutex waitLock;
};

CUnitProcess::CUnitProcess() : m_impl(new Impl) {}

// A unit still running here is one the station is leaving behind (it is
// going itself): its input closes, which asks it to stop.
CUnitProcess::~CUnitProcess() = default;

bool CUnitProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    CDescriptor childInput, childOutput;
    if (!MakePipe(childInput, m_impl->input) || !MakePipe(m_impl->output, childOutput)) return false;
    CSpawnSetup setup;
    if (!PrepareSpawn(setup, childInput.Get(), childOutput.Get())) return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::lock_guard<std::mutex> hold(s_unitsLock);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0)
        return false;
    m_impl->pid = pid;
    s_units.insert(pid);
    return true;  // the child's ends of the pipes close here: only the child holds them now
}

bool CUnitProcess::ReadMoreOutput(std::string& into) {
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t read = ::read(m_impl->output.Get(), chunk, sizeof chunk);
        if (read < 0 && errno == EINTR) continue;
        // The end: the unit (and anything it started) has closed its output.
        if (read <= 0) return false;
        into.append(chunk, static_cast<size_t>(read));
        return true;
    }
}

void CUnitProcess::Interrupt(char request) {
    std::lock_guard<std::mutex> hold(m_impl->inputLock);
    if (!m_impl->input.IsValid()) return;
    // Result ignored: a unit that already ended needs no interrupt (EPIPE:
    // the station ignores SIGPIPE), and closing the input below asks the same.
    ssize_t written = 0;
    do written = write(m_impl->input.Get(), &request, 1);
    while (written < 0 && errno == EINTR);
    m_impl->input.Close();
}

int CUnitProcess::WaitForExit() {
    std::lock_guard<std::mutex> hold(m_impl->waitLock);
    if (m_impl->pid < 0 || m_impl->reaped) return m_impl->exitStatus;
    // Waited for without reaping it first: its number stays its own until it
    // has left the set, so EndUnitProcessesNow never hits another process.
    siginfo_t ended{};
    int result = 0;
    do result = waitid(P_PID, static_cast<id_t>(m_impl->pid), &ended, WEXITED | WNOWAIT);
    while (result != 0 && errno == EINTR);
    {
        std::lock_guard<std::mutex> units(s_unitsLock);
        s_units.erase(m_impl->pid);
    }
    int status = 0;
    pid_t waited = 0;
    do waited = waitpid(m_impl->pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    m_impl->reaped = true;
    // A unit ended by a signal failed, as a Windows unit ended from outside.
    m_impl->exitStatus = waited == m_impl->pid && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return m_impl->exitStatus;
}

// The station's own program, also when its file on disk has been replaced or
// removed during a shift (an update): /proc/self/exe is the running program
// itself, where its readlink would name a file that is no longer this one.
std::string OwnProgramPath() { return "/proc/self/exe"; }

void EndUnitProcessesNow() {
    std::lock_guard<std::mutex> hold(s_unitsLock);
    for (pid_t unit : s_units) kill(unit, SIGKILL);  // result ignored: one that has just ended needs nothing
}
