// Something that runs a worker on its own thread and can end that thread for
// good: the progress dialog, or kelcli's console host. The closing steps of a
// run use it to make sure the worker is gone before they touch what it used.
#pragma once

// Called on the runner's thread the moment a termination is asked, before any
// wait: makes the worker let go of what it is waiting on (the serial run
// aborts its link), so that it returns by itself within the delays.
typedef void (*WorkerLetGoFn)();

class IProgressRunner {
public:
    virtual ~IProgressRunner() = default;
    // Ends the run's worker thread for good and resets the record; the worker
    // cannot run after it returns. By default a worker still running gets one
    // more delay and is then ended from outside; see NeverEndWorkerFromOutside.
    virtual void Cleanup() = 0;
    // Switches the runner, for its runs to come, to never ending the worker
    // from outside: after a termination it keeps going (the dialog stays up
    // with the termination text and keeps answering; the console host keeps
    // its loop) until the worker has returned by itself, and Cleanup waits for
    // it without limit. A second request to terminate while it waits ends the
    // process at once (LeaveProcessNow): the user's way out of a call that
    // never returns. `letGo` may be null.
    virtual void NeverEndWorkerFromOutside(WorkerLetGoFn letGo) = 0;
};
