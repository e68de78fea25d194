// unixODBC is called with the C default convention.
#pragma once
#define KEL_ODBC_CALL
