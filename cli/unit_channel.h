// The unit's side of a station run (`kelcli --unit-events`): an observer of
// the transfer that passes every event on to kelcli's record of the run and
// counts the blocks sent again, and, when the station asked for them, writes
// a progress line on each acknowledged block.
#pragma once

#include <atomic>

#include "cli/run_record.h"
#include "transfer/transfer_events.h"

class CUnitChannel : public ITransferObserver {
public:
    // `record` gets every event first; `emit`: write the progress lines.
    CUnitChannel(CSerialRunRecord& record, bool emit) : m_record(record), m_bEmit(emit) {}

    void OnTransferEvent(const TransferEvent& event) override;

    // Sends of a block beyond its first, so far; any thread.
    int Resends() const { return m_nResends; }

private:
    CSerialRunRecord& m_record;
    const bool m_bEmit;
    std::atomic<int> m_nResends{0};
};
