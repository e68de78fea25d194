#include "cli/single_run.h"

#include <chrono>
#include <cstdio>

#include "app/version.h"
#include "cli/boot_check.h"
#include "cli/console_host.h"
#include "cli/console_text.h"
#include "cli/image_check.h"
#include "cli/image_digest.h"
#include "cli/interrupt_channel.h"
#include "cli/json_events.h"
#include "cli/run_log.h"
#include "cli/run_platform.h"
#include "cli/run_record.h"
#include "cli/random_id.h"
#include "cli/run_stop.h"
#include "cli/station/port_slot.h"
#include "cli/station/station_clock.h"
#include "cli/stop_requests.h"
#include "cli/unit_channel.h"
#include "cli/unit_events.h"
#include "cli/usb_download.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "download/serial_run.h"
#include "download/serial_worker.h"
#include "download/worker_ending.h"
#include "serial/port_link.h"
#include "transfer/serial_download.h"
#include "transfer/transfer_platform.h"
#include "transfer/xmodem_sender.h"

namespace {

// When this kelcli began, taken as the program starts (before main): a
// unit's times are its whole run, by the wall clock and the steady one.
struct ProgramStart {
    long long unixMs = UnixMilliseconds();
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
};
const ProgramStart kProgramStart;

}  // namespace

RunOutcome::RunOutcome() : result(kNoDownloadResult) {}

void Fail(RunOutcome& outcome, int status, const std::string& reason, const char* reasonKey) {
    outcome.status = status;
    outcome.reason = reason;
    outcome.reasonKey = reasonKey;
}

const char* OutcomeName(int status, RunStopCause stop) {
    switch (status) {
        case kExitSuccess: return "success";
        case kExitDownloadFailed:
            switch (stop) {
                case RunStopCause::kUser: return "interrupted by the user";
                case RunStopCause::kTimeLimit: return "stopped by the time limit";
                case RunStopCause::kNone: break;
            }
            return "failure";
        default: return "not started";
    }
}

bool ImageIsTheExpectedOne(const KelcliArguments& args, ILogLines& log, RunOutcome& outcome) {
    StagedImageWish wish;
    wish.expectedSha256 = args.expectSha256;
    wish.forStation = args.unitEvents;
    wish.serial = args.serial;
    wish.serialAt = args.serialAt;
    ArmStagedImageCheck(wish);
    if (args.expectSha256.empty()) return true;
    ImageDigest digest;
    // A file that cannot be read is staged (and refused) by the run itself,
    // with the reason of that failure; a stop is taken after this check.
    if (!DigestImageFile(args.file.c_str(), digest, RunStopAsked)) return true;
    const std::string mismatch = ImageMismatch(args.expectSha256, digest, args.unitEvents);
    if (mismatch.empty()) return true;
    log.Line("image refused: SHA-256 %s, expected %s", digest.sha256.c_str(), args.expectSha256.c_str());
    // The station records which image its unit found, though it sent none of it.
    if (args.unitEvents) WriteConsoleText(ConsoleStream::kOut, FormatUnitImageLine(digest.size, digest.sha256));
    PrintConsole(ConsoleStream::kErr, "%s\n", mismatch.c_str());
    Fail(outcome, kExitNotStarted, mismatch, ImageMismatchKey(args.unitEvents));
    return false;
}

UnitTimesEvent RunTimes() {
    UnitTimesEvent times;
    times.startUnixMs = kProgramStart.unixMs;
    times.endUnixMs = UnixMilliseconds();
    times.durationUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                             kProgramStart.steady)
                           .count();
    return times;
}

void TellStation(const RunOutcome& outcome, const UnitTimesEvent& times) {
    // (The block check went to the station as soon as it was agreed: see
    // cli/unit_channel.cpp.) Results ignored: a station gone hears nothing.
    // The unit's own clock: a station held up (stopped, swapped out) reads
    // the lines late, and would take its reading for the unit's times.
    WriteConsoleText(ConsoleStream::kOut, FormatUnitTimesLine(times));
    UnitEndEvent end;
    end.exitStatus = outcome.status;
    end.result = outcome.result;
    end.progress.bytesAcknowledged = outcome.bytesAcknowledged;
    end.progress.imageSize = outcome.imageSize;
    end.progress.resends = outcome.resends;
    end.reason = outcome.reason;
    WriteConsoleText(ConsoleStream::kOut, FormatUnitEndLine(end));
}

// An ordinary file of a size the run can send: only such a file is read for
// its digest before the run (a fifo or a device is refused by the run, and an
// image of 2 GiB would cost seconds of hashing only to be refused).
bool ImageWorthHashing(const KelcliArguments& args) {
    return ImageKindAt(args.file.c_str()) == ImageKind::kRegular &&
           ImageSizeRefusal(ImageFileSize(args.file.c_str())) == 0;
}

void LogImage(ILogLines& log, const KelcliArguments& args) {
    ImageDigest digest;
    if (ImageWorthHashing(args) && DigestImageFile(args.file.c_str(), digest, RunStopAsked))
        log.Line("kelcli %s, image %lld bytes, SHA-256 %s", KEL_VERSION_TEXT, digest.size, digest.sha256.c_str());
    else if (RunStopAsked())
        log.Line("kelcli %s, image not hashed: stopped", KEL_VERSION_TEXT);
    else
        log.Line("kelcli %s, image not readable", KEL_VERSION_TEXT);
}

void LogOutcome(ILogLines& log, const RunOutcome& outcome, RunStopCause stop, std::uint32_t runStartTick) {
    const std::uint32_t now = TransferTickMs();
    const double seconds = (now - runStartTick) / 1000.0;
    char pace[64] = "no transfer";
    if (outcome.transferStartTick != 0 && now != outcome.transferStartTick) {
        const double transferSeconds = (now - outcome.transferStartTick) / 1000.0;
        snprintf(pace, sizeof pace, "%lld bytes at %.1f KB/s", outcome.bytesAcknowledged,
                 outcome.bytesAcknowledged / transferSeconds / 1000.0);
    }
    log.Line("outcome: %s (exit status %d), %.3f s, %s", OutcomeName(outcome.status, stop), outcome.status,
             seconds, pace);
}

std::string DescribeDeviceAfterStop(bool frameSent, long long bytesAcknowledged, long long imageSize) {
    if (!frameSent) return "장치에는 아무것도 보내지 않았고, 포트를 닫았습니다.";
    std::string text = "장치에 취소(CAN)를 보내고 포트를 닫았습니다. ";
    char taken[160];
    if (bytesAcknowledged > 0 && imageSize > 0)
        snprintf(taken, sizeof taken, "장치는 이미지 %lld B 중 %lld B만 받았으니 다시 다운로드하십시오.", imageSize,
                 bytesAcknowledged);
    else
        snprintf(taken, sizeof taken, "장치는 이미지를 받지 못했으니 다시 다운로드하십시오.");
    return text + taken;
}

// ---------------------------------------------------------------------------
// The run, as the user sees it from start to end.

namespace {

// The block check the transfer agreed on, as the record and --json name it.
std::string CheckModeName(int checkMode) {
    if (checkMode == 1) return "crc";
    if (checkMode == 0) return "checksum";
    return std::string();
}

// kelcli's own texts, beside the run's shared ones.
const char kTextLogWriteFailed[] = "로그 파일에 쓰지 못해 로그가 중간에 끊겼습니다.";
const char kTextNoTimeLimit[] = "제한 시간(--timeout)을 잴 수 없어 시작하지 않았습니다.";
const char kTextTimeRanOut[] = "제한 시간(--timeout %u초)이 지나 다운로드를 멈췄습니다.";
const char kTextImageRefused[] = "이미지 파일로 보낼 수 없습니다";
const char kTextOnlyRegularFiles[] = "디스크의 보통 파일만 이미지로 보낼 수 있습니다.";
const char kTextNoWorker[] =
    "다운로드 작업을 시작하지 못했습니다: 시스템이 작업 스레드(또는 그 메시지 창)를 만들어 주지 않았습니다 "
    "(자원 부족). 장치에는 아무것도 보내지 않았습니다.";
const char kTextCrcOnlySerial[] =
    "--require-crc는 직렬 포트의 다운로드에만 씁니다 (USB 다운로드에는 XMODEM의 블록 검사가 없습니다).";
const char kTextStoppedInBootCheck[] = "장치는 이미지를 모두 받았고, 부팅 메시지를 기다리는 중에 멈췄습니다.";
const char kTextNoBootCheckOverUsb[] = "USB 다운로드는 부팅 메시지를 확인할 수 없습니다 (--expect-boot는 직렬 포트에만 씁니다).";
const char kTextNoSerialOverUsb[] = "USB 다운로드는 일련번호를 이미지에 쓸 수 없습니다 (--serial-at은 직렬 포트에만 씁니다).";

std::string TimeRanOutText() {
    char text[160];
    snprintf(text, sizeof text, kTextTimeRanOut, TimeLimitSeconds());
    return text;
}

// What stopped the run, in the user's words: the request the user (or the
// system for the user) made.
const char* InterruptedText(StopRequest request) {
    switch (request) {
        case StopRequest::kInterrupt: return "Ctrl+C로 중단되었습니다.";
        case StopRequest::kTerminate: return "종료 요청(SIGTERM)을 받아 중단되었습니다.";
        case StopRequest::kHangUp: return "터미널이 끊겨(SIGHUP) 중단되었습니다.";
        case StopRequest::kClose: return "콘솔 창이 닫혀 중단되었습니다.";
        case StopRequest::kLogOff: return "사용자가 로그오프하여 중단되었습니다.";
        case StopRequest::kShutDown: return "시스템이 종료되어 중단되었습니다.";
    }
    return "Ctrl+C로 중단되었습니다.";
}

// The pattern the command line was found to hold.
std::regex BootPattern(const KelcliArguments& args) {
    std::regex pattern;
    std::string unused;  // compiled once already, when the command line was read
    CompileBootPattern(args.expectBoot, pattern, unused);
    return pattern;
}

// A download the device took whole, judged by what it said afterwards.
void JudgeBoot(const KelcliArguments& args, const BootCheckResult& boot, CRunLog& log, RunOutcome& outcome) {
    switch (boot.end) {
        case BootCheckEnd::kMatched:
            log.Line("boot check: matched \"%s\"", boot.line.c_str());
            outcome.bootLine = boot.line;
            if (args.unitEvents) WriteConsoleText(ConsoleStream::kOut, FormatUnitBootLine(boot.line));  // see TellStation
            return Fail(outcome, kExitSuccess, std::string());
        case BootCheckEnd::kStopped:
            log.Line("boot check: stopped");
            // The stop cut the check short: the device's own result is not known.
            outcome.result = kNoDownloadResult;
            outcome.deviceAfterStop = kTextStoppedInBootCheck;
            return Fail(outcome, kExitDownloadFailed, StopReason());
        case BootCheckEnd::kLineLost:
        case BootCheckEnd::kTimeUp:
            break;
    }
    log.Line("boot check: no line matched in %u s; last line heard: %s", args.bootWait,
             boot.line.empty() ? "none" : boot.line.c_str());
    const std::string why = BootLineMissing(args.bootWait, boot.line);
    PrintError(why.c_str());
    Fail(outcome, kExitDownloadFailed, why, "no_boot_line");
}

// A serial run, as the start command makes it: the port at the chosen speed,
// the worker on its own thread behind the console host, then the closing
// steps, which also wait for a worker that a stop left running.
void RunSerialDownload(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome) {
    ChooseRunPort(args.port);
    g_nBaudRate = args.speed;
    if (RunStopAsked()) return Fail(outcome, kExitDownloadFailed, StopReason());  // nothing touched yet
    // Observe the worker from before its thread starts until after the
    // closing steps, which have ended that thread for good: the run's facts
    // collector first, then the JSON lines, the unit's channel, then the log.
    CSerialRunRecord record(log);
    CUnitChannel channel(record, SerialRunFactsCollector(), args.unitEvents);
    CJsonChannel json(channel, SerialRunFactsCollector(), args.port, args.json);
    RequireCrcMode(args.requireCrc);
    if (!BeginSerialRun(&json)) {
        const int error = RunPortLastError();
        log.Line("port %s could not be opened at %d: system error %d", args.port.c_str(), args.speed, error);
        const std::string why = DescribePortNotOpened(args.port.c_str(), error);
        PrintError(kTextPortNotOpened);
        PrintError(why.c_str());
        return Fail(outcome, kExitNotStarted, why, "port_not_opened");
    }
    log.Line("port %s opened at %d", args.port.c_str(), args.speed);
    if (args.unitEvents) WriteConsoleText(ConsoleStream::kOut, FormatUnitOpenedLine());
    CConsoleHost host(args.file);
    KeepSerialWorkerToItsEnd(host);
    const CSerialFactsCollector& facts = SerialRunFactsCollector();
    host.ShowBytesFrom(&facts);
    const HostEnd end = host.Run(SerialDownloadWorker);
    BootCheckResult boot;
    bool bootChecked = false;
    FinishSerialRun(host, [&] {
        if (args.expectBoot.empty() || !host.Succeeded() || RunStopAsked()) return;
        bootChecked = true;
        log.Line("boot check: waiting up to %u s for a line that matches", args.bootWait);
        boot = WaitForBootLine(BootPattern(args), args.bootWait, RunStopAsked);
    });
    log.Line("closing steps done, port closed");
    outcome.result = facts.Facts().result;
    outcome.bytesAcknowledged = facts.BytesAcknowledged();
    outcome.imageSize = facts.ImageSize();
    outcome.resends = channel.Resends();
    outcome.transferStartTick = facts.TransferStartTick();
    outcome.checkMode = CheckModeName(facts.Facts().checkMode);
    // The dialog shows nothing when its worker cannot start; a console user
    // is told the failure and why (nothing was sent: the port was opened
    // and closed again).
    if (end == HostEnd::kNoThread) {
        PrintError(kTextFailure);
        PrintError(kTextNoWorker);
        return Fail(outcome, kExitDownloadFailed, kTextNoWorker, "worker_not_started");
    }
    if (host.Succeeded() && bootChecked) return JudgeBoot(args, boot, log, outcome);
    if (host.Succeeded()) return Fail(outcome, kExitSuccess, std::string());
    // Bytes refused before the frame: the check's own key (another image, a field not blank).
    const char* refusedKey = !RunStopAsked() && !StagedImageRefusal().empty() ? StagedImageRefusalKey() : nullptr;
    // A stop cuts the transfer short: its result code is the cut's, not the device's.
    if (RunStopAsked()) {
        outcome.result = kNoDownloadResult;
        outcome.deviceAfterStop =
            DescribeDeviceAfterStop(DownloadFrameSent(), outcome.bytesAcknowledged, outcome.imageSize);
    }
    Fail(outcome, kExitDownloadFailed, FailureReason(host), refusedKey);
}

// What a stopped run says in words: that it was stopped, and why, then how
// the device was left.
void TellStop(const RunOutcome& outcome) {
    PrintError(StopReason().c_str());
    if (!outcome.deviceAfterStop.empty()) PrintError(outcome.deviceAfterStop.c_str());
}

// The run's first JSON line: the image is read for its digest, which its
// end tells again as the file's.
void EmitJsonStart(const KelcliArguments& args, RunIdentity& identity) {
    ImageDigest digest;
    const bool readable = ImageWorthHashing(args) && DigestImageFile(args.file.c_str(), digest);
    if (readable && identity.imageFileSha256.empty()) identity.imageFileSha256 = digest.sha256;
    EmitJson(JsonStartLine(args.port, args.speed, args.file, readable ? &digest : nullptr));
}

// Who, what and where the run is, as far as it is known at its start; a
// station's unit is given its run id, slot and file digest by its station.
RunIdentity IdentityAtStart(const KelcliArguments& args, long long startUnixMs) {
    RunIdentity identity;
    identity.runId = args.runId;
    if (identity.runId.empty() && !NewRunId(identity.runId)) identity.runId.clear();  // no id rather than a weak one
    identity.serial = args.serial;
    identity.operatorName = args.operatorName;
    identity.lot = args.lot;
    identity.slot = !args.slot.empty() || NamesUsbPort(args.port) ? args.slot : PortSlot(args.port);
    identity.station = args.station;
    identity.imageFileSha256 = args.expectSha256;
    identity.startedAt = FormatIso8601(LocalTimeAt(startUnixMs));
    return identity;
}

// What the image is instead of an ordinary file: in the log's words, and
// in the user's.
struct ImageKindWords {
    const char* log;
    const char* user;
};
ImageKindWords WordsFor(ImageKind kind) {
    switch (kind) {
        case ImageKind::kFolder: return {"a folder", "폴더입니다."};
        case ImageKind::kFifo: return {"a fifo (named pipe)", "FIFO(이름 있는 파이프)입니다."};
        case ImageKind::kDevice: return {"a device", "장치입니다."};
        case ImageKind::kSocket: return {"a socket", "소켓입니다."};
        default: return {"not an ordinary file", "보통 파일이 아닙니다."};
    }
}

// A serial number's field (--serial-at) in the image file: inside it and
// blank, before any port is opened, so a wrong image or offset never has its
// code overwritten.
bool SerialFieldFits(const KelcliArguments& args, ILogLines& log, RunOutcome& outcome) {
    if (!args.serialAt.Given()) return true;
    const char* key = "serial_field_usb";
    // The USB library reads the file itself: there is no copy to write into.
    const std::string problem = NamesUsbPort(args.port) ? std::string(kTextNoSerialOverUsb)
                                                         : SerialFieldInFileProblem(args.file, args.serialAt, key);
    if (problem.empty()) return true;
    log.Line("serial number field refused: %s", key);
    PrintError(problem.c_str());
    Fail(outcome, kExitNotStarted, problem, key);
    return false;
}

// The start command's checks, then one run. Only an ordinary disk file is
// an image: anything else (a fifo that would hold the run in its open, a
// device, a folder) is refused before any port is opened.
void RunDownload(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome) {
    const ImageKind kind = ImageKindAt(args.file.c_str());
    if (kind == ImageKind::kMissing) {
        log.Line("file not found");
        const std::string where = DescribeFileNotFoundAt(NameAsText(FullNameOf(args.file)));
        PrintError(kTextFileNotFound);
        PrintError(where.c_str());
        return Fail(outcome, kExitNotStarted, std::string(kTextFileNotFound) + " " + where, "file_not_found");
    }
    if (kind != ImageKind::kRegular) {
        const ImageKindWords words = WordsFor(kind);
        log.Line("image refused: %s, not an ordinary file", words.log);
        const std::string why = std::string(words.user) + " " + kTextOnlyRegularFiles;
        PrintConsole(ConsoleStream::kErr, "%s: %s\n", kTextImageRefused, NameAsText(args.file).c_str());
        PrintError(why.c_str());
        return Fail(outcome, kExitNotStarted, why, "image_not_ordinary_file");
    }
    const long long size = ImageFileSize(args.file.c_str());
    const int sizeRefusal = ImageSizeRefusal(size);
    if (sizeRefusal != 0) {
        log.Line("image refused: %lld bytes", size);
        const std::string why = DescribeSerialFailure(sizeRefusal, SerialRunFacts());
        PrintConsole(ConsoleStream::kErr, "%s: %s\n", kTextImageRefused, NameAsText(args.file).c_str());
        PrintError(why.c_str());
        outcome.result = sizeRefusal;
        return Fail(outcome, kExitNotStarted, why, sizeRefusal == DOWNLOAD_EMPTY_FILE ? "file_empty" : "file_too_large");
    }
    if (!ImageIsTheExpectedOne(args, log, outcome)) return;
    // A stop that came while the image was hashed: nothing touched yet.
    if (RunStopAsked()) return Fail(outcome, kExitDownloadFailed, StopReason());
    if (!SerialFieldFits(args, log, outcome)) return;
    if (NamesUsbPort(args.port) && !args.expectBoot.empty()) {
        PrintError(kTextNoBootCheckOverUsb);
        return Fail(outcome, kExitNotStarted, kTextNoBootCheckOverUsb, "boot_check_usb");
    }
    // The USB way branches off here, as in the start command: after the file
    // check and before any serial port is looked at.
    if (NamesUsbPort(args.port)) {
        // Asked for a check the USB way does not make: not started.
        if (args.requireCrc) {
            PrintError(kTextCrcOnlySerial);
            return Fail(outcome, kExitNotStarted, kTextCrcOnlySerial, "require_crc_not_serial");
        }
        return RunUsbDownload(args, log, outcome);
    }
    RunSerialDownload(args, log, outcome);
}

// The run itself, once the log (if any) is open.
void RunWithLog(const KelcliArguments& args, const std::string& runId, CRunLog& log, RunOutcome& outcome) {
    const std::uint32_t runStartTick = TransferTickMs();
    NoteRunStopsIn(&log);
    if (log.IsOpen()) LogImage(log, args);  // the image is read for its digest only for a log
    log.Line("kelcli run: port %s, speed %d, file %s, run id %s", NameAsText(args.port).c_str(), args.speed,
             NameAsText(args.file).c_str(), runId.c_str());
    if (args.timeout > 0 && !StartTimeLimit(args.timeout)) {
        log.Line("time limit could not be started");
        PrintError(kTextNoTimeLimit);
        Fail(outcome, kExitNotStarted, kTextNoTimeLimit, "no_time_limit");
    } else {
        RunDownload(args, log, outcome);
        EndTimeLimit();
        // A run that succeeded just as the stop came did succeed.
        if (outcome.status == kExitDownloadFailed && RunStopAsked()) TellStop(outcome);
    }
    LogOutcome(log, outcome, RunStopCauseNow(), runStartTick);
    NoteRunStopsIn(nullptr);
    if (!log.Finish() || log.WriteFailed()) PrintError(kTextLogWriteFailed);
}

}  // namespace

const char kTextLogNotWritten[] = "로그 파일을 쓸 수 없습니다";

void PrintError(const char* text) {
    PrintConsole(ConsoleStream::kErr, "%s\n", text);
}

std::string StopReason() {
    switch (RunStopCauseNow()) {
        case RunStopCause::kUser: return InterruptedText(RunStopRequestNow());
        case RunStopCause::kTimeLimit: return TimeRanOutText();
        case RunStopCause::kNone: break;
    }
    return std::string();
}

std::string FailureReason(const CConsoleHost& host) {
    if (RunStopAsked()) return StopReason();
    if (!StagedImageRefusal().empty()) return StagedImageRefusal();
    return host.OutcomeReason().empty() ? std::string(kTextFailure) : host.OutcomeReason();
}

int RunSingleDownload(const KelcliArguments& args) {
    // Not fatal: without it a stop request ends the process the default way.
    InstallConsoleInterrupt();
    // A reader of the output that goes away (kelcli ... | head) never ends
    // the run: the console's lines are then lost, the log and the exit
    // status still tell how it ended.
    KeepRunningWhenOutputCloses();
    // A station asks its unit to stop through the unit's input; after the
    // requests' set-up, so that its thread leaves them to their own.
    if (args.unitEvents) ListenForInterruptOnStdin();  // result ignored: the station can still end it
    RunIdentity identity = IdentityAtStart(args, kProgramStart.unixMs);
    if (args.json) EmitJsonStart(args, identity);
    // Before anything else: a run that cannot be recorded does not start.
    CRunLog log;
    // A station's units share one log: each of their lines names its port
    // and its run.
    if (args.unitEvents) log.NameEachLine(args.port + " " + identity.runId);
    RunOutcome outcome;
    const LogTarget target = args.log.empty() ? LogTarget{LogTargetVerdict::kUsable, 0, nullptr}
                                              : log.Open(args.log.c_str(), args.file.c_str());
    if (target.verdict != LogTargetVerdict::kUsable) {
        PrintConsole(ConsoleStream::kErr, "%s: %s\n", kTextLogNotWritten, NameAsText(args.log).c_str());
        PrintError(DescribeLogRefusal(target).c_str());
        Fail(outcome, kExitNotStarted, kTextLogNotWritten, "log_not_usable");
    } else {
        RunWithLog(args, identity.runId, log, outcome);
    }
    // One reading of the clocks for the end object and the station's record.
    const UnitTimesEvent times = RunTimes();
    const double seconds = times.durationUs / 1e6;
    identity.endedAt = FormatIso8601(LocalTimeAt(times.endUnixMs));
    identity.sent = StagedImageSent();
    identity.bootLine = outcome.bootLine;
    if (args.json)
        EmitJson(JsonEndLine(args.port, outcome, RunStopCauseNow(), NamesUsbPort(args.port), seconds, identity));
    if (args.unitEvents) TellStation(outcome, times);
    RunEnded(outcome.status);
    return outcome.status;
}
