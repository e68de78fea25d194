// What the transfer needs of the platform beside the serial link: a pause,
// the report of its progress to whoever runs it, and the image file read
// whole into memory. One implementation per platform, in transfer/win32/ and
// transfer/posix/; the transfer itself names no platform type.
#pragma once

#include <cstdint>

// The record of the runner (progress dialog, console host) that the worker
// reports into; each platform defines it.
struct ProgressThreadData;

void TransferPause(std::uint32_t ms);
// Milliseconds of a steady clock; wraps after 49 days, so only differences
// (unsigned) mean anything.
std::uint32_t TransferTickMs();

// Tells the runner that `percent` (0..100) of the image has been handed out.
// Nothing happens once the runner can take no report (its window is gone, or
// termination has been asked for).
void ReportTransferPercent(ProgressThreadData* progress, int percent);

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
