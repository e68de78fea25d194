#include "download/usb_worker.h"

#include <atomic>

#include <string>

#include "download/download_host.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "download/run_status.h"

namespace {

// The result of a run that never reached the library: a failure.
const int kResultNotStarted = -1;

// What a worker leaves for the closing steps. It lives outside the worker's
// stack so that a worker ended from outside leaves nothing behind that the
// closing steps cannot reach: the path buffer, which must stay valid until
// USBLOADER_Stop has returned, and whether the instance was started and
// stopped. Only one run exists at a time; the closing steps read it only
// after the worker thread has ended.
struct UsbWorkerState {
    // The loader of the run, from BeginUsbRun (RunUsbOn) to SettleUsbWorker.
    std::atomic<CUsbLoader*> loader{nullptr};
    std::string path;
    // Each flag is set just before its call: a worker ended inside Stop has
    // made its one call already and must not get a second one.
    std::atomic<bool> startCalled{false};
    std::atomic<bool> stopCalled{false};
};
UsbWorkerState g_usbWorker;

// A poll: progress into the bar (when there is a total), then the result.
// A termination asked during GetProgress skips GetResult: the run is being
// abandoned, and every call the worker leaves out brings its Stop closer.
int PollLoader(CUsbLoader& usb, IDownloadHost& host) {
    int done = 0;
    int total = 0;
    usb.m_pfnGetProgress(usb.m_hUsbInstance, &done, &total);  // its result carries nothing
    const int percent = UsbPercentage(done, total);
    if (percent != kUsbNoPercentage) {
        host.ShowPercent(percent);
        host.ShowStep(UsbStatusText(percent).c_str());
    }
    if (host.StopAsked()) return USBLOADER_RESULT_RUNNING;
    return usb.m_pfnGetResult(usb.m_hUsbInstance);
}

// Start, poll while running, and stop once whatever came of it. Returns the
// library's last result; 0 (still running) when termination ended the polling.
//
// The polling ends when termination is asked, checked before every call: the
// run is being abandoned, and leaving the loop lets the worker stop the
// instance itself. A call already under way is never cut short: the runner
// waits for the worker to return from it (see NeverEndWorkerFromOutside),
// since a thread ended inside the library may leave the library's locks held,
// and its Stop would then wait for ever.
int RunLoader(CUsbLoader& usb, const char* path, IDownloadHost& host) {
    g_usbWorker.startCalled = true;
    int result = usb.m_pfnStart(usb.m_hUsbInstance, path);
    while (result == USBLOADER_RESULT_RUNNING && !host.StopAsked()) {
        Sleep(kUsbPollIntervalMs);
        if (host.StopAsked()) break;
        result = PollLoader(usb, host);
    }
    g_usbWorker.stopCalled = true;
    usb.m_pfnStop(usb.m_hUsbInstance);  // its result carries nothing
    return result;
}

// The outcome box. After a termination only success is still shown.
bool ShowOutcome(IDownloadHost& host, int result) {
    if (result == USBLOADER_RESULT_SUCCESS) {
        host.ShowOutcome(true, kTextSuccess, result, "");
        return true;
    }
    if (!host.StopAsked()) {
        const char* text = result == USBLOADER_RESULT_PORT_NOT_OPENED ? kTextPortNotOpened : kTextFailure;
        host.ShowOutcome(false, text, result, DescribeUsbFailure(result).c_str());
    }
    return false;
}

}  // namespace

int UsbPercentage(int done, int total) {
    if (total <= 0) return kUsbNoPercentage;
    // 64-bit product: done * 100 overflows 32 bits from about 21 million on.
    const long long percent = static_cast<long long>(done) * 100 / total;
    // The library's counts are its own; the bar takes 0 to 100 only.
    if (percent < 0) return 0;
    if (percent > 100) return 100;
    return static_cast<int>(percent);
}

bool UsbDownloadWorker(ProgressThreadData* data) {
    IDownloadHost& host = DownloadHostOf(data);
    host.ShowStatus(kStatusDownloading);
    // BeginUsbRun lets no run start without these; a worker started some other
    // way fails cleanly instead of calling through a null pointer.
    CUsbLoader* usb = g_usbWorker.loader;
    if (usb == nullptr || !usb->CanRunDownload() || usb->m_hUsbInstance == nullptr)
        return ShowOutcome(host, kResultNotStarted);
    g_usbWorker.path = host.ImagePath();
    const int result = RunLoader(*usb, g_usbWorker.path.c_str(), host);
    return ShowOutcome(host, result);
}

void RunUsbOn(CUsbLoader& usb) { g_usbWorker.loader = &usb; }

void SettleUsbWorker(CUsbLoader& usb) {
    // This thread is now the instance's only user, so the call cannot overlap
    // one of the worker's.
    if (g_usbWorker.startCalled && !g_usbWorker.stopCalled && usb.m_pfnStop)
        usb.m_pfnStop(usb.m_hUsbInstance);  // its result carries nothing
    g_usbWorker.startCalled = false;
    g_usbWorker.stopCalled = false;
    g_usbWorker.path.clear();
    g_usbWorker.loader = nullptr;
}
