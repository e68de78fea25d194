#include "download/failure_reasons.h"

#include <cstdarg>
#include <cstdio>

#include "transfer/serial_download.h"
#include "transfer/xmodem_sender.h"

namespace {

const unsigned char kAck = 0x06;

CString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
CString Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return CString(text);
}

}  // namespace

void CSerialFactsCollector::Begin(ITransferObserver* next) {
    m_pNext = next;
    m_facts = SerialRunFacts();
    m_bytesAcknowledged = 0;
    m_imageSize = -1;
    m_transferStartTick = 0;
}

void CSerialFactsCollector::OnTransferEvent(const TransferEvent& event) {
    Record(event);
    if (m_pNext) m_pNext->OnTransferEvent(event);
}

void CSerialFactsCollector::Record(const TransferEvent& event) {
    switch (event.kind) {
        case TransferEventKind::kImageStaged:
            m_facts.imageSize = event.value;
            m_imageSize = event.value;
            break;
        case TransferEventKind::kTransferMode:
            // 0 is "not begun": a tick count of 0 is taken one tick later.
            m_transferStartTick = GetTickCount() | 1;
            break;
        case TransferEventKind::kStartByte:
            m_facts.startTries = event.detail;
            if (event.value >= 0) m_facts.lastStartReply = event.value;
            break;
        case TransferEventKind::kBlockSent:
            m_facts.lastBlock = event.value;
            m_facts.lastBlockSends = event.detail;
            m_facts.lastBlockReply = -1;
            break;
        case TransferEventKind::kBlockReply:
            m_facts.lastBlockReply = event.detail;
            if (event.detail == kAck) {
                const long long end = static_cast<long long>(event.value) * kXmodemBlockDataSize;
                m_bytesAcknowledged = m_facts.imageSize >= 0 && end > m_facts.imageSize ? m_facts.imageSize : end;
            }
            break;
        case TransferEventKind::kEotSent:
            m_facts.eotSends = event.value;
            break;
        case TransferEventKind::kEotReply:
            m_facts.lastEotReply = event.detail;
            break;
        case TransferEventKind::kStagingFailed:
        case TransferEventKind::kTransferResult:
            m_facts.result = event.value;
            break;
        default:
            break;
    }
}

CString DescribeReply(int reply) {
    switch (reply) {
        case -1: return CString("없음");
        case 0x06: return CString("ACK");
        case 0x15: return CString("NAK");
        case 0x18: return CString("CAN");
        case 0x43: return CString("C");
        default: return Format("0x%02X", reply & 0xFF);
    }
}

CString DescribeSerialFailure(int result, const SerialRunFacts& facts) {
    switch (result) {
        case XMODEM_CANCELLED:
            if (facts.lastBlock > 0)
                return Format("장치가 블록 %d을(를) 받던 중에 전송을 취소했습니다 (CAN CAN).", facts.lastBlock);
            return CString("장치가 전송을 시작하기 전에 취소했습니다 (CAN CAN).");
        case XMODEM_NO_START:
            if (facts.lastStartReply >= 0)
                return Format("장치의 시작 신호(C 또는 NAK)가 10초 안에 오지 않았습니다 (받은 다른 바이트: %s).",
                              DescribeReply(facts.lastStartReply).GetString());
            return CString("장치의 시작 신호(C 또는 NAK)가 10초 안에 오지 않았습니다.");
        case XMODEM_BLOCK_NOT_ACKED:
            return Format("블록 %d을(를) %d번 보냈지만 장치가 받지 않았습니다 (마지막 응답: %s).",
                          facts.lastBlock, facts.lastBlockSends,
                          DescribeReply(facts.lastBlockReply).GetString());
        case XMODEM_EOT_NOT_ACKED:
            return Format("전송 끝(EOT)을 %d번 보냈지만 장치가 확인하지 않았습니다 (마지막 응답: %s).",
                          facts.eotSends, DescribeReply(facts.lastEotReply).GetString());
        case DOWNLOAD_OPEN_FAILED:
            return CString("파일을 열 수 없습니다 (폴더이거나 다른 프로그램이 쓰고 있습니다).");
        case DOWNLOAD_TOO_LARGE:
            return CString("파일이 2 GiB 이상이라 보낼 수 없습니다.");
        case DOWNLOAD_NO_MEMORY:
            return CString("파일을 담을 메모리가 부족합니다.");
        case DOWNLOAD_READ_FAILED:
            return CString("파일을 끝까지 읽을 수 없습니다.");
        case DOWNLOAD_EMPTY_FILE:
            return CString("파일이 비어 있습니다 (0 바이트): 보낼 이미지가 없습니다.");
        default:
            return Format("알 수 없는 실패입니다 (결과 %d).", result);
    }
}

CString DescribeUsbFailure(int result) {
    if (result == 3) return CString("USB 로더 라이브러리가 포트를 열 수 없다고 알렸습니다 (결과 3).");
    return Format("USB 로더 라이브러리가 실패를 알렸습니다 (결과 %d).", result);
}

CString DescribeNoUsbInstance() {
    return CString("USB 로더 라이브러리가 인스턴스를 만들지 못했습니다 (USBLOADER_Create).");
}

CString DescribePortNotOpened(const char* port, int error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return Format("포트 %s이(가) 이 컴퓨터에 없습니다 (시스템 오류 %d).", port, error);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return Format("포트 %s을(를) 다른 프로그램이 쓰고 있습니다 (시스템 오류 %d).", port, error);
        default:
            return Format("포트 %s을(를) 열거나 설정할 수 없습니다 (시스템 오류 %d).", port, error);
    }
}

CString DescribeFileNotFound(const char* path) {
    if (path == nullptr || path[0] == '\0') return CString("파일 경로가 비어 있습니다.");
    // The existence test resolves a relative text against the current
    // folder: the full path says where it really looked.
    char full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    const char* shown = length > 0 && length < sizeof full ? full : path;
    return Format("이 경로에 파일이 없습니다: %s", shown);
}

CString WithReason(const char* firstLine, const char* reason) {
    CString text(firstLine);
    if (reason != nullptr && reason[0] != '\0') {
        text += "\n";
        text += reason;
    }
    return text;
}
