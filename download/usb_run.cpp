#include "download/usb_run.h"

#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "download/usb_worker.h"

UsbRunStart BeginUsbRun(CUsbLoader& usb) {
    // A library without every export a download calls is no USB loader kel
    // can drive: it is refused as unsupported before any instance exists.
    if (!usb.CanRunDownload()) return UsbRunStart::kNotSupported;
    usb.m_hUsbInstance = usb.m_pfnCreate();
    // A null instance is the library saying it could not make one; there is
    // nothing to start, stop or destroy.
    if (usb.m_hUsbInstance == nullptr) return UsbRunStart::kNoInstance;
    RunUsbOn(usb);
    return UsbRunStart::kReady;
}

const char* UsbRunRefusalText(UsbRunStart start) {
    switch (start) {
        case UsbRunStart::kNotSupported: return kTextUsbNotSupported;
        case UsbRunStart::kNoInstance: return kTextFailure;
        case UsbRunStart::kReady: break;
    }
    return nullptr;
}

CString UsbRunRefusalReason(UsbRunStart start) {
    return start == UsbRunStart::kNoInstance ? CString(DescribeNoUsbInstance().c_str()) : CString();
}

void FinishUsbRun(CUsbLoader& usb, IProgressRunner& progress) {
    // The runner never ends a USB worker from outside (see usb_run.h), so
    // Cleanup waits for one that is still in a library call after a cancel;
    // once it returns, its thread is gone and this thread is the instance's
    // only user.
    progress.Cleanup();
    SettleUsbWorker(usb);
    // BeginUsbRun made sure of both for a run that got this far.
    if (usb.m_pfnDestroy && usb.m_hUsbInstance)
        usb.m_pfnDestroy(usb.m_hUsbInstance);  // its result carries nothing
    // The instance is gone; no later step may hand it to the library again.
    usb.m_hUsbInstance = nullptr;
}
