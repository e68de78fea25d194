// What the transfer needs of the platform beside the serial link: a pause,
// a steady clock, and the image file read whole into memory. One implementation per platform, in transfer/win32/ and
// transfer/posix/; the transfer itself names no platform type.
#pragma once

#include <cstdint>

void TransferPause(std::uint32_t ms);
// Milliseconds of the platform's steady clock from an arbitrary start; never
// goes back. The one steady clock of kel and kelcli (the transfer's waits,
// the progress line, the run log's durations, the station's pace).
unsigned long long SteadyMilliseconds();
// The same clock in 32 bits: wraps after 49 days, so only differences
// (unsigned) mean anything.
inline std::uint32_t TransferTickMs() { return static_cast<std::uint32_t>(SteadyMilliseconds()); }

// The image file. It is held open from OpenImageFile until CloseImageFile,
// with others kept from writing it where the system allows that.
// True when open; false for a path that cannot be opened (a folder, locked).
bool OpenImageFile(const char* path);
// Its length in bytes, or -1 when it cannot be told.
long long ImageFileLength();
// Reads `size` bytes from its start into `buffer`; true when all of them came.
bool ReadImageFile(unsigned char* buffer, int size);
void CloseImageFile();  // idempotent

// A buffer for the whole image; null when there is no memory for it.
unsigned char* AllocateImageBuffer(int size);
void FreeImageBuffer(unsigned char* buffer);  // null does nothing
