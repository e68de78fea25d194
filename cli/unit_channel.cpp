#include "cli/unit_channel.h"

#include "cli/console_text.h"
#include "cli/unit_events.h"
#include "transfer/xmodem_bytes.h"

void CUnitChannel::OnTransferEvent(const TransferEvent& event) {
    if (event.kind == TransferEventKind::kBlockSent && event.detail > 1) ++m_nResends;
    if (m_bEmit && event.kind == TransferEventKind::kBlockReply && event.detail == kXmodemAck) {
        UnitProgressEvent progress;
        progress.bytesAcknowledged = m_facts.BytesAcknowledged();
        progress.imageSize = m_facts.ImageSize();
        progress.resends = m_nResends;
        WriteConsoleText(ConsoleStream::kOut, FormatUnitProgressLine(progress));
    }
    m_next.OnTransferEvent(event);
}
