// kelcli on Linux: the console front end for test benches and flashing
// stations, on the same transfer, closing steps, run log and failure reasons
// as the Windows kelcli.
//   kelcli [--speed N] [--log FILE] [--timeout SECONDS] PORT FILE
//   kelcli [options] [--record CSV] PORT,PORT,... FILE   a station: one unit per port at once
//   kelcli --watch [options] [PORT,...] FILE         a station: each port as it appears
//   kelcli --list
// PORT is a device path (/dev/ttyUSB0, /dev/serial/by-id/...) or a bare name
// (ttyUSB0). Exit status: 0 success, 1 the download failed (or was
// interrupted), 2 it could not start (usage, missing file, port not opened,
// USB, a log or record that cannot be written).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <unistd.h>

#include "app/version.h"
#include "cli/command_line.h"
#include "cli/single_run.h"
#include "cli/console_text.h"
#include "cli/image_check.h"
#include "cli/image_digest.h"
#include "cli/interrupt_channel.h"
#include "cli/posix/console_host.h"
#include "cli/posix/serial_worker_posix.h"
#include "cli/posix/run_log_posix.h"
#include "cli/run_record.h"
#include "cli/station/station_options.h"
#include "cli/station/station_run.h"
#include "cli/unit_channel.h"
#include "cli/unit_events.h"
#include "download/download_texts.h"
#include "download/serial_run.h"
#include "download/worker_ending.h"
#include "serial/port_link.h"
#include "serial/posix/serial_port_list_linux.h"
#include "serial/posix/termios_link.h"
#include "transfer/transfer_events.h"
#include "transfer/transfer_platform.h"

namespace {

// The port name that means the USB loader library on Windows.
const char kUsbPortName[] = "USB";

// kelcli's own texts, beside the run's shared ones.
const char kTextLogNotWritten[] = "로그 파일을 쓸 수 없습니다";
const char kTextLogWriteFailed[] = "로그 파일에 쓰지 못해 로그가 중간에 끊겼습니다.";
const char kTextNoTimeLimit[] = "제한 시간(--timeout)을 잴 수 없어 시작하지 않았습니다.";
const char kTextTimeRanOut[] = "제한 시간(--timeout %u초)이 지나 다운로드를 멈췄습니다.";
const char kTextUsbWindowsOnly[] =
    "USB 로더 라이브러리(veltrin_usbloader.dll)는 Windows 라이브러리라 Linux에서는 쓸 수 없습니다.";
const char kTextRecordNotWritten[] = "기록 파일을 쓸 수 없습니다";
const char kTextInterrupted[] = "Ctrl+C로 중단되었습니다.";
const char kTextLineLost[] = "전송 중에 포트의 연결이 끊어졌습니다 (장치가 분리되었거나 케이블이 빠졌습니다).";

void PrintError(const char* text) {
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
}

// Why a run that failed failed, for a station: the stop that cut it short,
// or the worker's reason (and the line's hang-up behind it).
std::string FailureReason(const CConsoleHost& host, unsigned timeout, bool lineLost) {
    switch (RunStopCauseNow()) {
        case RunStopCause::kUser: return kTextInterrupted;
        case RunStopCause::kTimeLimit: {
            char text[160];
            snprintf(text, sizeof text, kTextTimeRanOut, timeout);
            return text;
        }
        case RunStopCause::kNone: break;
    }
    if (!StagedImageRefusal().empty()) return StagedImageRefusal();
    std::string reason = host.OutcomeReason().empty() ? std::string(kTextFailure) : host.OutcomeReason();
    if (lineLost) reason += std::string(" ") + kTextLineLost;
    return reason;
}

// A serial run, as the Windows start command makes it: the port at the
// chosen speed, the worker on its own thread behind the console host, then
// the shared closing steps.
void RunSerialDownload(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome) {
    SetLinkPort(args.port);
    g_nBaudRate = args.speed;
    if (RunStopAsked()) return Fail(outcome, kExitDownloadFailed, kTextInterrupted);  // nothing touched yet
    // Observe the worker from before its thread starts until after the
    // closing steps, which have ended that thread for good: the run's facts
    // collector first, then the unit's channel, then the log.
    CSerialRunRecord record(log);
    CUnitChannel channel(record, SerialRunFactsCollector(), args.unitEvents);
    if (!BeginSerialRun(&channel)) {
        const int error = PortLastError();
        log.Line("port %s could not be opened at %d: system error %d", args.port.c_str(), args.speed, error);
        const std::string why = DescribePortNotOpened(args.port.c_str(), error);
        PrintError(kTextPortNotOpened);
        PrintError(why.c_str());
        return Fail(outcome, kExitNotStarted, why);
    }
    log.Line("port %s opened at %d", args.port.c_str(), args.speed);
    if (args.unitEvents) WriteConsoleText(ConsoleStream::kOut, FormatUnitOpenedLine());  // result ignored: see unit_channel
    CConsoleHost host(args.file);
    KeepSerialWorkerToItsEnd(host);
    const CSerialFactsCollector& facts = SerialRunFactsCollector();
    host.ShowBytesFrom(&facts);
    const HostEnd end = host.Run(SerialDownloadWorker);
    const bool lineLost = PortLineLost();  // before the closing steps open the port again
    FinishSerialRun(host);
    log.Line("closing steps done, port closed");
    outcome.result = facts.Facts().result;
    outcome.bytesAcknowledged = facts.BytesAcknowledged();
    outcome.imageSize = facts.ImageSize();
    outcome.resends = channel.Resends();
    outcome.transferStartTick = facts.TransferStartTick();
    if (end == HostEnd::kNoThread) PrintError(kTextFailure);
    if (host.Succeeded()) return Fail(outcome, kExitSuccess, std::string());
    // The worker has said why the run failed; a line that hung up is the
    // reason behind that reason.
    const bool hungUp = lineLost && !RunStopAsked();
    if (hungUp) {
        log.Line("the line hung up during the run");
        PrintError(kTextLineLost);
    }
    // A stop cuts the transfer short: its result code is the cut's, not the device's.
    if (RunStopAsked()) outcome.result = kUnitNoResult;
    Fail(outcome, kExitDownloadFailed, FailureReason(host, args.timeout, hungUp));
}

// The start command's checks, then one run.
void RunDownload(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome) {
    // As PathFileExists: anything by that name (a folder is refused later,
    // when the image is staged, with its own reason).
    if (access(args.file.c_str(), F_OK) != 0) {
        log.Line("file not found");
        PrintError(kTextFileNotFound);
        return Fail(outcome, kExitNotStarted, kTextFileNotFound);
    }
    if (!ImageIsTheExpectedOne(args, log, outcome)) return;
    if (args.port == kUsbPortName) {
        log.Line("USB run refused: the loader library is a Windows library");
        PrintError(kTextUsbNotSupported);
        PrintError(kTextUsbWindowsOnly);
        return Fail(outcome, kExitNotStarted, kTextUsbWindowsOnly);
    }
    RunSerialDownload(args, log, outcome);
}

// The run itself, once the log (if any) is open.
void RunWithLog(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome) {
    const std::uint32_t runStartTick = TransferTickMs();
    NoteRunStopsIn(&log);
    if (log.IsOpen()) LogImage(log, args);  // the image is read for its digest only for a log
    log.Line("kelcli run: port %s, speed %d, file %s", args.port.c_str(), args.speed, args.file.c_str());
    if (args.timeout > 0 && !StartTimeLimit(args.timeout)) {
        log.Line("time limit could not be started");
        PrintError(kTextNoTimeLimit);
        Fail(outcome, kExitNotStarted, kTextNoTimeLimit);
    } else {
        RunDownload(args, log, outcome);
        EndTimeLimit();
        // A run that succeeded just as the time ran out did succeed.
        if (outcome.status == kExitDownloadFailed && RunStopCauseNow() == RunStopCause::kTimeLimit) {
            fprintf(stderr, kTextTimeRanOut, args.timeout);
            fputc('\n', stderr);
        }
    }
    LogOutcome(log, outcome, RunStopCauseNow(), runStartTick);
    NoteRunStopsIn(nullptr);
    if (!log.Finish() || log.WriteFailed()) PrintError(kTextLogWriteFailed);
}

int RunSingleDownload(const KelcliArguments& args) {
    // Not fatal: without it Ctrl+C ends the process the default way.
    InstallConsoleInterrupt();
    // A station asks its unit to stop through the unit's input; after the
    // interrupt's set-up, so that its thread leaves SIGINT to the waiter.
    if (args.unitEvents) ListenForInterruptOnStdin();  // result ignored: the station can still end it
    // Before anything else: a run that cannot be recorded does not start.
    CRunLog log;
    RunOutcome outcome;
    const LogTarget target = args.log.empty() ? LogTarget{LogTargetVerdict::kUsable, 0, nullptr}
                                              : log.Open(args.log.c_str(), args.file.c_str());
    if (target.verdict != LogTargetVerdict::kUsable) {
        fprintf(stderr, "%s: %s\n", kTextLogNotWritten, args.log.c_str());
        PrintError(DescribeLogRefusal(target).c_str());
        Fail(outcome, kExitNotStarted, kTextLogNotWritten);
    } else {
        RunWithLog(args, log, outcome);
    }
    if (args.unitEvents) TellStation(outcome);
    return outcome.status;
}

// Why `path` cannot take a station's log or record, or empty when it can:
// the run log's own rules (an ordinary file, created when missing, that is
// not the image), with its words. Checked before any unit starts, so no unit
// is flashed that could not be recorded; closed again here, the units open it.
std::string StationFileRefusal(const std::string& path, const std::string& image) {
    return DescribeLogRefusal(OpenLogTarget(path.c_str(), image.c_str()));
}

bool StationFilesUsable(const StationOptions& options) {
    const std::pair<const std::string*, const char*> files[] = {{&options.log, kTextLogNotWritten},
                                                                {&options.record, kTextRecordNotWritten}};
    for (const auto& file : files) {
        if (file.first->empty()) continue;
        const std::string refusal = StationFileRefusal(*file.first, options.file);
        if (refusal.empty()) continue;
        fprintf(stderr, "%s: %s\n", file.second, file.first->c_str());
        PrintError(refusal.c_str());
        return false;
    }
    return true;
}

int Usage(const std::string& problem) {
    if (!problem.empty()) fprintf(stderr, "kelcli: %s\n", problem.c_str());
    fputs(kKelcliUsage, stderr);
    return kExitNotStarted;
}

// One device a line: its path, then its /dev/serial/by-id names, tab-separated.
int ListPorts() {
    for (const SerialDeviceEntry& device : ListSerialDevices()) {
        printf("%s", device.path.c_str());
        for (const std::string& name : device.byIdPaths) printf("\t%s", name.c_str());
        printf("\n");
    }
    fflush(stdout);
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--list") == 0) return ListPorts();
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("kelcli %s\n", KEL_VERSION_TEXT);
        return kExitSuccess;
    }
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("%s%s", kKelcliUsage, kKelcliHelpDetails);
        return kExitSuccess;
    }
    KelcliArguments args;
    std::string problem;
    if (!ParseKelcliArguments(argc, argv, args, problem)) return Usage(problem);
    if (!args.StationForm()) return RunSingleDownload(args);
    StationOptions options;
    if (!StationOptionsFrom(args, options, problem)) return Usage(problem);
    if (!StationFilesUsable(options)) return kExitNotStarted;
    return RunStation(options);
}
