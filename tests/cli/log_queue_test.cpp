// The run log's queue and writer, the same on Windows and Linux: a file
// that stalls never holds up the thread that tells a line, no line is lost
// or torn while the file falls behind, the end waits with a bound, and a
// file that fails ends the log without ending anything else.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "cli/log_queue.h"

namespace {

// What a fake file keeps; shared with the test, which may end before a
// stalled writer does.
struct FileState {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;     // appends wait while set
    bool stalled = false;  // an append is waiting
    int failAt = 0;        // the append (from 1) that fails; 0: none
    int appends = 0;
    std::string text;
};

class CFakeFile : public ILogAppendTarget {
public:
    explicit CFakeFile(std::shared_ptr<FileState> state) : m_state(std::move(state)) {}
    bool Append(const std::string& text) override {
        std::unique_lock<std::mutex> hold(m_state->lock);
        m_state->stalled = m_state->held;
        m_state->changed.notify_all();
        m_state->changed.wait(hold, [&] { return !m_state->held; });
        m_state->stalled = false;
        if (++m_state->appends == m_state->failAt) return false;
        m_state->text += text;
        return true;
    }

private:
    std::shared_ptr<FileState> m_state;
};

void Hold(FileState& file, bool held) {
    {
        std::lock_guard<std::mutex> hold(file.lock);
        file.held = held;
    }
    file.changed.notify_all();
}

void WaitUntilStalled(FileState& file) {
    std::unique_lock<std::mutex> hold(file.lock);
    file.changed.wait(hold, [&] { return file.stalled; });
}

std::string Numbered(int i) { return "line " + std::to_string(i) + "\n"; }

TEST(LogQueue, AStalledFileNeitherHoldsUpTheTellerNorLosesALine) {
    auto file = std::make_shared<FileState>();
    Hold(*file, true);
    std::string told;
    {
        CLogQueue queue;
        ASSERT_TRUE(queue.Start(std::make_unique<CFakeFile>(file)));
        queue.Push("first\n", 6);
        told = "first\n";
        WaitUntilStalled(*file);
        // The writer is stuck in its write: lines told now only queue (were
        // they written here, this loop would never end).
        for (int i = 0; i < 5000; ++i) {
            const std::string line = Numbered(i);
            queue.Push(line.data(), line.size());
            told += line;
        }
        EXPECT_FALSE(queue.WaitWritten(50));
        Hold(*file, false);
        EXPECT_TRUE(queue.Finish());
        EXPECT_FALSE(queue.WriteFailed());
    }
    std::lock_guard<std::mutex> hold(file->lock);
    EXPECT_EQ(file->text, told);
    EXPECT_GE(file->appends, 2);
}

TEST(LogQueue, TheEndWaitsForAStalledFileOnlyUpToItsBound) {
    auto file = std::make_shared<FileState>();
    Hold(*file, true);
    CLogQueue queue;
    ASSERT_TRUE(queue.Start(std::make_unique<CFakeFile>(file)));
    queue.Push("stuck\n", 6);
    WaitUntilStalled(*file);
    EXPECT_FALSE(queue.Finish(100));
    EXPECT_TRUE(queue.WriteFailed());
    EXPECT_TRUE(queue.Finish());  // once ended, it stays ended
    Hold(*file, false);           // the writer comes back and ends on its own
}

TEST(LogQueue, AFailedWriteEndsTheLogAndIsTold) {
    auto file = std::make_shared<FileState>();
    file->failAt = 1;
    CLogQueue queue;
    ASSERT_TRUE(queue.Start(std::make_unique<CFakeFile>(file)));
    queue.Push("lost\n", 5);
    ASSERT_TRUE(queue.WaitWritten(30000));
    queue.Push("after\n", 6);  // the file is closed: nowhere to go, and no harm
    EXPECT_TRUE(queue.Finish());
    EXPECT_TRUE(queue.WriteFailed());
    std::lock_guard<std::mutex> hold(file->lock);
    EXPECT_EQ(file->appends, 1);
    EXPECT_EQ(file->text, "");
}

}  // namespace
