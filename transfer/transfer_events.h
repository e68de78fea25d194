// What a serial download tells an observer as it goes, step by step: both
// front ends word a failure's reason from it (download/failure_reasons.h),
// show its percentage and what it is doing (download/serial_run.h), and
// kelcli also writes it to its run log. Without an observer nothing is
// reported.
//
// The observer is set on the thread that starts the run before the worker
// thread exists, and cleared after that thread has ended; it is called on the
// worker thread.
#pragma once

enum class TransferEventKind {
    kImageStaged,     // value: image size in bytes
    kStagingFailed,   // value: the download's result code
    kFrameSent,       // value: bytes of the download-mode frame
    kSpeedSwitched,   // value: speed opened for the transfer; detail: 0, or -1 when it failed
    kStartByte,       // value: byte received (0..255) or -1 for none; detail: try, from 1
    kTransferMode,    // value: 1 CRC-16, 0 8-bit checksum
    kBlockSent,       // after a block went out; value: block index, from 1 (not wrapped); detail: send, from 1
    kBlockReply,      // value: block index; detail: reply byte, or -1 for none
    kEotSent,         // after an EOT went out; value: send, from 1
    kEotReply,        // value: send; detail: reply byte, or -1 for none
    kCancelSent,      // value: CAN bytes sent as the sender gives up
    kDrained,         // the input has been drained
    kReopened,        // value: speed; detail: 0, or -1 when it failed
    kTransferResult,  // value: the sender's result code
    kClosingBytes,    // after the run: value: speed; detail: CAN bytes sent
    kLineLost,        // the port's connection went; value: the system's error; detail: where (below)
    kImagePercent,    // as each block is taken from the image, and once more at its end: value 0..100
};

// Where the port's connection went (detail of kLineLost): a block index from
// 1 while that block was being sent or answered, or one of these.
inline constexpr int kLineLostBeforeBlocks = 0;  // the frame, the switch to 115200, the start byte
inline constexpr int kLineLostAtEnd = -1;        // the EOT

struct TransferEvent {
    TransferEventKind kind;
    int value;
    int detail;
};

class ITransferObserver {
public:
    virtual ~ITransferObserver() = default;
    virtual void OnTransferEvent(const TransferEvent& event) = 0;
};

// Null: no observer (kel).
void SetTransferObserver(ITransferObserver* observer);
void NotifyTransferEvent(TransferEventKind kind, int value = 0, int detail = 0);
