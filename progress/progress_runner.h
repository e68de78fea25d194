// Something that runs a worker on its own thread and can end that thread for
// good: the progress dialog, or kelcli's console host. The closing steps of a
// run use it to make sure the worker is gone before they touch what it used.
#pragma once

class IProgressRunner {
public:
    virtual ~IProgressRunner() = default;
    // Ends the run's worker thread for good (one more delay, then ended from
    // outside) and resets the record; the worker cannot run after it returns.
    virtual void Cleanup() = 0;
};
