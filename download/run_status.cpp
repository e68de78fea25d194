#include "download/run_status.h"

#include <cstdio>

#include "download/failure_reasons.h"
#include "download/formatted_text.h"
#include "transfer/xmodem_sender.h"

namespace {

bool IsStartByte(int value) { return value == kXmodemCrcStart || value == kXmodemNak; }

// The wait for the receiver's start byte: its try, and what came instead
// on the try before.
std::string AwaitingStart(int tryNumber, int lastReply) {
    if (tryNumber <= 1) return FormattedText("장치의 시작 신호(C 또는 NAK)를 기다리는 중 (%d/%d번째)", 1, kXmodemStartTries);
    if (lastReply < 0)
        return FormattedText("장치의 시작 신호(C 또는 NAK)를 기다리는 중 (%d/%d번째, 응답 없음)", tryNumber, kXmodemStartTries);
    return FormattedText("장치의 시작 신호(C 또는 NAK)를 기다리는 중 (%d/%d번째, 받은 바이트: %s)", tryNumber,
                kXmodemStartTries, DescribeReply(lastReply).c_str());
}

}  // namespace

void CRunStatusWords::Begin() {
    m_blocks = 0;
    m_lastReply = -1;
}

std::string CRunStatusWords::After(const TransferEvent& event) {
    switch (event.kind) {
        case TransferEventKind::kImageStaged:
            m_blocks = (event.value + kXmodemBlockDataSize - 1) / kXmodemBlockDataSize;
            return std::string();
        case TransferEventKind::kSpeedSwitched:
            return event.detail == 0 ? AwaitingStart(1, -1) : std::string();
        case TransferEventKind::kStartByte:
            // A start byte: the first block's text follows at once. A CAN:
            // the sender looks for the second one of a cancel. The sender
            // gives up after its last try. Its failure says the rest.
            if (IsStartByte(event.value) || event.value == kXmodemCan || event.detail >= kXmodemStartTries)
                return std::string();
            return AwaitingStart(event.detail + 1, event.value);
        case TransferEventKind::kBlockSent:
            if (event.detail <= 1) {
                m_lastReply = -1;
                return FormattedText("블록 %d/%d 보내는 중", event.value, m_blocks);
            }
            return FormattedText("블록 %d/%d 다시 보내는 중 (%d번째, 마지막 응답: %s)", event.value, m_blocks, event.detail,
                        DescribeReply(m_lastReply).c_str());
        case TransferEventKind::kBlockReply:
            m_lastReply = event.detail;
            return std::string();
        case TransferEventKind::kEotSent:
            if (event.value <= 1) {
                m_lastReply = -1;
                return std::string("전송 끝(EOT)의 확인을 기다리는 중");
            }
            return FormattedText("전송 끝(EOT)을 다시 보내는 중 (%d번째, 마지막 응답: %s)", event.value,
                        DescribeReply(m_lastReply).c_str());
        case TransferEventKind::kEotReply:
            m_lastReply = event.detail;
            if (event.detail == kXmodemAck) return std::string("장치가 이미지를 모두 받았습니다");
            return std::string();
        default:
            return std::string();
    }
}

std::string UsbStatusText(int percent) { return FormattedText("USB 로더 라이브러리가 알린 진행: %d%%", percent); }
