#include "cli/run_record.h"

#include "download/failure_reasons.h"
#include "serial/port_link.h"
#include "transfer/xmodem_sender.h"

namespace {

const char* ModeName(int crc) { return crc ? "CRC-16" : "checksum"; }

const char* Outcome(int detail) { return detail == 0 ? "ok" : "FAILED"; }

}  // namespace

void CSerialRunRecord::OnTransferEvent(const TransferEvent& event) {
    if (HappenedOnTheLine(event)) {
        Log(event);
        return;
    }
    // Once the stop (Ctrl+C, the time limit) has cut the link, the sender
    // runs out its steps at once: its sends go nowhere and its waits end
    // with nothing read. None of that is the device's doing; one line says
    // so instead.
    if (!m_bCutNoted) {
        m_bCutNoted = true;
        m_log.Line("transfer cut short by the stop: nothing more goes out or is awaited on the line");
    }
}

// With the link's abort set (at the time of the event: the sender tells each
// step on its own thread, just after or just before it), a write not yet
// begun sends nothing, a wait ends at once with nothing, and the drain reads
// nothing. A byte that was really read, the port's reopening and the run's
// own steps are true whatever the abort.
bool CSerialRunRecord::HappenedOnTheLine(const TransferEvent& event) const {
    if (!PortAbortIsSet()) return true;
    switch (event.kind) {
        case TransferEventKind::kStartByte:
            return event.value >= 0;
        case TransferEventKind::kBlockReply:
        case TransferEventKind::kEotReply:
            return event.detail >= 0;
        case TransferEventKind::kBlockSent:  // told only for a write that went out
        case TransferEventKind::kEotSent:
            return true;
        case TransferEventKind::kCancelSent:
        case TransferEventKind::kDrained:
            return false;
        case TransferEventKind::kTransferResult:
            return event.value == XMODEM_OK;  // anything else is the abort's, not the device's
        default:
            return true;
    }
}

void CSerialRunRecord::Log(const TransferEvent& event) {
    switch (event.kind) {
        case TransferEventKind::kImageStaged:
            m_log.Line("image staged: %d bytes", event.value);
            break;
        case TransferEventKind::kStagingFailed:
            m_log.Line("image not staged: result %d; nothing sent", event.value);
            break;
        case TransferEventKind::kFrameSent:
            m_log.Line("download-mode frame sent: %d bytes", event.value);
            break;
        case TransferEventKind::kSpeedSwitched:
            m_log.Line("port reopened at %d for the transfer: %s", event.value, Outcome(event.detail));
            break;
        case TransferEventKind::kStartByte:
            m_log.Line("start byte, try %d: %s", event.detail, DescribeReply(event.value).c_str());
            break;
        case TransferEventKind::kTransferMode:
            m_log.Line("transfer mode: %s", ModeName(event.value));
            break;
        case TransferEventKind::kBlockSent:
            m_log.Line("block %d (number %d) send %d", event.value, event.value & 0xFF, event.detail);
            break;
        case TransferEventKind::kBlockReply:
            m_log.Line("block %d reply: %s", event.value, DescribeReply(event.detail).c_str());
            break;
        case TransferEventKind::kEotSent:
            m_log.Line("EOT send %d", event.value);
            break;
        case TransferEventKind::kEotReply:
            m_log.Line("EOT %d reply: %s", event.value, DescribeReply(event.detail).c_str());
            break;
        case TransferEventKind::kCancelSent:
            m_log.Line("sender gave up: %d CAN sent", event.value);
            break;
        case TransferEventKind::kDrained:
            m_log.Line("input drained");
            break;
        case TransferEventKind::kReopened:
            m_log.Line("port reopened at %d: %s", event.value, Outcome(event.detail));
            break;
        case TransferEventKind::kTransferResult:
            m_log.Line("transfer result: %d", event.value);
            break;
        case TransferEventKind::kClosingBytes:
            m_log.Line("closing: %d CAN sent at %d", event.detail, event.value);
            break;
        case TransferEventKind::kLineLost:
            m_log.Line("port connection lost: system error %d; nothing more goes out or is awaited", event.value);
            break;
        default:
            // A kind added later: its number, so the line is not lost.
            m_log.Line("transfer event %d: %d, %d", static_cast<int>(event.kind), event.value, event.detail);
            break;
    }
}
