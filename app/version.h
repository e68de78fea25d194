// The version of kel and kelcli: the one place it is written. The version
// blocks of both programs, kelcli --version, its logs and records, and the
// release package's name take it from here.
#pragma once

#define KEL_VERSION_MAJOR 1
#define KEL_VERSION_MINOR 0
#define KEL_VERSION_PATCH 0
#define KEL_VERSION_BUILD 1
#define KEL_VERSION_TEXT "1.0.0.1"
