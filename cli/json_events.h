// kelcli's events for a test executive (--json): one JSON object a line on
// standard output, each naming its port: the run's start, its progress (at
// most every tenth), each retry or wait worth a note, and its end. A
// station's units write the same objects, which the station passes on.
#pragma once

#include <string>
#include <utility>

#include "cli/image_digest.h"
#include "cli/run_stop_cause.h"
#include "cli/unit_events.h"
#include "download/failure_reasons.h"
#include "transfer/transfer_events.h"

struct RunOutcome;

// Who, what for, where and which run, beside how it ended: the same facts
// in a unit's end object as in its line of the record (empty texts null).
struct RunIdentity {
    std::string checkMode;  // the block check the device asked for: "crc", "checksum"; empty: none agreed
    std::string runId;
    std::string serial;
    std::string operatorName;
    std::string lot;
    std::string slot;
    std::string station;
    std::string imageFileSha256;  // the image file's digest when the run (or its station) began
    std::string bootLine;         // the line that matched --expect-boot
    std::string startedAt;        // ISO 8601 with the UTC offset
    std::string endedAt;
    ImageDigest sent;             // the bytes the device was sent (its own copy); size -1: none
};

// The run's start: the port, the speed, the image as given, and its size,
// SHA-256 (null when it cannot be read) and kelcli's version.
std::string JsonStartLine(const std::string& port, int speed, const std::string& image, const ImageDigest* digest);

// The run's end, with the block check it ran in ("check_mode": "crc",
// "checksum", or null before one was agreed). `usbRun`: the result code is
// the USB library's.
std::string JsonEndLine(const std::string& port, const RunOutcome& outcome, RunStopCause stop, bool usbRun,
                        double seconds, const RunIdentity& identity);

// The stable English key of why a run ended as it did ("success",
// "no_start_byte", "interrupted", ...).
std::string ReasonKey(const RunOutcome& outcome, RunStopCause stop, bool usbRun);

// The end of a station's unit that wrote none: its kelcli could not be
// started (`exitStatus` null: outcome "not_started") or ended without its
// end object (died, or was ended from outside: outcome "failure"). Written
// by the station, so that every unit it began has one end; `checkMode` as
// the unit told it, if it did.
std::string JsonUnitLostLine(const std::string& port, const int* exitStatus, const std::string& reason,
                             const UnitProgressEvent& progress, double seconds, const RunIdentity& identity);

// A station that cannot start: why, in words and by key, and its name.
std::string JsonStationRefusedLine(const std::string& station, const std::string& reason, const std::string& reasonKey);

// True for a line a unit wrote with EmitJson (one object), and for one that
// is the run's end object.
bool IsJsonLine(const std::string& line);
bool IsJsonEndLine(const std::string& line);

// Writes a JSON line on the real standard output; result ignored by callers:
// a reader that has gone hears nothing anyway.
void EmitJson(const std::string& line);

// An observer of a serial run's transfer, after the facts collector: writes
// the progress at each tenth of the image acknowledged and a note for each
// wait for the start byte, each block or EOT sent again, then passes the
// event on. Called on the worker thread.
class CJsonChannel : public ITransferObserver {
public:
    CJsonChannel(ITransferObserver& next, const CSerialFactsCollector& facts, std::string port, bool emit)
        : m_next(next), m_facts(facts), m_port(std::move(port)), m_bEmit(emit) {}

    void OnTransferEvent(const TransferEvent& event) override;

private:
    void Progress();
    void Note(const TransferEvent& event);

    ITransferObserver& m_next;
    const CSerialFactsCollector& m_facts;
    const std::string m_port;
    const bool m_bEmit;
    int m_lastTenth = -1;
    int m_lastReply = -1;  // the reply to the last block or EOT sent
};

// The progress of a run that knows only its percentage (USB: the library
// tells its share done, not bytes): a progress object at each tenth, with
// `bytes_acknowledged` and `image_size` null. Called by one thread at a time.
class CJsonPercent {
public:
    explicit CJsonPercent(std::string port) : m_port(std::move(port)) {}
    void Report(int percent);

private:
    const std::string m_port;
    int m_lastTenth = -1;
};
