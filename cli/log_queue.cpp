#include "cli/log_queue.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

struct CLogQueue::State {
    std::mutex lock;
    std::condition_variable changed;  // lines queued, the end asked, the writer idle or ended
    std::unique_ptr<ILogAppendTarget> file;  // the writer's alone once started
    std::string queued;    // whole lines not yet written
    bool writing = false;  // the writer holds a batch it has not written yet
    bool ending = false;   // no more lines come: write what is queued, then end
    bool ended = false;    // the writer has closed the file and returns
    bool writeFailed = false;
};

CLogQueue::~CLogQueue() { Finish(); }

bool CLogQueue::Start(std::unique_ptr<ILogAppendTarget> file) {
    if (m_state) return false;
    auto state = std::make_shared<State>();
    state->file = std::move(file);
    try {
        m_writer = std::thread(Write, state);
    } catch (const std::system_error&) {
        return false;  // `state` and the file with it go here
    }
    m_state = std::move(state);
    return true;
}

void CLogQueue::Push(const char* text, size_t length) {
    if (!m_state) return;
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->queued.append(text, length);
    }
    m_state->changed.notify_all();
}

void CLogQueue::Write(std::shared_ptr<State> state) {
    std::string batch;
    for (;;) {
        bool ending;
        {
            std::unique_lock<std::mutex> hold(state->lock);
            state->changed.wait(hold, [&] { return !state->queued.empty() || state->ending; });
            batch.swap(state->queued);
            state->writing = !batch.empty();
            ending = state->ending;
        }
        // The file is the writer's alone: written outside the lock, so a
        // stalled write never holds up a thread that tells a line.
        if (!batch.empty() && state->file && !state->file->Append(batch)) {
            // The file is gone (a share that went away, a full disk): the run
            // goes on without its log, and the end of the run says so.
            state->file.reset();
            std::lock_guard<std::mutex> hold(state->lock);
            state->writeFailed = true;
        }
        batch.clear();
        {
            std::lock_guard<std::mutex> hold(state->lock);
            state->writing = false;
        }
        state->changed.notify_all();
        if (ending) break;
    }
    state->file.reset();
    {
        std::lock_guard<std::mutex> hold(state->lock);
        state->ended = true;
    }
    state->changed.notify_all();
}

bool CLogQueue::WaitWritten(unsigned limitMs) {
    if (!m_state) return true;
    std::unique_lock<std::mutex> hold(m_state->lock);
    return m_state->changed.wait_for(hold, std::chrono::milliseconds(limitMs), [&] {
        return (m_state->queued.empty() && !m_state->writing) || m_state->ended;
    });
}

bool CLogQueue::Finish(unsigned limitMs) {
    if (!m_state) return true;
    std::shared_ptr<State> state = std::move(m_state);
    std::unique_lock<std::mutex> hold(state->lock);
    state->ending = true;
    state->changed.notify_all();
    // Waited for with a bound (which a join alone could not give), then
    // joined: past its announced end the writer only returns.
    if (!state->changed.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return state->ended; })) {
        // The writer is stuck in a write that does not return; it keeps the
        // state (and the file) until it does, or the process ends.
        m_writer.detach();
        m_bWriteFailed = true;
        return false;
    }
    m_bWriteFailed = state->writeFailed;
    hold.unlock();
    m_writer.join();
    return true;
}
