// kelcli: the console front end for scripted and production-line flashing.
//   kelcli [--speed N] [--log LOGFILE] [--timeout SECONDS] PORT FILE   one serial download
//   kelcli [--log LOGFILE] USB FILE                  one USB download
//   kelcli [options] [--record CSV] PORT,PORT,... FILE   a station: one unit per port at once
//   kelcli --watch [options] [PORT,...] FILE         a station: each port as it appears
//   kelcli --list | --version | --help
// A single download runs exactly as the main dialog's start command does,
// with the progress on the console instead of a dialog. A station runs each
// unit as that single download in a kelcli process of its own.
// Exit status: 0 success, 1 the download failed (or was interrupted),
// 2 it could not start (usage, missing file, port not opened, USB not
// supported, a log or record that cannot be used).
#include <windows.h>

#include <shlwapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/version.h"
#include "cli/command_line.h"
#include "cli/console_progress.h"
#include "cli/console_text.h"
#include "cli/image_check.h"
#include "cli/image_digest.h"
#include "cli/interrupt_channel.h"
#include "cli/log_target.h"
#include "cli/run_log.h"
#include "cli/run_record.h"
#include "cli/run_stop.h"
#include "cli/single_run.h"
#include "cli/station/station_options.h"
#include "cli/station/station_run.h"
#include "cli/unit_channel.h"
#include "cli/unit_events.h"
#include "framework/afx_dll_search.h"
#include "framework/afx_string.h"
#include "progress/progress_thread.h"
#include "serial/serial_link.h"
#include "serial/serial_port_list.h"
#include "transfer/transfer_events.h"
#include "transfer/transfer_platform.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "download/serial_run.h"
#include "download/serial_worker.h"
#include "download/usb_run.h"
#include "download/usb_worker.h"
#include "download/worker_ending.h"

namespace {

// kelcli's own texts, beside the run's shared ones.
const char kTextLogNotWritten[] = "로그 파일을 쓸 수 없습니다";
const char kTextRecordNotWritten[] = "기록 파일을 쓸 수 없습니다";
const char kTextLogWriteFailed[] = "로그 파일에 쓰지 못해 로그가 중간에 끊겼습니다.";
const char kTextNoTimeLimit[] = "제한 시간(--timeout)을 잴 수 없어 시작하지 않았습니다.";
const char kTextTimeRanOut[] = "제한 시간(--timeout %u초)이 지나 다운로드를 멈췄습니다.";
const char kTextInterrupted[] = "Ctrl+C로 중단되었습니다.";

void PrintError(const char* text) {
    PrintConsole(ConsoleStream::kErr, "%s\n", text);  // result ignored: there is nowhere else to say it
}

// Why a run that failed failed, for a station: the worker's reason, or the
// stop that cut it short.
std::string FailureReason(const CConsoleProgressHost& host) {
    switch (RunStopCauseNow()) {
        case RunStopCause::kUser: return kTextInterrupted;
        case RunStopCause::kTimeLimit: {
            char text[160];
            snprintf(text, sizeof text, kTextTimeRanOut, TimeLimitSeconds());
            return text;
        }
        case RunStopCause::kNone: break;
    }
    if (!StagedImageRefusal().empty()) return StagedImageRefusal();
    return host.OutcomeReason().IsEmpty() ? kTextFailure : host.OutcomeReason().GetString();
}

// A serial run, as the start command makes it: the port at the chosen speed,
// the worker on its own thread behind the console host, then the closing
// steps, which also wait for a worker that an interrupt left running.
void RunSerialDownload(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome) {
    g_strPort = args.port.c_str();
    g_nBaudRate = args.speed;
    if (RunStopAsked()) return Fail(outcome, kExitDownloadFailed, kTextInterrupted);  // nothing touched yet
    // Observe the worker from before its thread starts until after the
    // closing steps, which have ended that thread for good: the run's facts
    // collector first, then the unit's channel, then the log.
    CSerialRunRecord record(log);
    CUnitChannel channel(record, SerialRunFactsCollector(), args.unitEvents);
    if (!BeginSerialRun(&channel)) {
        const int error = g_serial.m_nLastError;
        log.Line("port %s could not be opened at %d: system error %d", args.port.c_str(), args.speed, error);
        const std::string why = DescribePortNotOpened(args.port.c_str(), error);
        PrintError(kTextPortNotOpened);
        PrintError(why.c_str());
        return Fail(outcome, kExitNotStarted, why.c_str());
    }
    log.Line("port %s opened at %d", args.port.c_str(), args.speed);
    if (args.unitEvents) WriteConsoleText(ConsoleStream::kOut, FormatUnitOpenedLine());  // result ignored: see unit_channel
    CConsoleProgressHost host(args.file.c_str());
    KeepSerialWorkerToItsEnd(host);
    const CSerialFactsCollector& facts = SerialRunFactsCollector();
    host.ShowBytesFrom(&facts);
    const INT_PTR endCode = host.Run(SerialDownloadWorker);
    FinishSerialRun(host);
    log.Line("closing steps done, port closed");
    outcome.result = facts.Facts().result;
    outcome.bytesAcknowledged = facts.BytesAcknowledged();
    outcome.imageSize = facts.ImageSize();
    outcome.resends = channel.Resends();
    outcome.transferStartTick = facts.TransferStartTick();
    // The dialog shows nothing when its worker cannot start; a console user
    // gets at least the failure.
    if (endCode == PROGRESS_END_NO_THREAD) PrintError(kTextFailure);
    if (host.Succeeded()) return Fail(outcome, kExitSuccess, std::string());
    // A stop cuts the transfer short: its result code is the cut's, not the device's.
    if (RunStopAsked()) outcome.result = kUnitNoResult;
    Fail(outcome, kExitDownloadFailed, FailureReason(host));
}

// A USB run, as the start command makes it: the loader library (from
// kelcli.exe's folder or the system folder only), the instance, the worker
// behind the console host, then the closing steps.
void RunUsbDownload(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome) {
    if (RunStopAsked()) return Fail(outcome, kExitDownloadFailed, kTextInterrupted);  // nothing touched yet
    CConsoleProgressHost host(args.file.c_str());
    CUsbLoader& usb = host.UsbLoader();
    usb.Load();  // result ignored: BeginUsbRun tells whether the library can run a download
    const UsbRunStart start = BeginUsbRun(usb);
    if (start != UsbRunStart::kReady) {
        log.Line("USB run refused: %s", start == UsbRunStart::kNotSupported
                                             ? "no usable loader library" : "the library made no instance");
        PrintError(UsbRunRefusalText(start));
        const CString reason = UsbRunRefusalReason(start);
        if (!reason.IsEmpty()) PrintError(reason);
        // An unusable library means the run never started; no instance is a
        // failure of the library itself.
        return Fail(outcome, start == UsbRunStart::kNotSupported ? kExitNotStarted : kExitDownloadFailed,
                    reason.IsEmpty() ? UsbRunRefusalText(start) : reason.GetString());
    }
    KeepUsbWorkerToItsEnd(host);
    log.Line("USB run: instance created");
    const std::uint32_t began = TransferTickMs() | 1;  // 0 means no transfer
    const INT_PTR endCode = host.Run(UsbDownloadWorker);
    FinishUsbRun(usb, host);
    log.Line("USB run: instance stopped and destroyed");
    outcome.transferStartTick = began;
    if (endCode == PROGRESS_END_NO_THREAD) PrintError(kTextFailure);
    int result = 0;
    if (host.OutcomeResult(result)) {
        log.Line("USB loader result: %d", result);
        outcome.result = result;
    }
    if (host.Succeeded()) return Fail(outcome, kExitSuccess, std::string());
    Fail(outcome, kExitDownloadFailed, FailureReason(host));
}

// The start command's checks, then one run.
void RunDownload(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome) {
    if (!PathFileExistsA(args.file.c_str())) {
        log.Line("file not found");
        PrintError(kTextFileNotFound);
        return Fail(outcome, kExitNotStarted, kTextFileNotFound);
    }
    if (!ImageIsTheExpectedOne(args, log, outcome)) return;
    // The USB way branches off here, as in the start command: after the file
    // check and before any serial port is looked at.
    if (strcmp(args.port.c_str(), kUsbPortName) == 0) return RunUsbDownload(args, log, outcome);
    RunSerialDownload(args, log, outcome);
}

// The same names, in the same order of the system's list, as the main
// dialog's port box is filled with (the box then sorts them).
int ListPorts() {
    std::string text;
    for (const CString& name : ListSerialPorts()) text += std::string(name.GetString()) + "\n";
    WriteConsoleText(ConsoleStream::kOut, text);  // result ignored: nowhere else to say it
    return kExitSuccess;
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
            char text[160];
            snprintf(text, sizeof text, kTextTimeRanOut, args.timeout);
            PrintError(text);
        }
    }
    LogOutcome(log, outcome, RunStopCauseNow(), runStartTick);
    NoteRunStopsIn(nullptr);
    if (!log.Finish() || log.WriteFailed()) PrintError(kTextLogWriteFailed);
}

int RunSingleDownload(const KelcliArguments& args) {
    // Not fatal: without the handler Ctrl+C ends the process the default way.
    InstallConsoleInterrupt();
    // A station asks its unit to stop through the unit's input.
    if (args.unitEvents) ListenForInterruptOnStdin();  // result ignored: the station's job still ends it

    // Before anything else: a run that cannot be recorded does not start.
    CRunLog log;
    RunOutcome outcome;
    bool logUsable = true;
    if (!args.log.empty()) {
        const LogTarget target = log.Open(args.log.c_str(), args.file.c_str());
        if (!log.IsOpen()) {
            PrintConsole(ConsoleStream::kErr, "%s: %s\n", kTextLogNotWritten, args.log.c_str());
            PrintError(DescribeLogRefusal(target));
            Fail(outcome, kExitNotStarted, kTextLogNotWritten);
            logUsable = false;
        }
    }
    if (logUsable) RunWithLog(args, log, outcome);
    if (args.unitEvents) TellStation(outcome);
    return outcome.status;
}

// A station's log and record: only an ordinary disk file that is not the
// image (the run log's own rules), checked before any unit starts, so no
// unit is flashed that could not be recorded.
bool StationFilesUsable(const StationOptions& options) {
    const std::pair<const std::string*, const char*> files[] = {{&options.log, kTextLogNotWritten},
                                                                {&options.record, kTextRecordNotWritten}};
    for (const auto& file : files) {
        if (file.first->empty()) continue;
        const LogTarget target = OpenLogTarget(file.first->c_str(), options.file.c_str());
        if (target.verdict == LogTargetVerdict::kUsable) continue;  // closed again here: the units open it
        PrintConsole(ConsoleStream::kErr, "%s: %s\n", file.second, file.first->c_str());
        PrintError(DescribeLogRefusal(target));
        return false;
    }
    return true;
}

int Usage(const std::string& problem) {
    if (!problem.empty()) PrintConsole(ConsoleStream::kErr, "kelcli: %s\n", problem.c_str());
    WriteConsoleText(ConsoleStream::kErr, kKelcliUsage);
    return kExitNotStarted;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can load a DLL by name: no planted copy in the current
    // folder or on PATH. A failure leaves the system's order; kelcli goes on.
    RestrictDllSearch();
    if (argc == 2 && strcmp(argv[1], "--list") == 0) return ListPorts();
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        PrintConsole(ConsoleStream::kOut, "kelcli %s\n", KEL_VERSION_TEXT);
        return kExitSuccess;
    }
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        WriteConsoleText(ConsoleStream::kOut, std::string(kKelcliUsage) + kKelcliHelpDetails);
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
