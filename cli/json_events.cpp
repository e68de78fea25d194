/*
 * Builds the one-line JSON objects that tell a program how a run goes. The start, end and refusal
 * builders only return their text, while the two progress reporters write at once through
 * EmitJson. The end of a run and the end of a unit its station lost both go through EndLine, so
 * they have the same fields in the same order. During a serial run CJsonChannel turns transfer
 * events into progress and note objects, reading the byte counts from the facts collector, and
 * hands each event on to the next observer.
 */
#include "cli/json_events.h"

#include <cstring>

#include "app/version.h"
#include "cli/console_text.h"
#include "cli/json_line.h"
#include "cli/single_run.h"
#include "cli/unit_events.h"
#include "download/download_results.h"
#include "transfer/xmodem_bytes.h"

namespace {

// kelcli's own texts are the program's ANSI text on Windows: JSON is UTF-8.
// (The names from the command line are UTF-8 already.)
std::string Utf8(const std::string& text) { return AnsiToUtf8(text); }

// The "event" field must stay first and "port" second: IsJsonEndLine knows an end object by its
// opening characters alone.
CJsonLine Event(const char* name, const std::string& port) {
    CJsonLine line;
    line.Text("event", name).Text("port", port);
    return line;
}

// The stop cause counts only for a failed download: a run that succeeded although a stop was asked
// for is still "success", and one that never started stays "not_started".
const char* OutcomeKey(const RunOutcome& outcome, RunStopCause stop) {
    switch (outcome.status) {
        case kExitSuccess: return "success";
        case kExitDownloadFailed:
            if (stop == RunStopCause::kUser) return "interrupted";
            if (stop == RunStopCause::kTimeLimit) return "time_limit";
            return "failure";
        default: return "not_started";
    }
}

// What every end object holds: `exitStatus` and `result` null when there
// is none; `reason` in kelcli's own text.
CJsonLine& TextOrNull(CJsonLine& line, const char* name, const std::string& text) {
    return text.empty() ? line.Null(name) : line.Text(name, text);
}

// The run's identity after its outcome, in the record's column names.
void AddIdentity(CJsonLine& line, const RunIdentity& identity) {
    TextOrNull(line, "check_mode", identity.checkMode);
    // A negative size means no bytes were sent, so size and digest become null together; a size of
    // 0 would still be written as a number.
    if (identity.sent.size < 0) line.Null("image_size").Null("image_sha256");
    else line.Number("image_size", identity.sent.size).Text("image_sha256", identity.sent.sha256);
    TextOrNull(line, "image_file_sha256", identity.imageFileSha256);
    TextOrNull(line, "run_id", identity.runId);
    TextOrNull(line, "serial", identity.serial);
    TextOrNull(line, "operator", identity.operatorName);
    TextOrNull(line, "lot", identity.lot);
    TextOrNull(line, "slot", identity.slot);
    TextOrNull(line, "station", identity.station);
    TextOrNull(line, "boot_line", identity.bootLine);
    TextOrNull(line, "started_at", identity.startedAt);
    TextOrNull(line, "ended_at", identity.endedAt);
}

// A null `exitStatus` stands for a process that gave none. Of `progress` only the acknowledged
// bytes and the resends are written; the end object's image_size comes from `identity.sent`.
std::string EndLine(const std::string& port, const int* exitStatus, int result, const char* outcomeKey,
                    const std::string& reason, const std::string& reasonKey, const UnitProgressEvent& progress,
                    double seconds, const RunIdentity& identity) {
    CJsonLine line = Event("end", port);
    if (exitStatus == nullptr) line.Null("exit_status");
    else line.Number("exit_status", *exitStatus);
    if (result == kNoDownloadResult) line.Null("result");
    else line.Number("result", result);
    line.Text("outcome", outcomeKey)
        .Text("reason", Utf8(reason))
        .Text("reason_key", reasonKey)
        .Number("bytes_acknowledged", progress.bytesAcknowledged)
        .Number("resends", progress.resends)
        .Seconds("duration_s", seconds);
    AddIdentity(line, identity);
    return line.Line();
}

// True when `percent` lies in another tenth than the last one reported,
// which it then becomes.
bool EnteredNewTenth(int percent, int& lastTenth) {
    // `lastTenth` starts at -1, so the first report, even 0 percent, is told. After 30, a 37 is
    // still tenth 3 and stays silent, and 40 is told; a jump from 9 to 35 gives one object, with
    // 35.
    if (percent / 10 == lastTenth) return false;
    lastTenth = percent / 10;
    return true;
}

// How an end object begins (Event writes "event" first).
const char kEndLineStart[] = "{\"event\":\"end\",";

}  // namespace

void EmitJson(const std::string& line) { WriteUtf8Output(line); }

// Looks at the first character only and parses nothing, so other text that begins with a brace
// passes too.
bool IsJsonLine(const std::string& line) { return !line.empty() && line[0] == '{'; }

std::string JsonStartLine(const std::string& port, int speed, const std::string& image, const ImageDigest* digest) {
    CJsonLine line = Event("start", port);
    line.Number("speed", speed).Text("image", image);
    // A digest that is given is written as it stands, its size unchecked; null is how the caller
    // says that the image could not be read.
    if (digest != nullptr) line.Number("image_size", digest->size).Text("image_sha256", digest->sha256);
    else line.Null("image_size").Null("image_sha256");
    return line.Text("version", KEL_VERSION_TEXT).Line();
}

// The order decides: a stop outranks the reason the failed run noted itself, and that reason
// outranks the result code. The USB case must come before the last line, since its code is the USB
// library's and would be looked up there as a download result.
std::string ReasonKey(const RunOutcome& outcome, RunStopCause stop, bool usbRun) {
    if (outcome.status == kExitSuccess) return "success";
    if (outcome.status == kExitDownloadFailed && stop == RunStopCause::kUser) return "interrupted";
    if (outcome.status == kExitDownloadFailed && stop == RunStopCause::kTimeLimit) return "time_limit";
    if (outcome.reasonKey != nullptr) return outcome.reasonKey;
    if (usbRun) return "usb_failed";
    return DownloadResultKey(outcome.result);
}

std::string JsonEndLine(const std::string& port, const RunOutcome& outcome, RunStopCause stop, bool usbRun,
                        double seconds, const RunIdentity& identity) {
    // Filled by position: acknowledged bytes, image size, resends.
    const UnitProgressEvent progress{outcome.bytesAcknowledged, outcome.imageSize, outcome.resends};
    RunIdentity told = identity;
    // The check mode comes from the outcome, replacing whatever the caller's identity held;
    // JsonUnitLostLine has no outcome and keeps the identity's.
    told.checkMode = outcome.checkMode;
    return EndLine(port, &outcome.status, outcome.result, OutcomeKey(outcome, stop), outcome.reason,
                   ReasonKey(outcome, stop, usbRun), progress, seconds, told);
}

std::string JsonUnitLostLine(const std::string& port, const int* exitStatus, const std::string& reason,
                             const UnitProgressEvent& progress, double seconds, const RunIdentity& identity) {
    return EndLine(port, exitStatus, kNoDownloadResult, exitStatus ? "failure" : "not_started", reason,
                   exitStatus ? "unit_ended_without_end" : "unit_not_started", progress, seconds, identity);
}

std::string JsonStationRefusedLine(const std::string& station, const std::string& reason, const std::string& reasonKey) {
    CJsonLine line;
    return line.Text("event", "station_refused")
        .Text("station", station)
        .Text("reason", Utf8(reason))
        .Text("reason_key", reasonKey)
        .Text("version", KEL_VERSION_TEXT)
        .Line();
}

// A line shorter than the prefix, an empty one included, compares unequal and gives false.
bool IsJsonEndLine(const std::string& line) { return line.compare(0, strlen(kEndLineStart), kEndLineStart) == 0; }

void CJsonChannel::OnTransferEvent(const TransferEvent& event) {
    if (m_bEmit) {
        // The collector must have counted this event before it gets here, or Progress would work
        // with the total before this block.
        if (event.kind == TransferEventKind::kBlockReply && event.detail == kXmodemAck) Progress();
        Note(event);
    }
    m_next.OnTransferEvent(event);
}

// At each tenth of the image the device has taken: at most eleven lines.
void CJsonChannel::Progress() {
    const long long size = m_facts.ImageSize();
    const long long done = m_facts.BytesAcknowledged();
    // An image size that is unknown or zero gives no progress, and the division below needs it to
    // be positive.
    if (size <= 0) return;
    // Multiplied in 64 bits before dividing, so the share is not lost to rounding: 128 of 1000
    // bytes gives 12, which is tenth 1.
    const int percent = static_cast<int>(done * 100 / size);
    if (!EnteredNewTenth(percent, m_lastTenth)) return;
    EmitJson(Event("progress", m_port)
                 .Number("percent", percent)
                 .Number("bytes_acknowledged", done)
                 .Number("image_size", size)
                 .Line());
}

void CJsonPercent::Report(int percent) {
    if (!EnteredNewTenth(percent, m_lastTenth)) return;
    EmitJson(Event("progress", m_port)
                 .Number("percent", percent)
                 .Null("bytes_acknowledged")
                 .Null("image_size")
                 .Line());
}

// A wait for the start byte that came to nothing, a block or an EOT sent
// again: each costs the run seconds, and a test executive may count them.
void CJsonChannel::Note(const TransferEvent& event) {
    switch (event.kind) {
        case TransferEventKind::kStartByte:
            // Either of these bytes is a valid start of the transfer, so only another value is
            // noted as a wait.
            if (event.value == kXmodemCrcStart || event.value == kXmodemNak) return;
            EmitJson(Event("note", m_port)
                         .Text("note", "start_byte_wait")
                         .Number("try", event.detail)
                         .Text("reply", LogReplyName(event.value))
                         .Line());
            return;
        case TransferEventKind::kBlockReply:
        case TransferEventKind::kEotReply:
            // Kept for the resend that may follow: if block 5 is answered with a NAK, its next
            // kBlockSent has detail 2, and the note names that NAK as the last reply.
            m_lastReply = event.detail;
            return;
        case TransferEventKind::kBlockSent:
            // For a block the send count is in `detail` and the block number in `value`; for an
            // EOT the count is in `value`. A first send, count 1, is no note.
            if (event.detail > 1)
                EmitJson(Event("note", m_port)
                             .Text("note", "block_resend")
                             .Number("block", event.value)
                             .Number("send", event.detail)
                             .Text("last_reply", LogReplyName(m_lastReply))
                             .Line());
            return;
        case TransferEventKind::kEotSent:
            if (event.value > 1)
                EmitJson(Event("note", m_port)
                             .Text("note", "eot_resend")
                             .Number("send", event.value)
                             .Text("last_reply", LogReplyName(m_lastReply))
                             .Line());
            return;
        default:
            return;
    }
}
