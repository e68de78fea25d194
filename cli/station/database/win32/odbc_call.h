// Windows' driver manager (odbc32.dll) is called as the system's API is.
#pragma once
#define KEL_ODBC_CALL __stdcall
