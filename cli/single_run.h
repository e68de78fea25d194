// kelcli's single download, the same on every platform: the start command's
// checks, the run with its stops, what it keeps of its run and says about
// it (the exit status, the outcome a station hears, the run log's first and
// last lines).
#pragma once

#include <cstdint>
#include <string>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/log_lines.h"
#include "cli/run_stop_cause.h"
#include "cli/unit_events.h"

class CConsoleHost;
class CRunLog;


struct RunOutcome {
    int status = kExitNotStarted;
    int result;  // the download's result code; kNoDownloadResult when none came
    std::string reason;
    long long bytesAcknowledged = 0;
    long long imageSize = -1;
    int resends = 0;
    std::uint32_t transferStartTick = 0;  // TransferTickMs when the transfer began; 0: it never did
    std::string deviceAfterStop;  // after a stop: how the device was left, in words
    const char* reasonKey = nullptr;  // why it could not start (or a cause above the result code); null: from the result
    std::string bootLine;  // the line that matched --expect-boot
    std::string checkMode;  // the block check agreed with the device: "crc", "checksum", or empty before one
    RunOutcome();
};

// The run ends with `status`, for `reason` (in words), and the reason's key
// for --json when the result code does not tell it.
void Fail(RunOutcome& outcome, int status, const std::string& reason, const char* reasonKey = nullptr);

// The outcome's name in the log: success, failure, how a stop ended it, or
// not started.
const char* OutcomeName(int status, RunStopCause stop);

// The run's image against --expect-sha256 (or, for a station's unit, the
// digest the station started with), before any port is opened: false (the
// outcome not started, both digests said and logged) when it is another
// image. Then arms the same check of the bytes the run reads before its frame.
bool ImageIsTheExpectedOne(const KelcliArguments& args, ILogLines& log, RunOutcome& outcome);

// The run's own times: the program's start (by the wall clock and the
// steady one), now, and how long that took.
UnitTimesEvent RunTimes();

// The unit's last lines to its station: its own times, how the run ended
// (the block check went as soon as it was agreed: cli/unit_channel.cpp).
void TellStation(const RunOutcome& outcome, const UnitTimesEvent& times);

// The log's first line: which kelcli, and which image by size and digest.
void LogImage(ILogLines& log, const KelcliArguments& args);

// The log's last line: the outcome, how long the run took (since
// `runStartTick`, a TransferTickMs), and the pace of the transfer (the bytes
// the device took over the time since it began).
void LogOutcome(ILogLines& log, const RunOutcome& outcome, RunStopCause stop, std::uint32_t runStartTick);

// How a serial run stopped from outside left the device: whether it heard
// anything (the download-mode frame) and then the cancel, and how much of the
// image it took.
std::string DescribeDeviceAfterStop(bool frameSent, long long bytesAcknowledged, long long imageSize);

// The whole single download of `args`: the log (a run that cannot be
// recorded does not start), the run, its outcome. Returns the exit status.
int RunSingleDownload(const KelcliArguments& args);

// Why a run that failed failed, for a station: the stop that cut it short,
// or the worker's reason (which names a port whose connection went).
std::string FailureReason(const CConsoleHost& host);
// Why the run was stopped from outside (the user's request, named, or the
// time limit); empty when it was not.
std::string StopReason();

// One line of text on stderr.
void PrintError(const char* text);

// kelcli's words for a log (or record) that cannot be used.
extern const char kTextLogNotWritten[];
