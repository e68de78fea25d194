/*
 * Decides whether an image may go to the device: its SHA-256 must match the expected one and, if a
 * serial number is to be put in, the field for it must be acceptable. ArmStagedImageCheck stores
 * the wish and registers CheckStagedImage, which judges the staged bytes, writes the serial number
 * into them and leaves a refusal or a digest behind. Both sides share one state under one lock, so
 * arming comes before the run and reading the results after it. The other functions check a hash's
 * text, a file's size or the field in a file without that state.
 */
#include "cli/image_check.h"

#include <climits>
#include <mutex>

#include "cli/console_text.h"
#include "cli/sha256.h"
#include "cli/unit_events.h"
#include "transfer/serial_download.h"

namespace {

const char kTextImageNotExpected[] = "이미지의 SHA-256이 --expect-sha256과 다릅니다";
const char kTextImageChanged[] =
    "이미지 파일이 스테이션을 시작한 뒤에 바뀌었습니다 (새 이미지를 보내려면 스테이션을 다시 시작하십시오)";
const char kTextImageNotRead[] = "이미지 파일을 읽을 수 없습니다";

const char kKeyFieldNotBlank[] = "serial_field_not_blank";

// What the armed check compares with; written before the worker starts and
// read on its thread, the results read after it has ended.
struct StagedCheckState {
    std::mutex lock;
    StagedImageWish wish;
    // Empty both before the check has run and after it has passed, so it alone does not prove that
    // a check took place.
    std::string refusal;
    const char* refusalKey = nullptr;
    ImageDigest sent;
};

StagedCheckState& State() {
    static StagedCheckState state;
    return state;
}

ImageDigest DigestOf(const unsigned char* image, int size) {
    ImageDigest digest;
    digest.size = size;
    digest.sha256 = Sha256Hex(image, static_cast<size_t>(size));
    return digest;
}

// Under the state's lock: why the bytes cannot go, or empty.
std::string Refusal(StagedCheckState& state, const ImageDigest& staged, const unsigned char* image, int size) {
    const StagedImageWish& wish = state.wish;
    // The hash is judged first: when it differs, the field is not looked at and the reason given
    // is the changed image.
    std::string refusal = ImageMismatch(wish.expectedSha256, staged, wish.forStation);
    if (!refusal.empty()) {
        state.refusalKey = ImageMismatchKey(wish.forStation);
        return refusal;
    }
    if (!wish.serialAt.Given()) return std::string();
    // One past the field's last byte. Offset 100 and size 8 give 108: an image of 108 bytes holds
    // the field, while one of 104 leaves `found` empty, so nothing is read past the buffer.
    const long long end = wish.serialAt.offset + wish.serialAt.size;
    const std::string found = end <= size ? std::string(reinterpret_cast<const char*>(image) + wish.serialAt.offset,
                                                        static_cast<size_t>(wish.serialAt.size))
                                          : std::string();
    refusal = SerialFieldProblem(wish.serialAt, size, found);
    if (!refusal.empty()) state.refusalKey = kKeyFieldNotBlank;
    return refusal;
}

bool CheckStagedImage(unsigned char* image, int size) {
    const ImageDigest staged = DigestOf(image, size);
    StagedCheckState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.refusal = Refusal(state, staged, image, size);
    const bool passed = state.refusal.empty();
    // Only after the checks: they must see the field as the file has it, and a refused image stays
    // unaltered.
    if (passed && state.wish.serialAt.Given()) WriteSerialInto(image, size, state.wish.serialAt, state.wish.serial);
    // What goes to the device: this run's copy, the serial number in it.
    const ImageDigest told = passed && state.wish.serialAt.Given() ? DigestOf(image, size) : staged;
    // After a refusal `sent` keeps the blank digest set when arming.
    if (passed) state.sent = told;
    // A station is told the digest even when the image is refused.
    if (state.wish.forStation)  // result ignored: a station that has gone hears nothing anyway
        WriteConsoleText(ConsoleStream::kOut, FormatUnitImageLine(told.size, told.sha256));
    return passed;
}

bool IsHexDigit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

}  // namespace

// Leaves `sha256` untouched on failure. Capitals are lowered ('C' becomes 'c') because
// ImageMismatch compares the text exactly.
bool ParseSha256Hex(const std::string& text, std::string& sha256) {
    if (text.size() != 64) return false;
    std::string lower;
    for (char ch : text) {
        if (!IsHexDigit(ch)) return false;
        lower += static_cast<char>(ch >= 'A' && ch <= 'F' ? ch - 'A' + 'a' : ch);
    }
    sha256 = lower;
    return true;
}

// An empty expected hash means that nothing was asked for, so every image matches.
std::string ImageMismatch(const std::string& expectedSha256, const ImageDigest& digest, bool forStation) {
    if (expectedSha256.empty() || digest.sha256 == expectedSha256) return std::string();
    const std::string head = forStation ? kTextImageChanged : kTextImageNotExpected;
    return head + " (" + (forStation ? "시작할 때 " : "기대한 값 ") + expectedSha256 + ", 지금 파일 " +
           digest.sha256 + ", " + std::to_string(digest.size) + " B).";
}

const char* ImageMismatchKey(bool forStation) { return forStation ? "image_changed" : "image_not_expected"; }

std::string SerialFieldInFileProblem(const std::string& path, const SerialField& field, const char*& key) {
    std::string found;
    long long size = 0;
    if (!ReadImageBytesAt(path.c_str(), field.offset, static_cast<size_t>(field.size), found, size)) {
        key = "file_not_read";
        return kTextImageNotRead;
    }
    const std::string problem = SerialFieldProblem(field, size, found);
    // Set even when the field has no problem, so the key counts only if the returned text is not
    // empty.
    key = field.offset + field.size > size ? "serial_field_outside_image" : kKeyFieldNotBlank;
    return problem;
}

void ArmStagedImageCheck(const StagedImageWish& wish) {
    StagedCheckState& state = State();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.wish = wish;
        // Results of an earlier run are cleared, or they would be read as this run's.
        state.refusal.clear();
        state.refusalKey = nullptr;
        state.sent = ImageDigest();
    }
    // The bytes that go are hashed for every run: its end tells them.
    SetStagedImageCheck(CheckStagedImage);
}

int ImageSizeRefusal(long long size) {
    if (size == 0) return DOWNLOAD_EMPTY_FILE;
    // The staged check takes the size as an int: 2147483647 bytes still fit, one more does not.
    if (size > INT_MAX) return DOWNLOAD_TOO_LARGE;
    return 0;
}

std::string StagedImageRefusal() {
    StagedCheckState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.refusal;
}

// Null when nothing was refused; otherwise a constant text that stays valid after the lock is
// released.
const char* StagedImageRefusalKey() {
    StagedCheckState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.refusalKey;
}

ImageDigest StagedImageSent() {
    StagedCheckState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.sent;
}
