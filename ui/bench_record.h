// The bench record: every run of the dialog appends one line to a record in
// the production station's format (the same columns, byte-order mark,
// locking and whole lines; cli/station/record_csv.h), by default
// %LOCALAPPDATA%\kel\record.csv. The line names the file with its size and
// SHA-256, the port, speed, outcome, reason, times and the computer. A
// record that cannot be written never stops a run: the caller is told why,
// and the outcome box says it on its last line.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "cli/station/record_csv.h"
#include "framework/afx_string.h"
#include "transfer/transfer_events.h"

class CBenchRecord : public ITransferObserver {
public:
    CBenchRecord() = default;
    CBenchRecord(const CBenchRecord&) = delete;
    CBenchRecord& operator=(const CBenchRecord&) = delete;

    // User-interface thread, before the worker starts: what the run is.
    // `file` is the full long name; a USB run's file is digested here (the
    // library reads it itself), a serial run's bytes as they are staged.
    void Begin(const std::wstring& file, const CString& port, int speed, bool usb);

    // The serial transfer's events (worker thread): resends are counted.
    void OnTransferEvent(const TransferEvent& event) override;

    // Writes the run's line, once: the first call writes, any later one
    // does nothing and answers "". Worker thread while the outcome box is
    // being made, or the user-interface thread after the worker has ended.
    // `reason`: CP949, empty for a pass. Answers "" when the line is in, or
    // (CP949) why the record could not be written, for the outcome box.
    // `bytesAcknowledged` -1: the image's size (a USB pass).
    std::string Write(RecordOutcome outcome, bool hasResult, int result, const char* reason,
                      long long bytesAcknowledged);
    bool Written() const { return m_bWritten; }

    // The record's path (UTF-16): %LOCALAPPDATA%\kel\record.csv; empty when
    // the system names no such folder.
    static std::wstring DefaultPath();

private:
    static bool NoteStagedImage(unsigned char* image, int size);
    std::string Append(const RecordEntry& entry);

    RecordEntry m_entry;  // the facts known at the start
    unsigned long long m_startMs = 0;
    std::atomic<int> m_nResends{0};
    std::atomic<bool> m_bWritten{false};
    // The staged image's size and digest, from the worker thread.
    std::mutex m_stagedLock;
    long long m_stagedSize = -1;
    std::string m_stagedSha256;
};
