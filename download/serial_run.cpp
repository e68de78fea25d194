#include "download/serial_run.h"

#include <atomic>
#include <string>

#include "download/run_status.h"

#include "serial/port_link.h"
#include "transfer/serial_download.h"
#include "transfer/transfer_events.h"
#include "transfer/xmodem_sender.h"

namespace {

// One run at a time, as there is one port: the collector of the run under way.
CSerialFactsCollector s_facts;

// The run's observer: the percentage and what the run is doing to the
// worker's host, every other step to the facts collector (and on through it).
// Its words are kept on the worker's thread; the closing steps' events come
// after that thread has ended.
class CSerialRunRelay : public ITransferObserver {
public:
    void Begin() { m_words.Begin(); }
    void ShowOn(IDownloadHost* host) { m_host = host; }
    void OnTransferEvent(const TransferEvent& event) override {
        IDownloadHost* host = m_host;
        if (event.kind == TransferEventKind::kImagePercent) {
            if (host != nullptr) host->ShowPercent(event.value);
            return;
        }
        const std::string step = m_words.After(event);
        if (host != nullptr && !step.empty()) host->ShowStep(step.c_str());
        s_facts.OnTransferEvent(event);
    }

private:
    std::atomic<IDownloadHost*> m_host{nullptr};
    CRunStatusWords m_words;
};
CSerialRunRelay s_relay;

// The three CAN bytes, told at `speed` as far as they went out (a port
// whose connection is gone, or that could not be opened again, takes none).
void SendThreeCan(int speed) {
    int sent = 0;
    for (int i = 0; i < kXmodemCancelCount; ++i) {
        PortWrite(1, &kXmodemCan);  // always 0; whether it went out is asked below
        if (!PortLastWriteRefused()) ++sent;
    }
    if (sent > 0) NotifyTransferEvent(TransferEventKind::kClosingBytes, speed, sent);
}

// A receiver left listening at the transfer speed takes bytes at any other
// speed for noise; it is told in its own speed that the transfer is over,
// and then the port goes back to the user's speed for the usual closing.
void CancelAtTransferSpeed() {
    // Not examined: a port that cannot be opened at 115200 only loses these
    // bytes; the reopen below still gives the closing steps their port.
    if (OpenPort(kXmodemTransferSpeed) == 0) SendThreeCan(kXmodemTransferSpeed);
    // Not examined: without the port the closing bytes go nowhere, as in any
    // run whose port was lost.
    ReopenPort();
}

}  // namespace

bool BeginSerialRun(ITransferObserver* alsoTell) {
    ForgetDownloadLine();  // a worker that never runs leaves no trace of an earlier run
    if (OpenPort(0) != 0) return false;
    // Before the worker thread exists; FinishSerialRun clears it after that
    // thread has ended for good.
    s_facts.Begin(alsoTell);
    s_relay.Begin();
    SetTransferObserver(&s_relay);
    return true;
}

void ShowSerialRunOn(IDownloadHost* host) { s_relay.ShowOn(host); }

const CSerialFactsCollector& SerialRunFactsCollector() { return s_facts; }

void FinishSerialRun(IProgressRunner& progress, const std::function<void()>& beforeClose) {
    // A worker still inside the link after a cancel lets go of the port at
    // once, so the runner's wait below ends early.
    SetPortAbort(true);
    // The runner waits for the worker to return (the run never has it ended
    // from outside: a worker that finished just as the user cancelled may be
    // showing its success box, and the user closes that box first).
    progress.Cleanup();
    // From here on this thread is the port's only user.
    ReleaseStagedImage();
    PortCancelPendingIo();
    SetPortAbort(false);
    if (DownloadCutAtTransferSpeed()) CancelAtTransferSpeed();
    // A run that put nothing on the line (the file could not be staged, or
    // the worker never began) leaves the device as it found it: it was never
    // put into download mode, and the user expects a quiet line.
    if (DownloadFrameSent()) SendThreeCan(g_nBaudRate);
    if (beforeClose) beforeClose();
    ClosePort();
    SetTransferObserver(nullptr);
}
