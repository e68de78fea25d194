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

// What the armed check compares with; written before the worker starts and
// read on its thread, the reason read after it has ended.
struct StagedCheckState {
    std::mutex lock;
    std::string expected;
    bool forStation = false;
    std::string refusal;
};

StagedCheckState& State() {
    static StagedCheckState state;
    return state;
}

bool CheckStagedImage(const unsigned char* image, int size) {
    ImageDigest staged;
    staged.size = size;
    staged.sha256 = Sha256Hex(image, static_cast<size_t>(size));
    StagedCheckState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.forStation)  // result ignored: a station that has gone hears nothing anyway
        WriteConsoleText(ConsoleStream::kOut, FormatUnitImageLine(staged.size, staged.sha256));
    state.refusal = ImageMismatch(state.expected, staged, state.forStation);
    return state.refusal.empty();
}

bool IsHexDigit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

}  // namespace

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

std::string ImageMismatch(const std::string& expectedSha256, const ImageDigest& digest, bool forStation) {
    if (expectedSha256.empty() || digest.sha256 == expectedSha256) return std::string();
    const std::string head = forStation ? kTextImageChanged : kTextImageNotExpected;
    return head + " (" + (forStation ? "시작할 때 " : "기대한 값 ") + expectedSha256 + ", 지금 파일 " +
           digest.sha256 + ", " + std::to_string(digest.size) + " B).";
}

void ArmStagedImageCheck(const std::string& expectedSha256, bool forStation) {
    StagedCheckState& state = State();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.expected = expectedSha256;
        state.forStation = forStation;
        state.refusal.clear();
    }
    const bool needed = forStation || !expectedSha256.empty();
    SetStagedImageCheck(needed ? CheckStagedImage : nullptr);
}

int ImageSizeRefusal(long long size) {
    if (size == 0) return DOWNLOAD_EMPTY_FILE;
    if (size > INT_MAX) return DOWNLOAD_TOO_LARGE;
    return 0;
}

std::string StagedImageRefusal() {
    StagedCheckState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.refusal;
}
