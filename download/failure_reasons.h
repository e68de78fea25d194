// Why a run failed, in words: the one source of the sentences that kel puts
// under its first line in a message box and kelcli prints under its outcome
// line. A serial failure is worded from the facts the run's transfer
// observer collects as it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "download/download_results.h"
#include "transfer/transfer_events.h"

// The last things the transfer said before it ended.
struct SerialRunFacts {
    int result = kNoDownloadResult;  // the download's result code; none until the run reaches its end
    int imageSize = -1;       // -1 until staged
    int startTries = 0;       // waits for the start byte so far
    int lastStartReply = -1;  // the last byte that came instead of a start byte, or -1
    int lastBlock = 0;        // index (from 1) of the block last sent
    int lastBlockSends = 0;   // how often that block went out
    int lastBlockReply = -1;  // its last reply, or -1 for none
    int eotSends = 0;
    int lastEotReply = -1;
    bool lineLost = false;    // the port's connection went during the transfer
    int lineLostError = 0;    // the system's error that said so
    int lineLostWhere = 0;    // a block index, kLineLostBeforeBlocks or kLineLostAtEnd
    int checkMode = -1;       // the block check agreed: 1 CRC-16, 0 8-bit checksum, -1 none yet
};

// The transfer observer of a serial run: keeps the facts and the bytes the
// device has taken, and passes every event on to a further observer (kelcli's
// log), if any. Called on the worker thread.
class CSerialFactsCollector : public ITransferObserver {
public:
    // Starts afresh for a run whose events also go to `next` (may be null).
    // Call before the worker thread starts.
    void Begin(ITransferObserver* next);

    void OnTransferEvent(const TransferEvent& event) override;

    // Read on the worker thread, or by any thread once the worker has ended.
    const SerialRunFacts& Facts() const { return m_facts; }
    // Image bytes the device has acknowledged so far; any thread.
    long long BytesAcknowledged() const { return m_bytesAcknowledged; }
    // The image size once staged, else -1; any thread.
    long long ImageSize() const { return m_imageSize; }
    // TransferTickMs when the receiver's start byte came (the transfer
    // began), or 0 before; any thread.
    std::uint32_t TransferStartTick() const { return m_transferStartTick; }

private:
    void Record(const TransferEvent& event);

    ITransferObserver* m_pNext = nullptr;
    SerialRunFacts m_facts;
    std::atomic<long long> m_bytesAcknowledged{0};
    std::atomic<long long> m_imageSize{-1};
    std::atomic<std::uint32_t> m_transferStartTick{0};
};

// A reply byte in words for the log and the reasons: "ACK", "NAK", "C",
// "CAN", "없음" (none) or "0x41".
std::string DescribeReply(int reply);
// The same in the run log's language, English: "none" where no reply came.
std::string LogReplyName(int reply);

// Why a serial run failed, from its result code (the sentence of the table
// in download_results.h) and the facts. A run whose
// port's connection went is said as such, whatever its result code.
std::string DescribeSerialFailure(int result, const SerialRunFacts& facts);
// Why a USB run failed, from the loader library's result.
std::string DescribeUsbFailure(int result);
// Why a USB run could not begin: the library made no instance.
std::string DescribeNoUsbInstance();
// Why the port could not be opened, from the system's error code (each
// platform sorts its own codes: download/reason_platform.h).
std::string DescribePortNotOpened(const char* port, int error);
// Which file was looked for and not found: the full path the text names
// (relative to the current folder), or that the text is empty.
std::string DescribeFileNotFound(const char* path);
// The same for a full path already made (a front end that makes its own).
std::string DescribeFileNotFoundAt(const std::string& fullPath);

// A message box's text: the first line as the system has always shown it,
// then why on the next line (nothing more when there is no reason).
std::string WithReason(const char* firstLine, const char* reason);
