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
    // As soon as it is agreed: a unit that dies later is still recorded in
    // the mode it ran in. Result ignored, as above.
    if (m_bEmit && event.kind == TransferEventKind::kTransferMode)
        WriteConsoleText(ConsoleStream::kOut, FormatUnitCheckModeLine(event.value == 1 ? "crc" : "checksum"));
    m_next.OnTransferEvent(event);
}
