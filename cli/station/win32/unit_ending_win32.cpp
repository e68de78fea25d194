// Ending a station's units at once on Windows: every unit process is in the
// station's job object, which the system closes as the station's process
// ends, and that ends each of them (cli/station/win32/unit_process_win32.cpp).
#include "cli/station/unit_process.h"

void EndUnitProcessesNow() {}  // the job ends them with the station
