// kelcli: the console front end for scripted and production-line flashing.
//   kelcli [--speed N] [--log LOGFILE] [--timeout SECONDS] PORT FILE
//   kelcli --list
// Runs one serial download exactly as the main dialog's start command does,
// with the progress on the console instead of a dialog; PORT "USB" runs the
// download through the USB loader library instead.
// Exit status: 0 success, 1 the download failed (or was interrupted),
// 2 it could not start (usage, missing file, port not opened, USB not supported,
// a log that cannot be used).
#include <windows.h>

#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/version.h"
#include "cli/command_line.h"
#include "cli/console_progress.h"
#include "cli/run_log.h"
#include "cli/run_record.h"
#include "cli/run_stop.h"
#include "framework/afx_dll_search.h"
#include "framework/afx_string.h"
#include "progress/progress_thread.h"
#include "serial/serial_link.h"
#include "serial/serial_port_list.h"
#include "transfer/transfer_events.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "download/serial_run.h"
#include "download/serial_worker.h"
#include "download/usb_run.h"
#include "download/usb_worker.h"
#include "download/worker_ending.h"

namespace {

enum ExitStatus {
    kExitSuccess = 0,
    kExitDownloadFailed = 1,
    kExitNotStarted = 2,
};

// kelcli's own texts, beside the run's shared ones.
const char kTextLogNotWritten[] = "로그 파일을 쓸 수 없습니다";
const char kTextLogWriteFailed[] = "로그 파일에 쓰지 못해 로그가 중간에 끊겼습니다.";
const char kTextNoTimeLimit[] = "제한 시간(--timeout)을 잴 수 없어 시작하지 않았습니다.";
const char kTextTimeRanOut[] = "제한 시간(--timeout %u초)이 지나 다운로드를 멈췄습니다.";

const char* OutcomeName(int status) {
    switch (status) {
        case kExitSuccess: return "success";
        case kExitDownloadFailed:
            switch (RunStopCauseNow()) {
                case RunStopCause::kUser: return "interrupted by the user";
                case RunStopCause::kTimeLimit: return "stopped by the time limit";
                case RunStopCause::kNone: break;
            }
            return "failure";
        default: return "not started";
    }
}

void PrintError(const char* text) {
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
}

// A serial run, as the start command makes it: the port at the chosen speed,
// the worker on its own thread behind the console host, then the closing
// steps, which also wait for a worker that an interrupt left running.
int RunSerialDownload(const KelcliArguments& args, CRunLog& log) {
    g_strPort = args.port.c_str();
    g_nBaudRate = args.speed;
    if (RunStopAsked()) return kExitDownloadFailed;  // nothing touched yet
    // Observes the worker from before its thread starts until after the
    // closing steps, which have ended that thread for good.
    CSerialRunRecord record(log);
    if (!BeginSerialRun(&record)) {
        const int error = g_serial.m_nLastError;
        log.Line("port %s could not be opened at %d: system error %d", args.port.c_str(), args.speed, error);
        PrintError(kTextPortNotOpened);
        PrintError(DescribePortNotOpened(args.port.c_str(), error).c_str());
        return kExitNotStarted;
    }
    log.Line("port %s opened at %d", args.port.c_str(), args.speed);
    CConsoleProgressHost host(args.file.c_str());
    KeepSerialWorkerToItsEnd(host);
    host.ShowBytesFrom(&SerialRunFactsCollector());
    const INT_PTR endCode = host.Run(SerialDownloadWorker);
    FinishSerialRun(host);
    log.Line("closing steps done, port closed");
    // The dialog shows nothing when its worker cannot start; a console user
    // gets at least the failure.
    if (endCode == PROGRESS_END_NO_THREAD) PrintError(kTextFailure);
    return host.Succeeded() ? kExitSuccess : kExitDownloadFailed;
}

// A USB run, as the start command makes it: the loader library (from
// kelcli.exe's folder or the system folder only), the instance, the worker
// behind the console host, then the closing steps.
int RunUsbDownload(const KelcliArguments& args, CRunLog& log) {
    if (RunStopAsked()) return kExitDownloadFailed;  // nothing touched yet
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
        return start == UsbRunStart::kNotSupported ? kExitNotStarted : kExitDownloadFailed;
    }
    KeepUsbWorkerToItsEnd(host);
    log.Line("USB run: instance created");
    const INT_PTR endCode = host.Run(UsbDownloadWorker);
    FinishUsbRun(usb, host);
    log.Line("USB run: instance stopped and destroyed");
    if (endCode == PROGRESS_END_NO_THREAD) PrintError(kTextFailure);
    int result = 0;
    if (host.OutcomeResult(result)) log.Line("USB loader result: %d", result);
    return host.Succeeded() ? kExitSuccess : kExitDownloadFailed;
}

// The start command's checks, then one run.
int RunDownload(const KelcliArguments& args, CRunLog& log) {
    if (!PathFileExistsA(args.file.c_str())) {
        log.Line("file not found");
        PrintError(kTextFileNotFound);
        return kExitNotStarted;
    }
    // The USB way branches off here, as in the start command: after the file
    // check and before any serial port is looked at.
    if (args.port == kUsbPortName) return RunUsbDownload(args, log);
    return RunSerialDownload(args, log);
}

// The same names, in the same order of the system's list, as the main
// dialog's port box is filled with (the box then sorts them).
int ListPorts() {
    for (const CString& name : ListSerialPorts()) printf("%s\n", name.GetString());
    fflush(stdout);
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can load a DLL by name: no planted copy in the current
    // folder or on PATH. A failure leaves the system's order; kelcli goes on.
    RestrictDllSearch();
    if (argc == 2 && strcmp(argv[1], "--list") == 0) return ListPorts();
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("kelcli %s\n", KEL_VERSION_TEXT);
        return kExitSuccess;
    }
    KelcliArguments args;
    if (!ParseKelcliArguments(argc, argv, args)) {
        fputs(kKelcliUsage, stderr);
        return kExitNotStarted;
    }
    // Not fatal: without the handler Ctrl+C ends the process the default way.
    InstallConsoleInterrupt();

    // Before anything else: a run that cannot be recorded does not start.
    CRunLog log;
    if (!args.log.empty()) {
        const LogTarget target = log.Open(args.log.c_str(), args.file.c_str());
        if (!log.IsOpen()) {
            fprintf(stderr, "%s: %s\n", kTextLogNotWritten, args.log.c_str());
            PrintError(DescribeLogRefusal(target));
            return kExitNotStarted;
        }
    }
    NoteRunStopsIn(&log);
    log.Line("kelcli run: port %s, speed %d, file %s", args.port.c_str(), args.speed,
             args.file.c_str());
    if (args.timeout > 0 && !StartTimeLimit(args.timeout)) {
        log.Line("time limit could not be started");
        PrintError(kTextNoTimeLimit);
        return kExitNotStarted;
    }
    const int status = RunDownload(args, log);
    EndTimeLimit();
    // A run that succeeded just as the time ran out did succeed.
    if (status == kExitDownloadFailed && RunStopCauseNow() == RunStopCause::kTimeLimit) {
        fprintf(stderr, kTextTimeRanOut, args.timeout);
        fputc('\n', stderr);
    }
    log.Line("outcome: %s (exit status %d)", OutcomeName(status), status);
    NoteRunStopsIn(nullptr);
    if (!log.Finish() || log.WriteFailed()) PrintError(kTextLogWriteFailed);
    return status;
}
