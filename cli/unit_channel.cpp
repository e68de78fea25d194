#include "cli/unit_channel.h"

#include "cli/console_text.h"
#include "cli/unit_events.h"

namespace {
const int kAck = 0x06;
}

void CUnitChannel::OnTransferEvent(const TransferEvent& event) {
    m_record.OnTransferEvent(event);
    if (event.kind == TransferEventKind::kBlockSent && event.detail > 1) ++m_nResends;
    if (!m_bEmit || event.kind != TransferEventKind::kBlockReply || event.detail != kAck) return;
    UnitProgressEvent progress;
    progress.bytesAcknowledged = m_record.BytesAcknowledged();
    progress.imageSize = m_record.ImageSize();
    progress.resends = m_nResends;
    WriteConsoleText(ConsoleStream::kOut, FormatUnitProgressLine(progress));  // result ignored: a station gone hears nothing
}
