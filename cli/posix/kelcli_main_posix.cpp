// kelcli on Linux: the console front end for test benches and flashing
// stations, on the same transfer, closing steps, run log and failure reasons
// as the Windows kelcli.
//   kelcli [--speed N] [--log FILE] [--timeout SECONDS] PORT FILE
//   kelcli --list
// PORT is a device path (/dev/ttyUSB0, /dev/serial/by-id/...) or a bare name
// (ttyUSB0). Exit status: 0 success, 1 the download failed (or was
// interrupted), 2 it could not start (usage, missing file, port not opened,
// USB, a log that cannot be written).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "app/version.h"
#include "cli/command_line.h"
#include "cli/image_digest.h"
#include "cli/posix/console_host.h"
#include "cli/posix/serial_worker_posix.h"
#include "cli/posix/run_log_posix.h"
#include "cli/run_record.h"
#include "download/download_texts.h"
#include "download/serial_run.h"
#include "download/worker_ending.h"
#include "serial/port_link.h"
#include "serial/posix/serial_port_list_linux.h"
#include "serial/posix/termios_link.h"
#include "transfer/transfer_events.h"
#include "transfer/transfer_platform.h"

namespace {

enum ExitStatus {
    kExitSuccess = 0,
    kExitDownloadFailed = 1,
    kExitNotStarted = 2,
};

// The port name that means the USB loader library on Windows.
const char kUsbPortName[] = "USB";

// kelcli's own texts, beside the run's shared ones.
const char kTextLogNotWritten[] = "로그 파일을 쓸 수 없습니다";
const char kTextLogWriteFailed[] = "로그 파일에 쓰지 못해 로그가 중간에 끊겼습니다.";
const char kTextNoTimeLimit[] = "제한 시간(--timeout)을 잴 수 없어 시작하지 않았습니다.";
const char kTextTimeRanOut[] = "제한 시간(--timeout %u초)이 지나 다운로드를 멈췄습니다.";
const char kTextUsbWindowsOnly[] =
    "USB 로더 라이브러리(veltrin_usbloader.dll)는 Windows 라이브러리라 Linux에서는 쓸 수 없습니다.";
const char kTextNoStationHere[] =
    "여러 포트를 한꺼번에 굽는 스테이션(PORT,PORT,... / --watch / --record)은 아직 Linux에서 쓸 수 없습니다.";
const char kTextLineLost[] = "전송 중에 포트의 연결이 끊어졌습니다 (장치가 분리되었거나 케이블이 빠졌습니다).";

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

// What the device took, and when the transfer began (TransferTickMs; 0: it
// never began), for the log's last line.
struct RunPace {
    long long bytesAcknowledged = 0;
    std::uint32_t transferStartTick = 0;
};

// The log's first line: which kelcli, and which image by size and digest.
void LogImage(CRunLog& log, const KelcliArguments& args) {
    ImageDigest digest;
    if (DigestImageFile(args.file.c_str(), digest))
        log.Line("kelcli %s, image %lld bytes, SHA-256 %s", KEL_VERSION_TEXT, digest.size, digest.sha256.c_str());
    else
        log.Line("kelcli %s, image not readable", KEL_VERSION_TEXT);
}

// The log's last line: the outcome, how long the run took, and the pace of
// the transfer (the bytes the device took over the time since it began).
void LogOutcome(CRunLog& log, int status, const RunPace& run, std::uint32_t runStartTick) {
    const std::uint32_t now = TransferTickMs();
    const double seconds = (now - runStartTick) / 1000.0;
    char pace[64] = "no transfer";
    if (run.transferStartTick != 0 && now != run.transferStartTick) {
        const double transferSeconds = (now - run.transferStartTick) / 1000.0;
        snprintf(pace, sizeof pace, "%lld bytes at %.1f KB/s", run.bytesAcknowledged,
                 run.bytesAcknowledged / transferSeconds / 1000.0);
    }
    log.Line("outcome: %s (exit status %d), %.3f s, %s", OutcomeName(status), status, seconds, pace);
}

// A serial run, as the Windows start command makes it: the port at the
// chosen speed, the worker on its own thread behind the console host, then
// the shared closing steps.
int RunSerialDownload(const KelcliArguments& args, CRunLog& log, RunPace& pace) {
    SetLinkPort(args.port);
    g_nBaudRate = args.speed;
    if (RunStopAsked()) return kExitDownloadFailed;  // nothing touched yet
    // Observes the worker from before its thread starts until after the
    // closing steps, which have ended that thread for good.
    CSerialRunRecord record(log);
    if (!BeginSerialRun(&record)) {
        const int error = PortLastError();
        log.Line("port %s could not be opened at %d: system error %d", args.port.c_str(), args.speed, error);
        PrintError(kTextPortNotOpened);
        PrintError(DescribePortNotOpened(args.port.c_str(), error).c_str());
        return kExitNotStarted;
    }
    log.Line("port %s opened at %d", args.port.c_str(), args.speed);
    CConsoleHost host(args.file);
    KeepSerialWorkerToItsEnd(host);
    host.ShowBytesFrom(&SerialRunFactsCollector());
    const HostEnd end = host.Run(SerialDownloadWorker);
    const bool lineLost = PortLineLost();  // before the closing steps open the port again
    FinishSerialRun(host);
    pace.bytesAcknowledged = SerialRunFactsCollector().BytesAcknowledged();
    pace.transferStartTick = SerialRunFactsCollector().TransferStartTick();
    log.Line("closing steps done, port closed");
    if (end == HostEnd::kNoThread) PrintError(kTextFailure);
    const bool succeeded = host.Succeeded();
    // The worker has said why the run failed; a line that hung up is the
    // reason behind that reason.
    if (!succeeded && lineLost && !RunStopAsked()) {
        log.Line("the line hung up during the run");
        PrintError(kTextLineLost);
    }
    return succeeded ? kExitSuccess : kExitDownloadFailed;
}

// The start command's checks, then one run.
int RunDownload(const KelcliArguments& args, CRunLog& log, RunPace& pace) {
    // As PathFileExists: anything by that name (a folder is refused later,
    // when the image is staged, with its own reason).
    if (access(args.file.c_str(), F_OK) != 0) {
        log.Line("file not found");
        PrintError(kTextFileNotFound);
        return kExitNotStarted;
    }
    if (args.port == kUsbPortName) {
        log.Line("USB run refused: the loader library is a Windows library");
        PrintError(kTextUsbNotSupported);
        PrintError(kTextUsbWindowsOnly);
        return kExitNotStarted;
    }
    return RunSerialDownload(args, log, pace);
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
    if (!ParseKelcliArguments(argc, argv, args, problem)) {
        fprintf(stderr, "kelcli: %s\n%s", problem.c_str(), kKelcliUsage);
        return kExitNotStarted;
    }
    if (args.StationForm() || args.unitEvents) {
        PrintError(kTextNoStationHere);
        return kExitNotStarted;
    }
    // Not fatal: without it Ctrl+C ends the process the default way.
    InstallConsoleInterrupt();

    // Before anything else: a run that cannot be recorded does not start.
    CRunLog log;
    if (!args.log.empty()) {
        const LogTarget target = log.Open(args.log.c_str(), args.file.c_str());
        if (!log.IsOpen()) {
            fprintf(stderr, "%s: %s\n", kTextLogNotWritten, args.log.c_str());
            PrintError(DescribeLogRefusal(target).c_str());
            return kExitNotStarted;
        }
    }
    const std::uint32_t runStartTick = TransferTickMs();
    NoteRunStopsIn(&log);
    if (log.IsOpen()) LogImage(log, args);  // the image is read for its digest only for a log
    log.Line("kelcli run: port %s, speed %d, file %s", args.port.c_str(), args.speed, args.file.c_str());
    if (args.timeout > 0 && !StartTimeLimit(args.timeout)) {
        log.Line("time limit could not be started");
        PrintError(kTextNoTimeLimit);
        NoteRunStopsIn(nullptr);
        return kExitNotStarted;
    }
    RunPace pace;
    const int status = RunDownload(args, log, pace);
    EndTimeLimit();
    // A run that succeeded just as the time ran out did succeed.
    if (status == kExitDownloadFailed && RunStopCauseNow() == RunStopCause::kTimeLimit) {
        fprintf(stderr, kTextTimeRanOut, args.timeout);
        fputc('\n', stderr);
    }
    LogOutcome(log, status, pace, runStartTick);
    NoteRunStopsIn(nullptr);
    if (!log.Finish() || log.WriteFailed()) PrintError(kTextLogWriteFailed);
    return status;
}
