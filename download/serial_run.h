// The steps of a serial run around its progress runner, shared by the main
// dialog's start command and kelcli.
#pragma once

#include <functional>

#include "download/download_host.h"
#include "download/failure_reasons.h"
#include "download/progress_runner.h"
#include "transfer/transfer_events.h"

// Opens the port for a run at the chosen port and speed; false when it cannot
// (g_serial.m_nLastError then tells why). When it opens, the run's facts
// collector observes the transfer from here to the end of FinishSerialRun,
// and passes every event on to `alsoTell` when given (kelcli's log).
bool BeginSerialRun(ITransferObserver* alsoTell = nullptr);

// The host the run's transfer shows its percentage to, from the worker's
// start to its end (the serial worker sets it, and clears it with null).
// Before and after, the percentage goes nowhere.
void ShowSerialRunOn(IDownloadHost* host);

// The facts of the current (or last) serial run, from which its worker words
// a failure and kelcli's progress line takes the bytes the device has taken.
// Written on the worker thread; see CSerialFactsCollector for who reads what.
const CSerialFactsCollector& SerialRunFactsCollector();

// Closing steps once the progress runner has ended: make sure the worker is
// gone (it may still run after a cancel), release what it may have left; a
// transfer cut short at 115200 first gets three CAN bytes at 115200; then,
// when the run sent its frame, three CAN bytes at the user's speed; then the
// port is closed, and the transfer is no longer observed. `beforeClose`,
// when given, runs after the closing bytes with the port still open at the
// user's speed (kelcli's boot check reads the device there).
void FinishSerialRun(IProgressRunner& progress, const std::function<void()>& beforeClose = nullptr);
