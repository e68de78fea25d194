// A unit's serial number written into its own copy of the image: the text
// at OFFSET, padded with NUL bytes to SIZE, in a field the image keeps blank
// for it (every byte 0xFF, or every byte 0x00). The image file itself is
// never changed; a field that holds anything else is code or data, and a
// run that would write there does not start.
#pragma once

#include <string>

struct SerialField {
    long long offset = -1;  // -1: no field (--serial-at not given)
    long long size = 0;
    bool Given() const { return offset >= 0; }
};

// "OFFSET:SIZE", OFFSET in decimal or 0x hex, SIZE 1 to 256 in decimal or
// hex; false for anything else.
bool ParseSerialField(const std::string& text, SerialField& field);

// Why `serial` does not fit `field` (longer than the field, or holding a NUL
// or a byte that is no printable ASCII), in the user's words; empty when it fits.
std::string SerialTextProblem(const std::string& serial, const SerialField& field);

// Why the field cannot be written in an image of `imageSize` bytes whose
// bytes there are `found` (fewer when the image ends first): outside the
// image, or not blank (the bytes named); empty when it can.
std::string SerialFieldProblem(const SerialField& field, long long imageSize, const std::string& found);

// Writes `serial` padded with NUL into `image` (of `size` bytes) at the
// field; the caller has found it to fit.
void WriteSerialInto(unsigned char* image, long long size, const SerialField& field, const std::string& serial);
