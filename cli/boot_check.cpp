#include "cli/boot_check.h"

#include <cstdio>

#include "cli/utf8_sequence.h"
#include "serial/port_link.h"
#include "transfer/transfer_platform.h"

namespace {

// Short enough that a stop is seen at once, long enough not to spin.
const int kReadSliceMs = 100;
// A device that sends no line break is still heard: its bytes are cut into
// lines this long.
const size_t kLongestLine = 512;

bool LineMatches(const std::regex& pattern, const std::string& text) {
    return std::regex_search(text, pattern);
}

}  // namespace

bool CompileBootPattern(const std::string& text, std::regex& pattern, std::string& problem) {
    try {
        pattern.assign(text, std::regex::ECMAScript);
        return true;
    } catch (const std::regex_error& error) {
        problem = error.what();
        return false;
    }
}

std::string BootLineText(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = Utf8SequenceAt(bytes, i);
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (length == 0 || (length == 1 && (byte < 0x20 || byte == 0x7F) && byte != '\t')) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
            ++i;
            continue;
        }
        text.append(bytes, i, length);
        i += length;
    }
    return text;
}

BootCheckResult WaitForBootLine(const std::regex& pattern, unsigned seconds, const std::function<bool()>& stopAsked) {
    BootCheckResult result;
    const std::uint32_t start = TransferTickMs();
    const std::uint32_t limit = seconds * 1000u;
    std::string pending;
    // Each line ends at a line break; an empty one (CR LF's second half) is no line.
    auto finishLine = [&]() {
        if (pending.empty()) return false;
        result.line = BootLineText(pending);
        pending.clear();
        return LineMatches(pattern, result.line);
    };
    for (;;) {
        if (stopAsked()) {
            result.end = BootCheckEnd::kStopped;
            return result;
        }
        if (PortLineLost()) {
            result.end = BootCheckEnd::kLineLost;
            return result;
        }
        if (TransferTickMs() - start >= limit) break;
        const int byte = PortReadByte(kReadSliceMs);
        if (byte < 0) continue;
        const bool lineEnds = byte == '\r' || byte == '\n';
        if (!lineEnds) pending += static_cast<char>(byte);
        if ((lineEnds || pending.size() >= kLongestLine) && finishLine()) {
            result.end = BootCheckEnd::kMatched;
            return result;
        }
    }
    // What came without its line break at the end is a line too.
    result.end = finishLine() ? BootCheckEnd::kMatched : BootCheckEnd::kTimeUp;
    return result;
}

std::string BootLineMissing(unsigned seconds, const std::string& lastLine) {
    char head[160];
    snprintf(head, sizeof head, "장치가 %u초 안에 부팅 메시지를 보내지 않았습니다", seconds);
    if (lastLine.empty()) return std::string(head) + " (아무것도 오지 않았습니다)";
    return std::string(head) + " (마지막 줄: " + lastLine + ")";
}
