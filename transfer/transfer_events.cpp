/*
 * Passes each transfer event synchronously to the single registered observer, if any.
 */
#include "transfer/transfer_events.h"

#include <atomic>

namespace {

std::atomic<ITransferObserver*> s_observer{nullptr};

}  // namespace

void SetTransferObserver(ITransferObserver* observer) { s_observer = observer; }

void NotifyTransferEvent(TransferEventKind kind, int value, int detail) {
    // Loaded once, so the pointer tested is the one called.
    ITransferObserver* observer = s_observer;
    if (observer) observer->OnTransferEvent(TransferEvent{kind, value, detail});
}
