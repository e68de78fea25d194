/*
 * Gathers what a serial transfer reports while it runs and afterwards turns a result code and
 * those facts into the Korean sentence that says why a run failed. Transfer events enter through
 * the collector, which updates its facts and then hands the event on. Once the run is over, the
 * table of results supplies either a fixed sentence or a function that words one from the facts.
 * The same table answers the key lookups, while USB, port and file failures are worded directly
 * from their arguments. The collector must be begun anew for each run, or facts of the last one
 * would colour the next reason.
 */
#include "download/failure_reasons.h"

#include <cstdarg>
#include <cstdio>

#include "download/download_results.h"
#include "download/download_texts.h"
#include "download/formatted_text.h"
#include "download/reason_platform.h"
#include "transfer/serial_download.h"
#include "transfer/transfer_platform.h"
#include "transfer/xmodem_bytes.h"
#include "transfer/xmodem_sender.h"

namespace {

}  // namespace

void CSerialFactsCollector::Begin(ITransferObserver* next) {
    m_pNext = next;
    m_facts = SerialRunFacts();
    m_bytesAcknowledged = 0;
    m_imageSize = -1;
    m_transferStartTick = 0;
}

// Records first, so a further observer that reads this collector while handling the event already
// finds it counted.
void CSerialFactsCollector::OnTransferEvent(const TransferEvent& event) {
    Record(event);
    if (m_pNext) m_pNext->OnTransferEvent(event);
}

void CSerialFactsCollector::Record(const TransferEvent& event) {
    switch (event.kind) {
        case TransferEventKind::kImageStaged:
            m_facts.imageSize = event.value;
            // The size is kept twice: the copy in the facts is a plain int for the worker's side,
            // this atomic one may be read by other threads during the run.
            m_imageSize = event.value;
            break;
        case TransferEventKind::kTransferMode:
            m_facts.checkMode = event.value;
            // 0 is "not begun": a tick count of 0 is taken one tick later.
            m_transferStartTick = TransferTickMs() | 1;
            break;
        case TransferEventKind::kStartByte:
            m_facts.startTries = event.detail;
            // A negative value means that no byte came. The earlier byte is then kept, so a stray
            // 0x41 on try 2 is still named when the later tries stay silent.
            if (event.value >= 0) m_facts.lastStartReply = event.value;
            break;
        case TransferEventKind::kBlockSent:
            m_facts.lastBlock = event.value;
            m_facts.lastBlockSends = event.detail;
            // Each send clears the reply, resends included. A block refused with NAK and then sent
            // again without an answer is thus reported with no reply, not with the old NAK.
            m_facts.lastBlockReply = -1;
            break;
        case TransferEventKind::kBlockReply:
            m_facts.lastBlockReply = event.detail;
            if (event.detail == kXmodemAck) {
                // Block indices start at 1, so index times block size is the end of the
                // acknowledged data. It is widened before multiplying because the padded end of an
                // image just under 2 GiB can exceed an int.
                const long long end = static_cast<long long>(event.value) * kXmodemBlockDataSize;
                // The last block may be padded, so its end is cut to the image size: were blocks
                // 128 bytes, block 3 of a 300-byte image would end at 384 and count as 300. With
                // no size known (-1) the end is taken uncut.
                m_bytesAcknowledged = m_facts.imageSize >= 0 && end > m_facts.imageSize ? m_facts.imageSize : end;
            }
            break;
        case TransferEventKind::kEotSent:
            m_facts.eotSends = event.value;
            break;
        case TransferEventKind::kEotReply:
            m_facts.lastEotReply = event.detail;
            break;
        case TransferEventKind::kLineLost:
            // The result code is left alone here; DescribeSerialFailure tests this flag before it
            // looks at the code.
            m_facts.lineLost = true;
            m_facts.lineLostError = event.value;
            m_facts.lineLostWhere = event.detail;
            break;
        case TransferEventKind::kStagingFailed:
        case TransferEventKind::kTransferResult:
            m_facts.result = event.value;
            break;
        default:
            break;
    }
}

// Differs from the log's names just for -1, where nothing came; the other replies read the same in
// both languages.
std::string DescribeReply(int reply) { return reply == -1 ? std::string("없음") : LogReplyName(reply); }

std::string LogReplyName(int reply) {
    switch (reply) {
        case -1: return std::string("none");
        case kXmodemAck: return std::string("ACK");
        case kXmodemNak: return std::string("NAK");
        case kXmodemCan: return std::string("CAN");
        case kXmodemCrcStart: return std::string("C");
        // The mask keeps the text at two hex digits even for a negative value other than -1: -2
        // would read 0xFE.
        default: return FormattedText("0x%02X", reply & 0xFF);
    }
}

namespace {

// The device went away (unplugged, its cable pulled): where, and the
// system's error that said so.
std::string DescribeLineLost(const SerialRunFacts& facts) {
    char where[80];
    // The end marker is tested before the sign, so it can't be taken for a block index whatever
    // its value. What is left, zero or below, means that no block had gone out.
    if (facts.lineLostWhere == kLineLostAtEnd)
        snprintf(where, sizeof where, "전송 끝(EOT)을 보내던 중에");
    else if (facts.lineLostWhere > 0)
        snprintf(where, sizeof where, "블록 %d을(를) 보내던 중에", facts.lineLostWhere);
    else
        snprintf(where, sizeof where, "전송을 시작하기 전에");
    return FormattedText("%s 포트의 연결이 끊어졌습니다 (장치가 분리되었거나 케이블이 빠졌습니다, 시스템 오류 %d).",
                  where, facts.lineLostError);
}

// The sentences worded from what the device did.
std::string DescribeReceiverCancel(const SerialRunFacts& facts) {
    // Zero means that no block was sent, as indices start at 1; the cancel then came during the
    // wait for the start.
    if (facts.lastBlock > 0)
        return FormattedText("장치가 블록 %d을(를) 받던 중에 전송을 취소했습니다 (CAN CAN).", facts.lastBlock);
    return std::string("장치가 전송을 시작하기 전에 취소했습니다 (CAN CAN).");
}

std::string DescribeNoStart(const SerialRunFacts& facts) {
    if (facts.lastStartReply >= 0)
        return FormattedText("장치의 시작 신호(C 또는 NAK)가 10초 안에 오지 않았습니다 (받은 다른 바이트: %s).",
                      DescribeReply(facts.lastStartReply).c_str());
    return std::string("장치의 시작 신호(C 또는 NAK)가 10초 안에 오지 않았습니다.");
}

std::string DescribeBlockNotAcked(const SerialRunFacts& facts) {
    return FormattedText("블록 %d을(를) %d번 보냈지만 장치가 받지 않았습니다 (마지막 응답: %s).", facts.lastBlock,
                  facts.lastBlockSends, DescribeReply(facts.lastBlockReply).c_str());
}

std::string DescribeEotNotAcked(const SerialRunFacts& facts) {
    return FormattedText("전송 끝(EOT)을 %d번 보냈지만 장치가 확인하지 않았습니다 (마지막 응답: %s).", facts.eotSends,
                  DescribeReply(facts.lastEotReply).c_str());
}

// Every result of a serial download: its code, its key and its sentence.
struct ResultRow {
    DownloadResultWords words;
    // Each row has either a sentence or this function. With both null, DescribeSerialFailure would
    // build a string from a null pointer, so a new row needs one of them.
    std::string (*fromFacts)(const SerialRunFacts& facts);  // for a sentence that is null
};

// The search takes the first row that matches, so a code may appear just once. The order of the
// rows is otherwise free.
const ResultRow kResults[] = {
    {{XMODEM_OK, "success", kTextSuccess}, nullptr},
    {{XMODEM_CANCELLED, "receiver_cancelled", nullptr}, DescribeReceiverCancel},
    {{XMODEM_NO_START, "no_start_byte", nullptr}, DescribeNoStart},
    {{XMODEM_CHECKSUM_REFUSED, "checksum_refused",
      "장치가 8비트 체크섬 모드를 요청해 블록을 하나도 보내지 않았습니다: 이 실행은 CRC-16 모드만 씁니다 "
      "(--require-crc)."},
     nullptr},
    {{XMODEM_BLOCK_NOT_ACKED, "block_not_acknowledged", nullptr}, DescribeBlockNotAcked},
    {{XMODEM_EOT_NOT_ACKED, "eot_not_acknowledged", nullptr}, DescribeEotNotAcked},
    {{DOWNLOAD_OPEN_FAILED, "file_not_opened", "파일을 열 수 없습니다 (폴더이거나 다른 프로그램이 쓰고 있습니다)."},
     nullptr},
    {{DOWNLOAD_TOO_LARGE, "file_too_large", "파일이 2 GiB 이상이라 보낼 수 없습니다."}, nullptr},
    {{DOWNLOAD_NO_MEMORY, "no_memory", "파일을 담을 메모리가 부족합니다."}, nullptr},
    {{DOWNLOAD_READ_FAILED, "file_not_read", "파일을 끝까지 읽을 수 없습니다."}, nullptr},
    {{DOWNLOAD_EMPTY_FILE, "file_empty", "파일이 비어 있습니다 (0 바이트): 보낼 이미지가 없습니다."}, nullptr},
    {{DOWNLOAD_INTERRUPTED, "interrupted",
      "파일을 읽는 동안 다운로드가 중단되어 장치에는 아무것도 보내지 않았습니다."},
     nullptr},
    {{DOWNLOAD_IMAGE_REFUSED, "image_refused",
      "읽은 파일의 SHA-256이 보내야 할 이미지의 것과 달라 보내지 않았습니다."},
     nullptr},
};

const ResultRow* FindRow(int code) {
    for (const ResultRow& row : kResults)
        if (row.words.code == code) return &row;
    return nullptr;
}

}  // namespace

// The pointer leads into the constant table and stays valid for the whole run of the program; the
// caller must not free it. Its sentence may be null.
const DownloadResultWords* FindDownloadResult(int code) {
    const ResultRow* row = FindRow(code);
    return row != nullptr ? &row->words : nullptr;
}

const char* DownloadResultKey(int code) {
    const DownloadResultWords* words = FindDownloadResult(code);
    return words != nullptr ? words->key : "failure";
}

// A lost connection comes first because it explains the failure better than the code the transfer
// ended with. Success is treated like an unknown code, since this is asked about failures: result
// 0 with the line intact gives the unknown-failure text with 0 in it. The code comes from the
// argument, not from the result kept in the facts.
std::string DescribeSerialFailure(int result, const SerialRunFacts& facts) {
    if (facts.lineLost) return DescribeLineLost(facts);
    const ResultRow* row = FindRow(result);
    if (row == nullptr || result == XMODEM_OK) return FormattedText("알 수 없는 실패입니다 (결과 %d).", result);
    return row->fromFacts != nullptr ? row->fromFacts(facts) : std::string(row->words.sentence);
}

std::string DescribeUsbFailure(int result) {
    // 3 alone has its own wording; another value, say 5, falls through to the general sentence
    // with its number.
    if (result == 3) return std::string("USB 로더 라이브러리가 포트를 열 수 없다고 알렸습니다 (결과 3).");
    return FormattedText("USB 로더 라이브러리가 실패를 알렸습니다 (결과 %d).", result);
}

std::string DescribeNoUsbInstance() {
    return std::string("USB 로더 라이브러리가 인스턴스를 만들지 못했습니다 (USBLOADER_Create).");
}

// The platform sorts the error into a kind that picks the sentence, and the raw number is kept in
// each of them so that the exact cause can still be looked up. The port name is printed with %s
// and must not be null.
std::string DescribePortNotOpened(const char* port, int error) {
    switch (ClassifyPortError(error)) {
        case PortErrorKind::kNoSuchPort:
            return FormattedText("포트 %s이(가) 이 컴퓨터에 없습니다 (시스템 오류 %d).", port, error);
        case PortErrorKind::kInUse:
            return FormattedText("포트 %s을(를) 다른 프로그램이 쓰고 있습니다 (시스템 오류 %d).", port, error);
        case PortErrorKind::kNoPermission:
            return FormattedText("포트 %s을(를) 열 권한이 없습니다 (시스템 오류 %d).", port, error);
        default:
            return FormattedText("포트 %s을(를) 열거나 설정할 수 없습니다 (시스템 오류 %d).", port, error);
    }
}

std::string DescribeFileNotFound(const char* path) {
    // Null and empty are settled here, so FullPathOf gets a real text and the user isn't shown a
    // folder in place of a file.
    if (path == nullptr || path[0] == '\0') return std::string("파일 경로가 비어 있습니다.");
    // The existence test resolves a relative text against the current
    // folder: the full path says where it really looked.
    return DescribeFileNotFoundAt(FullPathOf(path));
}

std::string DescribeFileNotFoundAt(const std::string& fullPath) {
    return FormattedText("이 경로에 파일이 없습니다: %s", fullPath.c_str());
}

std::string WithReason(const char* firstLine, const char* reason) {
    std::string text(firstLine);
    // Without a reason the first line comes back unchanged, with no trailing line break. The first
    // line itself must not be null.
    if (reason != nullptr && reason[0] != '\0') {
        text += "\n";
        text += reason;
    }
    return text;
}
