// kelcli's record of a serial run in its log: every step of the transfer as
// it happened on the line. It observes the transfer on the worker thread,
// after the run's facts collector (download/failure_reasons.h).
#pragma once

#include "cli/log_lines.h"
#include "transfer/transfer_events.h"

class CSerialRunRecord : public ITransferObserver {
public:
    // `log` may be closed: then nothing is written.
    explicit CSerialRunRecord(ILogLines& log) : m_log(log) {}

    void OnTransferEvent(const TransferEvent& event) override;

private:
    bool HappenedOnTheLine(const TransferEvent& event) const;
    void Log(const TransferEvent& event);

    ILogLines& m_log;
    bool m_bCutNoted = false;  // the line telling that the stop cut the transfer is written
};
