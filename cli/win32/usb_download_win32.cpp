// A USB run, as the start command makes it: the loader library (from
// kelcli.exe's folder or the system folder only), the instance, the worker
// behind the console host, then the closing steps.
#include "cli/usb_download.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "cli/console_host.h"
#include "cli/json_events.h"
#include "cli/run_log.h"
#include "cli/run_stop.h"
#include "cli/win32/wide_names_win32.h"
#include "usb/usb_loader.h"
#include "download/download_texts.h"
#include "download/usb_run.h"
#include "download/usb_worker.h"
#include "download/worker_ending.h"
#include "transfer/transfer_platform.h"

bool UsbDownloadSupported() { return true; }

bool NamesUsbPort(const std::string& port) { return port == kUsbPortName; }

namespace {

// The loader library takes the image's name in the ANSI code page: the name
// itself where the code page holds it, else the file's short 8.3 name, as
// the dialog's file box gives it (plain characters and a '~').
std::string LibraryImageName(const std::string& name) {
    const std::wstring wide = WideName(name);
    std::wstring shortName(MAX_PATH, L'\0');
    int lossy = 0;
    const std::string ansi = AnsiOf(wide, lossy);
    if (!lossy) return ansi;
    const DWORD length = GetShortPathNameW(wide.c_str(), &shortName[0], MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return ansi;  // no short name: the library says it cannot open it
    shortName.resize(length);
    return AnsiOf(shortName, lossy);
}

}  // namespace

void RunUsbDownload(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome) {
    if (RunStopAsked()) return Fail(outcome, kExitDownloadFailed, StopReason());  // nothing touched yet
    // --json: the library's percentage at each tenth (it tells no bytes).
    // Before the host: its worker reports until the host has gone.
    CJsonPercent jsonProgress(args.port);
    CUsbLoader usb;  // kelcli's binding of the library, for this run
    CConsoleHost host(LibraryImageName(args.file));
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
    if (args.json) host.ReportPercentTo(&jsonProgress);
    log.Line("USB run: instance created");
    const std::uint32_t began = TransferTickMs() | 1;  // 0 means no transfer
    const HostEnd end = host.Run(UsbDownloadWorker);
    FinishUsbRun(usb, host);
    log.Line("USB run: instance stopped and destroyed");
    outcome.transferStartTick = began;
    if (end == HostEnd::kNoThread) PrintError(kTextFailure);
    int result = 0;
    if (host.OutcomeResult(result)) {
        log.Line("USB loader result: %d", result);
        outcome.result = result;
    }
    if (host.Succeeded()) return Fail(outcome, kExitSuccess, std::string());
    Fail(outcome, kExitDownloadFailed, FailureReason(host));
}
