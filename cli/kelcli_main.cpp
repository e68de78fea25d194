// kelcli: the console front end for scripted and production-line flashing.
//   kelcli [--speed N] PORT FILE
//   kelcli --list
// Runs one serial download exactly as the main dialog's start command does,
// with the progress on the console instead of a dialog; PORT "USB" runs the
// download through the USB loader library instead.
// Exit status: 0 success, 1 the download failed (or was interrupted),
// 2 it could not start (usage, missing file, port not opened, USB not supported).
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
#include "framework/afx_dll_search.h"
#include "framework/afx_string.h"
#include "progress/progress_thread.h"
#include "serial/serial_link.h"
#include "serial/serial_port_list.h"
#include "transfer/transfer_events.h"
#include "download/download_texts.h"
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
const char kTextNoUsbInstance[] = "USB 로더 라이브러리가 인스턴스를 만들지 못했습니다 (USBLOADER_Create).";

const char* OutcomeName(int status) {
    switch (status) {
        case kExitSuccess: return "success";
        case kExitDownloadFailed: return ConsoleInterrupted() ? "interrupted" : "failure";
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
    if (ConsoleInterrupted()) return kExitDownloadFailed;  // nothing touched yet
    if (!BeginSerialRun()) {
        const int error = g_serial.m_nLastError;
        log.Line("port %s could not be opened at %d: system error %d", args.port.c_str(), args.speed, error);
        PrintError(kTextPortNotOpened);
        PrintError(DescribePortNotOpened(args.port.c_str(), error).c_str());
        return kExitNotStarted;
    }
    log.Line("port %s opened at %d", args.port.c_str(), args.speed);
    // Observes the worker from before its thread starts until after the
    // closing steps, which have ended that thread for good.
    CSerialRunRecord record(log);
    SetTransferObserver(&record);
    CConsoleProgressHost host(args.file.c_str());
    KeepSerialWorkerToItsEnd(host);
    host.ShowBytesFrom(&record);
    const INT_PTR endCode = host.Run(SerialDownloadWorker);
    FinishSerialRun(host);
    SetTransferObserver(nullptr);
    log.Line("closing steps done, port closed");
    // The dialog shows nothing when its worker cannot start; a console user
    // gets at least the failure.
    if (endCode == PROGRESS_END_NO_THREAD) PrintError(kTextFailure);
    const bool succeeded = host.Succeeded();
    if (!succeeded && record.Facts().result != SerialRunFacts::kNoResult && !ConsoleInterrupted())
        PrintError(DescribeSerialFailure(record.Facts().result, record.Facts()).c_str());
    return succeeded ? kExitSuccess : kExitDownloadFailed;
}

// A USB run, as the start command makes it: the loader library (from
// kelcli.exe's folder or the system folder only), the instance, the worker
// behind the console host, then the closing steps.
int RunUsbDownload(const KelcliArguments& args, CRunLog& log) {
    if (ConsoleInterrupted()) return kExitDownloadFailed;  // nothing touched yet
    CConsoleProgressHost host(args.file.c_str());
    CUsbLoader& usb = host.UsbLoader();
    usb.Load();  // result ignored: BeginUsbRun tells whether the library can run a download
    const UsbRunStart start = BeginUsbRun(usb);
    if (start != UsbRunStart::kReady) {
        log.Line("USB run refused: %s", start == UsbRunStart::kNotSupported
                                             ? "no usable loader library" : "the library made no instance");
        PrintError(UsbRunRefusalText(start));
        if (start == UsbRunStart::kNoInstance) PrintError(kTextNoUsbInstance);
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
    if (host.OutcomeResult(result)) {
        log.Line("USB loader result: %d", result);
        if (!host.Succeeded()) PrintError(DescribeUsbFailure(result).c_str());
    }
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
    if (!args.log.empty() && !log.Open(args.log.c_str())) {
        fprintf(stderr, "%s: %s\n", kTextLogNotWritten, args.log.c_str());
        return kExitNotStarted;
    }
    log.Line("kelcli run: port %s, speed %d, file %s", args.port.c_str(), args.speed,
             args.file.c_str());
    const int status = RunDownload(args, log);
    log.Line("outcome: %s (exit status %d)", OutcomeName(status), status);
    if (log.WriteFailed()) PrintError(kTextLogWriteFailed);
    return status;
}
