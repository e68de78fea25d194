// The worker thread of a progress runner (the progress dialog, or the console
// host of kelcli): starting it, its routine, and stopping it for good.
#pragma once

#include <windows.h>

#include "framework/unique_handle.h"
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
// calls it) on `data`; holds no handle when the thread cannot be made. Tests
// may force that failure with SetProgressThreadCreationFails.
CUniqueHandle StartProgressThread(ProgressThreadData* data,
                                  LPTHREAD_START_ROUTINE routine = ProgressThreadRoutine);
void SetProgressThreadCreationFails(bool fail);

// How a runner ends a worker that has not returned when the run is over.
enum class WorkerEnding {
    // Given one delay, then ended from outside (TerminateThread). Only for
    // workers that own nothing another thread may need afterwards.
    kEndAfterDelay,
    // Never ended from outside: waited for until it returns by itself. A
    // worker ended inside a library call (or CreateFileA, or a file read) can
    // leave a lock held or a handle open for good, and the closing steps would
    // then block on it for ever.
    kWaitUntilItReturns,
};

// Ends a run's thread for good: sets bTerminate; waits for a thread that is
// still running (on its handle, so a thread that was created but has not
// begun yet is covered too), answering messages it sends to this thread
// meanwhile; with kEndAfterDelay it gives it one delay, then ends it from
// outside with exit code 2 and waits until it is really gone. Closes the
// handle and resets the record. When it returns, no thread can touch `data`
// any more. Returns true when the thread had to be ended from outside.
bool StopProgressThread(ProgressThreadData* data, CUniqueHandle& thread, DWORD delayMs,
                        WorkerEnding ending = WorkerEnding::kEndAfterDelay);

// The way out for a user who will not wait for a worker that is still inside
// a call after a termination: ends the whole process at once with exit code 1.
// Nothing else of it runs (no DLL detach, no destructors), so neither the
// stuck call's locks nor its thread can hold the process.
[[noreturn]] void LeaveProcessNow();
