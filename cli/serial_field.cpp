/*
 * Turns an OFFSET:SIZE text into a SerialField, checks a serial number and the image bytes at the
 * field against it, and writes the serial into an image in memory. The two Problem functions
 * return an empty string for "no objection" and otherwise the refusal shown to the user.
 * WriteSerialInto reports nothing, so both checks belong before it.
 */
#include "cli/serial_field.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longer than any serial number a label carries; a bigger field is a wrong offset.
const long long kLargestField = 256;
// The bytes of a field named in a refusal: enough to recognise code.
const size_t kBytesNamed = 16;

// The base is given to strtoll explicitly, so "010" is ten, not octal eight. A bare "0x" is too
// short to count as hex and fails at the 'x'. errno is cleared first because strtoll sets it only
// on overflow.
bool ParseNumber(const std::string& text, long long& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    errno = 0;
    const long long parsed = strtoll(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (errno != 0 || end == text.c_str() + (hex ? 2 : 0) || *end != '\0') return false;
    value = parsed;
    return true;
}

bool Blank(const std::string& bytes, unsigned char fill) {
    for (char ch : bytes)
        if (static_cast<unsigned char>(ch) != fill) return false;
    return true;
}

// The cast keeps a byte such as 0xFF from being sign-extended to eight digits, which would not fit
// in hex.
std::string HexBytes(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size() && i < kBytesNamed; ++i) {
        char hex[4];
        snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : " ", static_cast<unsigned char>(bytes[i]));
        text += hex;
    }
    if (bytes.size() > kBytesNamed) text += " ...";
    return text;
}

}  // namespace

// "0x1F0:16" gives offset 496 and size 16. A second colon stays in the size text and fails there;
// field is changed only on success.
bool ParseSerialField(const std::string& text, SerialField& field) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    long long offset = 0, size = 0;
    if (!ParseNumber(text.substr(0, colon), offset) || !ParseNumber(text.substr(colon + 1), size)) return false;
    if (size < 1 || size > kLargestField) return false;
    field.offset = offset;
    field.size = size;
    return true;
}

std::string SerialTextProblem(const std::string& serial, const SerialField& field) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned, they fail the second.
    for (char ch : serial)
        if (ch < 0x21 || ch > 0x7E) return "일련번호에는 공백 없는 ASCII 글자만 씁니다: " + serial;
    if (serial.empty()) return "일련번호가 비었습니다";
    // A serial of exactly field.size bytes fits, and then no NUL follows it.
    if (field.Given() && static_cast<long long>(serial.size()) > field.size)
        return "일련번호 " + serial + "(" + std::to_string(serial.size()) + "자)가 --serial-at의 " +
               std::to_string(field.size) + "바이트보다 깁니다";
    return std::string();
}

std::string SerialFieldProblem(const SerialField& field, long long imageSize, const std::string& found) {
    char where[96];
    snprintf(where, sizeof where, "0x%llX:%lld", field.offset, field.size);
    if (field.offset + field.size > imageSize || static_cast<long long>(found.size()) != field.size)
        return std::string("일련번호 자리 ") + where + "가 이미지(" + std::to_string(imageSize) + " B) 밖에 있습니다";
    // Each fill is tested over the whole field, so a mix of 0xFF and 0x00 is refused.
    if (Blank(found, 0xFF) || Blank(found, 0x00)) return std::string();
    return std::string("일련번호 자리 ") + where + "가 비어 있지 않습니다 (0xFF나 0x00만 있어야 하는데 " +
           HexBytes(found) + "): 이미지나 자리가 틀렸습니다";
}

void WriteSerialInto(unsigned char* image, long long size, const SerialField& field, const std::string& serial) {
    if (!field.Given() || field.offset + field.size > size) return;
    unsigned char* at = image + field.offset;
    // Clearing first replaces a 0xFF fill, so the bytes after a short serial read as NUL.
    memset(at, 0, static_cast<size_t>(field.size));
    memcpy(at, serial.data(), serial.size() < static_cast<size_t>(field.size) ? serial.size()
                                                                                : static_cast<size_t>(field.size));
}
