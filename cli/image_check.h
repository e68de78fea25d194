// Which image a run may send: the bytes kelcli has read into memory are
// hashed before the frame goes out, so that what the device gets is known by
// its SHA-256 and not by its file name. `--expect-sha256 HEX` pins a released
// image (a run whose file has another digest sends nothing); a station's unit
// gets the digest the station started with the same way, so a file replaced
// during a shift is never sent under the old digest.
#pragma once

#include <string>

#include "cli/image_digest.h"

// `text` as 64 hex digits (either case), lower-cased into `sha256`; false
// for anything else.
bool ParseSha256Hex(const std::string& text, std::string& sha256);

// Why `digest` is not the expected one (both digests named), or empty when it
// is or nothing is expected. `forStation`: the expected digest is the one
// the station started with, and the words say that the image has changed
// since then.
std::string ImageMismatch(const std::string& expectedSha256, const ImageDigest& digest, bool forStation);

// For the run about to start: the staged bytes are hashed before the frame;
// for a station's unit (`forStation`) their size and digest go to the
// station as a unit event; with an expected digest, other bytes are refused
// (the download ends with DOWNLOAD_IMAGE_REFUSED and nothing is sent). Call
// before the worker starts.
void ArmStagedImageCheck(const std::string& expectedSha256, bool forStation);
// After the run: why the staged bytes were refused, or empty.
std::string StagedImageRefusal();

// The download's result code that refuses an image of `size` bytes before
// any port is opened: DOWNLOAD_EMPTY_FILE for 0 bytes, DOWNLOAD_TOO_LARGE for
// 2 GiB or more (beyond the sender's 32-bit size); 0 for any other size,
// also for one that cannot be told (-1: the run's own file check says why).
int ImageSizeRefusal(long long size);
