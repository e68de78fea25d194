// What kelcli keeps of a serial run as it goes: every step into the run log,
// the facts a failure reason is worded from, and the bytes the device has
// taken for the progress line. It observes the transfer on the worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "cli/run_log.h"
#include "transfer/transfer_events.h"

// The last things the transfer said before it ended.
struct SerialRunFacts {
    static constexpr int kNoResult = 1;  // no result came: the run did not reach the end
    int result = kNoResult;   // the download's result code
    int imageSize = -1;       // -1 until staged
    int startTries = 0;       // waits for the start byte so far
    int lastStartReply = -1;  // the last byte that came instead of a start byte, or -1
    int lastBlock = 0;        // index (from 1) of the block last sent
    int lastBlockSends = 0;   // how often that block went out
    int lastBlockReply = -1;  // its last reply, or -1 for none
    int eotSends = 0;
    int lastEotReply = -1;
};

class CSerialRunRecord : public ITransferObserver {
public:
    // `log` may be closed: then only the facts are kept.
    explicit CSerialRunRecord(CRunLog& log) : m_log(log) {}

    void OnTransferEvent(const TransferEvent& event) override;

    // Read once the worker has ended.
    const SerialRunFacts& Facts() const { return m_facts; }
    // Image bytes the device has acknowledged so far; any thread.
    long long BytesAcknowledged() const { return m_bytesAcknowledged; }
    // The image size once staged, else -1; any thread.
    long long ImageSize() const { return m_imageSize; }
    // TickCountMs when the receiver's start byte came (the transfer began),
    // or 0 before; any thread.
    std::uint32_t TransferStartTick() const { return m_transferStartTick; }

private:
    void Record(const TransferEvent& event);
    void Log(const TransferEvent& event);

    CRunLog& m_log;
    SerialRunFacts m_facts;
    std::atomic<long long> m_bytesAcknowledged{0};
    std::atomic<long long> m_imageSize{-1};
    std::atomic<std::uint32_t> m_transferStartTick{0};
};

// A reply byte in words for the log and the reasons: "ACK", "NAK", "C",
// "CAN", "없음" (none) or "0x41".
std::string DescribeReply(int reply);

// Why a serial run failed, in Korean, from its result code and the facts.
std::string DescribeSerialFailure(int result, const SerialRunFacts& facts);
// Why the port could not be opened, from the system's error code (each
// platform words its own codes: cli/win32/, cli/posix/).
std::string DescribePortNotOpened(const char* port, int error);
// Why a USB run failed, from the loader library's result.
std::string DescribeUsbFailure(int result);
