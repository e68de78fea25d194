// The steps of a serial run around its progress runner, shared by the main
// dialog's start command and kelcli.
#pragma once

#include "progress/progress_runner.h"

// Opens the port for a run at the chosen port and speed; false when it cannot.
bool BeginSerialRun();

// Closing steps once the progress runner has ended: make sure the worker is
// gone (it may still run after a cancel), release what it may have left; a
// transfer cut short at 115200 first gets three CAN bytes at 115200; then,
// when the run sent its frame, three CAN bytes at the user's speed; then the
// port is closed.
void FinishSerialRun(IProgressRunner& progress);
