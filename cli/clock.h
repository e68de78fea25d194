// The wall clock of kelcli's run log, each platform's own
// (cli/win32/clock_win32.cpp, cli/posix/clock_posix.cpp). The steady clock
// is the platform's one, TransferTickMs (transfer/transfer_platform.h).
#pragma once

// The local date and time to the millisecond, "2026-12-16 06:05:38.123 "
// (with the trailing space), into `out`; returns its length.
int FormatLocalTimeStamp(char* out, int size);
