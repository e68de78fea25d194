// The steps of a USB run around its progress runner, shared by the main
// dialog's start command and kelcli.
#pragma once

#include "framework/afx_string.h"
#include "download/progress_runner.h"
#include "usb/usb_loader.h"

enum class UsbRunStart {
    kReady,         // the instance is made: run the progress runner, then FinishUsbRun
    kNotSupported,  // no library, or it lacks an export a download calls
    kNoInstance,    // USBLOADER_Create gave no instance
};

// Opening step, on the user-interface thread: checks that the library can
// carry a download and creates the run's instance in usb.m_hUsbInstance. Any
// result but kReady means the run does not start and nothing is left open
// (FinishUsbRun is then not called).
UsbRunStart BeginUsbRun(CUsbLoader& usb);

// The error text the caller shows (MB_ICONERROR) when BeginUsbRun refused a
// run; null for kReady.
const char* UsbRunRefusalText(UsbRunStart start);
// Why, for the line under that text; empty when the text says it all.
CString UsbRunRefusalReason(UsbRunStart start);

// Closing steps once the progress runner has ended, on the user-interface
// thread: make sure the worker is gone (it may still run after a cancel), make
// up for a Stop it could not make, then destroy the instance once.
void FinishUsbRun(CUsbLoader& usb, IProgressRunner& progress);
