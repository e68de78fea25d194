// The unit's side of a station run (`kelcli --unit-events`): an observer of
// the transfer, after the run's facts collector, that passes every event on
// to kelcli's record of the run in its log, counts the blocks sent again,
// and, when the station asked for them, writes a progress line on each
// acknowledged block and the block check once it is agreed.
#pragma once

#include <atomic>

#include "download/failure_reasons.h"
#include "transfer/transfer_events.h"

class CUnitChannel : public ITransferObserver {
public:
    // `next` gets every event after this; `facts` is the run's collector,
    // which has seen each event before this does. `emit`: write the lines.
    CUnitChannel(ITransferObserver& next, const CSerialFactsCollector& facts, bool emit)
        : m_next(next), m_facts(facts), m_bEmit(emit) {}

    void OnTransferEvent(const TransferEvent& event) override;

    // Sends of a block beyond its first, so far; any thread.
    int Resends() const { return m_nResends; }

private:
    ITransferObserver& m_next;
    const CSerialFactsCollector& m_facts;
    const bool m_bEmit;
    std::atomic<int> m_nResends{0};
};
