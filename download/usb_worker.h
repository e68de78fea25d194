// The worker of a USB run: it has the USB loader library carry out the
// download and polls it until the library reports a result.
#pragma once

#include "download/progress_thread_data.h"
#include "usb/usb_loader.h"

// How often the worker polls the library's progress and result.
const DWORD kUsbPollIntervalMs = 500;

// Worker function of a USB run (see ProgressWorkerFn). data->pUserParam is the
// run's IDownloadHost, which gives the image path, takes the percentage and
// shows the outcome; the loader, with the instance made by BeginUsbRun, is
// the run's (RunUsbOn). Starts the instance on the image, polls it every
// kUsbPollIntervalMs until it reports a result or a stop is asked, stops it
// once, then shows the outcome. True for success.
bool UsbDownloadWorker(ProgressThreadData* data);

// The loader the next USB worker drives, until SettleUsbWorker (BeginUsbRun
// calls it once the instance is made).
void RunUsbOn(CUsbLoader& usb);

// The percentage that `done` out of `total` makes, 0 to 100, or
// kUsbNoPercentage when total is not positive (nothing to divide by: the
// progress bar then keeps its position).
const int kUsbNoPercentage = -1;
int UsbPercentage(int done, int total);

// Closing step of the worker's side, for after its thread has ended for good.
// A worker ended from outside between starting the instance and stopping it
// is made up for here (USBLOADER_Stop on this thread), so every start is
// stopped exactly once; then the image path the library was given is freed.
void SettleUsbWorker(CUsbLoader& usb);
