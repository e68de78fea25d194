// The XMODEM-1K sender: sends the staged image to the device at 115200 bit/s
// in 1024-byte blocks, with CRC-16 or an 8-bit checksum as the receiver asks.
#pragma once

#include "transfer/xmodem_bytes.h"

// The record of the run's worker (download/progress_thread_data.h).
struct ProgressThreadData;

// Staged image. The serial download sets these before each transfer; during
// the transfer only ReadImageBlock reads or moves them.
extern unsigned char* g_pImage;          // the whole file in memory
extern int g_nImageSize;                 // bytes in g_pImage
extern int g_nImagePos;                  // bytes handed out so far, 0..g_nImageSize
extern ProgressThreadData* g_pProgress;  // the run being reported (kImagePercent); null: none

// What the closing steps of a run and the readers of the transfer share with
// the sender: how many cancel bytes make a cancel, the speed of the transfer,
// the data bytes of a block.
inline constexpr int kXmodemCancelCount = 3;
inline constexpr int kXmodemTransferSpeed = 115200;
inline constexpr int kXmodemBlockDataSize = 1024;
// How many times the sender waits for the receiver's start byte.
inline constexpr int kXmodemStartTries = 5;

// Results of XmodemSendImage.
enum XmodemResult {
    XMODEM_OK = 0,               // every block and the EOT were acknowledged
    XMODEM_CANCELLED = -1,       // the receiver cancelled with two CAN bytes
    XMODEM_NO_START = -2,        // no "C" or NAK came in five tries
    XMODEM_CHECKSUM_REFUSED = -3,  // the receiver asked for the 8-bit checksum, and only CRC-16 is allowed
    XMODEM_BLOCK_NOT_ACKED = -4, // a block was not acknowledged in ten sends
    XMODEM_EOT_NOT_ACKED = -5,   // the EOT was not acknowledged in ten sends
};

// Copies up to `count` of the next image bytes to `destination`, advances
// g_nImagePos and reports the percentage handed out so far (also on the call
// that finds the image exhausted). Returns the bytes copied; 0 at the end.
int ReadImageBlock(unsigned char* destination, int count);

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
unsigned short Crc16Xmodem(const unsigned char* data, int count);
// The CRC of one XMODEM-1K data block: exactly 1024 bytes.
unsigned short Crc16Block(const unsigned char* block);

// Sends the staged image (g_nImagePos must be 0). Switches the port to
// 115200 first; before every return it drains the input and reopens the
// port at the user's speed. Returns one of XmodemResult. The receive queue
// is cleared before every block send and before the first EOT, and a packet
// is left behind only once every send of it has had its answer or a whole
// reply time of silence, so no answer to one packet is read as the next's.
// A NAK that arrives before a send's last byte can have left the wire (10
// bits a byte at 115200: 89 ms for a CRC packet, less 5 ms) is not taken for
// its answer: it is a NAK of the receiver's own timer that crossed the packet
// on the line (unless the receiver has answered an ACK that soon: a device
// not paced by the line). In the wait for answers owed to earlier copies
// only an ACK or a cancel counts.
// In CRC mode, once block 1 is acknowledged, a "C" answers a send as a NAK does.
// When the port's connection goes (PortLineLost), the sender stops there
// with the code of the step it was in (-2 before the blocks, -4 in them, -5
// at the EOT), after telling kLineLost: nothing more is sent or awaited.
int XmodemSendImage();

// Whether a receiver that asks for the 8-bit checksum (a NAK as its start
// byte) is refused: the transfer then ends with XMODEM_CHECKSUM_REFUSED
// before any block is sent, cancelling with CAN bytes. Off unless asked for;
// set before the sending thread starts.
void RequireCrcMode(bool required);

// True when the last XmodemSendImage ended under the link's abort: it left
// the transfer speed without telling the receiver, which may still listen
// at 115200. Read once the sending thread has ended.
bool XmodemCutAtTransferSpeed();
void ForgetXmodemCut();
