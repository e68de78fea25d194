// The control bytes of XMODEM on the wire, for the sender and for everyone
// who reads what went over the line (the failure reasons, kelcli's log, its
// --json notes, a station's unit).
#pragma once

inline constexpr unsigned char kXmodemSoh = 0x01;       // a 128-byte block (never sent here)
inline constexpr unsigned char kXmodemStx = 0x02;       // a 1024-byte block
inline constexpr unsigned char kXmodemEot = 0x04;       // the end of the transfer
inline constexpr unsigned char kXmodemAck = 0x06;       // the receiver took it
inline constexpr unsigned char kXmodemNak = 0x15;       // send again; also the start of a checksum transfer
inline constexpr unsigned char kXmodemCan = 0x18;       // cancel (two or three in a row)
inline constexpr unsigned char kXmodemCrcStart = 'C';   // the start of a CRC-16 transfer
inline constexpr unsigned char kXmodemFill = 0x1A;      // fills the last block
