// The worker thread of a progress runner (the progress dialog, or the console
// host of kelcli): starting it, its routine, and stopping it for good.
#pragma once

#include <windows.h>

#include "progress/progress_messages.h"

// End codes of a run.
enum : INT_PTR {
    PROGRESS_END_SUCCESS = 1,
    PROGRESS_END_FAILURE = 2,
    PROGRESS_END_NO_THREAD = 3,
    PROGRESS_END_TERMINATED = 0x10002,
};

// Thread routine: marks the record running, calls the worker unless
// termination was asked before it began, and posts WM_PROGRESS_DONE with the
// end code to hwndDialog unless termination has been asked meanwhile.
DWORD WINAPI ProgressThreadRoutine(LPVOID threadData);

// Starts `routine` (ProgressThreadRoutine, or a routine of the runner that
// calls it) on `data`; null when the thread cannot be made. Tests may force
// that failure with SetProgressThreadCreationFails.
HANDLE StartProgressThread(ProgressThreadData* data,
                           LPTHREAD_START_ROUTINE routine = ProgressThreadRoutine);
void SetProgressThreadCreationFails(bool fail);

// Ends a run's thread for good: sets bTerminate; gives a thread that is still
// running one delay to finish (waiting on its handle, so a thread that was
// created but has not begun yet is covered too), then ends it from outside
// with exit code 2 and waits until it is really gone; closes the handle and
// resets the record. When it returns, no thread can touch `data` any more.
// Returns true when the thread had to be ended from outside.
bool StopProgressThread(ProgressThreadData* data, HANDLE* thread, DWORD delayMs);
