#include "cli/single_run.h"

#include <cstdio>

#include "app/version.h"
#include "cli/console_text.h"
#include "cli/image_check.h"
#include "cli/image_digest.h"
#include "cli/unit_events.h"
#include "transfer/transfer_platform.h"

RunOutcome::RunOutcome() : result(kUnitNoResult) {}

void Fail(RunOutcome& outcome, int status, const std::string& reason) {
    outcome.status = status;
    outcome.reason = reason;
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
    ArmStagedImageCheck(args.expectSha256, args.unitEvents);
    if (args.expectSha256.empty()) return true;
    ImageDigest digest;
    // A file that cannot be read is staged (and refused) by the run itself,
    // with the reason of that failure.
    if (!DigestImageFile(args.file.c_str(), digest)) return true;
    const std::string mismatch = ImageMismatch(args.expectSha256, digest, args.unitEvents);
    if (mismatch.empty()) return true;
    log.Line("image refused: SHA-256 %s, expected %s", digest.sha256.c_str(), args.expectSha256.c_str());
    // The station records which image its unit found, though it sent none of it.
    if (args.unitEvents) WriteConsoleText(ConsoleStream::kOut, FormatUnitImageLine(digest.size, digest.sha256));
    PrintConsole(ConsoleStream::kErr, "%s\n", mismatch.c_str());  // result ignored: nowhere else to say it
    Fail(outcome, kExitNotStarted, mismatch);
    return false;
}

void TellStation(const RunOutcome& outcome) {
    UnitEndEvent end;
    end.exitStatus = outcome.status;
    end.result = outcome.result;
    end.progress.bytesAcknowledged = outcome.bytesAcknowledged;
    end.progress.imageSize = outcome.imageSize;
    end.progress.resends = outcome.resends;
    end.reason = outcome.reason;
    WriteConsoleText(ConsoleStream::kOut, FormatUnitEndLine(end));  // result ignored: a station gone hears nothing
}

void LogImage(ILogLines& log, const KelcliArguments& args) {
    ImageDigest digest;
    if (DigestImageFile(args.file.c_str(), digest))
        log.Line("kelcli %s, image %lld bytes, SHA-256 %s", KEL_VERSION_TEXT, digest.size, digest.sha256.c_str());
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
