// What a run is doing, in the user's words: the texts that the progress
// dialog's status line and kelcli's progress line show as a run goes on,
// worded from the transfer's events (a serial run) or from the USB library's
// percentage. One source for both front ends (through IDownloadHost::ShowStep).
#pragma once

#include <string>

#include "transfer/transfer_events.h"

class CRunStatusWords {
public:
    // Starts afresh, for a new run.
    void Begin();
    // The text to show once `event` has happened; empty when the event
    // changes nothing the user needs to see.
    std::string After(const TransferEvent& event);

private:
    int m_blocks = 0;      // of the staged image
    int m_lastReply = -1;  // to the block or EOT last sent, or -1 for none
};

// A USB run's status: the share the library says it has done.
std::string UsbStatusText(int percent);
