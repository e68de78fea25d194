// Which image a run may send: the bytes kelcli has read into memory are
// hashed before the frame goes out, so that what the device gets is known by
// its SHA-256 and not by its file name. `--expect-sha256 HEX` pins a released
// image (a run whose file has another digest sends nothing); a station's unit
// gets the digest the station started with the same way, so a file replaced
// during a shift is never sent under the old digest. A run with a serial
// number and its field (--serial-at) writes the number into its copy of the
// bytes once they have passed, and the digest told is then that copy's: the
// bytes the device gets.
#pragma once

#include <string>

#include "cli/image_digest.h"
#include "cli/serial_field.h"

// `text` as 64 hex digits (either case), lower-cased into `sha256`; false
// for anything else.
bool ParseSha256Hex(const std::string& text, std::string& sha256);

// Why `digest` is not the expected one (both digests named), or empty when it
// is or nothing is expected. `forStation`: the expected digest is the one
// the station started with, and the words say that the image has changed
// since then.
std::string ImageMismatch(const std::string& expectedSha256, const ImageDigest& digest, bool forStation);
// The stable key of that mismatch, for --json.
const char* ImageMismatchKey(bool forStation);

// Why the image file at `path` cannot take `serial` at `field` (outside the
// image, not blank, unreadable), before anything is sent; empty when it can.
// `key` gets the reason's stable key.
std::string SerialFieldInFileProblem(const std::string& path, const SerialField& field, const char*& key);

// What the check of a run's staged bytes is given: the digest they must
// have, whether a station asks, and the serial number to write into them.
struct StagedImageWish {
    std::string expectedSha256;
    bool forStation = false;
    std::string serial;
    SerialField serialAt;
};

// For the run about to start: the staged bytes are hashed before the frame;
// for a station's unit (`forStation`) their size and digest go to the
// station as a unit event; with an expected digest, other bytes are refused
// (the download ends with DOWNLOAD_IMAGE_REFUSED and nothing is sent); with a
// serial field, bytes whose field is not blank are refused too, and the
// number is written into the bytes that pass. Call before the worker starts.
void ArmStagedImageCheck(const StagedImageWish& wish);
// After the run: why the staged bytes were refused, or empty; its key.
std::string StagedImageRefusal();
const char* StagedImageRefusalKey();
// After the run: the size and digest of the bytes it sent (its own copy);
// size -1 when it staged none that passed.
ImageDigest StagedImageSent();

// The download's result code that refuses an image of `size` bytes before
// any port is opened: DOWNLOAD_EMPTY_FILE for 0 bytes, DOWNLOAD_TOO_LARGE for
// 2 GiB or more (beyond the sender's 32-bit size); 0 for any other size,
// also for one that cannot be told (-1: the run's own file check says why).
int ImageSizeRefusal(long long size);
