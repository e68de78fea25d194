// kelcli's exit statuses, the one definition: of a single download, of a
// station's unit (which is a single download), and of a station, whose
// statuses mean the same for its units together.
#pragma once

enum ExitStatus {
    kExitSuccess = 0,         // the device took the whole image; a station: every unit passed
    kExitDownloadFailed = 1,  // a run began and failed or was stopped; a station: a unit did not pass
    kExitNotStarted = 2,      // nothing was sent: a refusal before the port; a station that could not start
};
