// The unit processes of a station on a POSIX system, all at once: for the
// second Ctrl+C, which ends the station at once and its units with it (each
// unit is in a process group of its own, so the terminal's Ctrl+C reaches
// only the station, which passes it on through the unit's input).
#pragma once

// Kills every unit process still running; any thread.
void EndUnitProcessesNow();
