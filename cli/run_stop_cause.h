// Why a run was stopped from outside its worker, on every platform.
#pragma once

enum class RunStopCause {
    kNone,       // not stopped
    kUser,       // Ctrl+C (or Ctrl+Break on Windows)
    kTimeLimit,  // --timeout ran out
};
