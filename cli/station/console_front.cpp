#include "cli/station/console_front.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "cli/console_text.h"
#include "cli/station/trigger_input.h"
#include "cli/station/trigger_keys.h"

namespace {

const char kTextImageLine[] = "이미지: %s  %lld B  SHA-256 %s";
const char kTextTriggerReady[] = "준비된 자리 (Enter: 모두 시작, 1-9: 그 자리):";
const char kTextTriggerAllBusy[] = "모든 자리가 다운로드 중입니다";
const char kTextNoTriggerInput[] = "--trigger key: 표준 입력이 없습니다";
// How long one read of the keys waits, so that a stop is seen in time.
const unsigned kKeyWaitMs = 200;

}  // namespace

// The keys as the reader hands them to the station.
struct ConsoleKeys {
    CTriggerInput input;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<int> starts;
    bool ended = false;
};

CConsoleFront::CConsoleFront() = default;

CConsoleFront::~CConsoleFront() { CloseStarts(); }

void CConsoleFront::Refused(const std::string& reason) {
    PrintConsole(ConsoleStream::kErr, "%s\n", reason.c_str());  // result ignored: nowhere else to say it
}

void CConsoleFront::Started(const StationFacts& facts) {
    char line[512];
    snprintf(line, sizeof line, kTextImageLine, NameAsText(facts.imagePath).c_str(), facts.imageSize,
             facts.imageSha256.c_str());
    m_display.Notice(line);
}

bool CConsoleFront::OpenStarts(std::string& problem) {
    std::shared_ptr<ConsoleKeys> keys = std::make_shared<ConsoleKeys>();
    if (!keys->input.Open()) {
        problem = kTextNoTriggerInput;
        return false;
    }
    m_keys = keys;
    // The reader holds its own share: one that a read without a limit keeps
    // past the station's end touches nothing of the station's.
    m_reader = std::thread([keys] {
        CTriggerKeys meaning(keys->input.FromConsole());
        std::string bytes;
        bool more = true;
        while (more && !keys->stop) {
            bytes.clear();
            more = keys->input.Read(bytes, kKeyWaitMs);
            const std::vector<int> starts = meaning.Feed(bytes);
            std::lock_guard<std::mutex> hold(keys->lock);
            keys->starts.insert(keys->starts.end(), starts.begin(), starts.end());
        }
        std::lock_guard<std::mutex> hold(keys->lock);
        keys->ended = true;
    });
    return true;
}

void CConsoleFront::TakeStarts(std::vector<int>& starts, bool& ended) {
    starts.clear();
    ended = false;
    if (!m_keys) return;
    std::lock_guard<std::mutex> hold(m_keys->lock);
    starts.swap(m_keys->starts);
    ended = m_keys->ended;
}

void CConsoleFront::SlotsReady(const std::vector<std::string>& ports, const std::vector<bool>& ready) {
    std::string line = kTextTriggerReady;
    bool any = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (!ready[i]) continue;
        line += "  " + std::to_string(i + 1) + " " + ports[i];
        any = true;
    }
    m_display.Notice(any ? line : std::string(kTextTriggerAllBusy));
}

void CConsoleFront::CloseStarts() {
    if (!m_keys) return;
    m_keys->stop = true;
    // A read that waits without a limit (Wine's pipes) cannot be woken: that
    // reader is let go, and ends with its input or the process.
    if (m_keys->input.ReadsEndInTime()) m_reader.join();
    else m_reader.detach();
    m_keys.reset();
}
