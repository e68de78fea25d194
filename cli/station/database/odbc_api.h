// The few parts of the ODBC call interface that the station's database link
// uses, declared here with the values the ODBC standard gives them, so that
// kelcli builds without any ODBC header and loads the driver manager only
// when a database is asked for (odbc_library.h). Every text crosses this
// interface as UTF-16 (the "W" functions): the driver manager of Windows and
// unixODBC both take it, so one text path serves every platform.
#pragma once

#include <cstdint>

// The calling convention of the driver manager's functions (WINAPI on
// Windows, the C default elsewhere): each platform's folder says it.
#include "odbc_call.h"

typedef int16_t SQLSMALLINT;
typedef uint16_t SQLUSMALLINT;
typedef int32_t SQLINTEGER;
typedef intptr_t SQLLEN;    // pointer-sized on every platform the station runs on
typedef uintptr_t SQLULEN;
typedef SQLSMALLINT SQLRETURN;
typedef void* SQLHANDLE;
typedef void* SQLPOINTER;
typedef void* SQLHWND;
typedef uint16_t SQLWCHAR;  // a UTF-16 code unit

const SQLRETURN kSqlSuccess = 0;
const SQLRETURN kSqlSuccessWithInfo = 1;
const SQLRETURN kSqlNoData = 100;

const SQLSMALLINT kSqlHandleEnv = 1;
const SQLSMALLINT kSqlHandleDbc = 2;
const SQLSMALLINT kSqlHandleStmt = 3;

const SQLINTEGER kSqlAttrOdbcVersion = 200;
const uintptr_t kSqlOvOdbc3 = 3;
const SQLINTEGER kSqlAttrLoginTimeout = 103;
const SQLINTEGER kSqlAttrConnectionTimeout = 113;
const SQLINTEGER kSqlAttrAutocommit = 102;
const uintptr_t kSqlAutocommitOff = 0;
const uintptr_t kSqlAutocommitOn = 1;
const SQLINTEGER kSqlAttrQueryTimeout = 0;
const SQLINTEGER kSqlIsUInteger = -5;

const SQLUSMALLINT kSqlDriverNoPrompt = 0;
const SQLINTEGER kSqlNts = -3;
const SQLUSMALLINT kSqlDbmsName = 17;
const SQLSMALLINT kSqlCWchar = -8;
const SQLSMALLINT kSqlCommit = 0;
const SQLSMALLINT kSqlRollback = 1;
const SQLLEN kSqlNullData = -1;
const SQLSMALLINT kSqlParamInput = 1;
const SQLSMALLINT kSqlWvarchar = -9;

inline bool SqlSucceeded(SQLRETURN result) { return result == kSqlSuccess || result == kSqlSuccessWithInfo; }

// The entry points, found by name in the driver manager when it is loaded.
struct OdbcEntries {
    SQLRETURN(KEL_ODBC_CALL* SQLAllocHandle)(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLFreeHandle)(SQLSMALLINT type, SQLHANDLE handle) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLSetEnvAttr)(SQLHANDLE env, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER length) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLSetConnectAttrW)(SQLHANDLE dbc, SQLINTEGER attribute, SQLPOINTER value,
                                                 SQLINTEGER length) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLSetStmtAttrW)(SQLHANDLE stmt, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER length) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLDriverConnectW)(SQLHANDLE dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength,
                                                SQLWCHAR* out, SQLSMALLINT outSize, SQLSMALLINT* outLength,
                                                SQLUSMALLINT completion) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLDisconnect)(SQLHANDLE dbc) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLExecDirectW)(SQLHANDLE stmt, SQLWCHAR* text, SQLINTEGER length) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLPrepareW)(SQLHANDLE stmt, SQLWCHAR* text, SQLINTEGER length) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLBindParameter)(SQLHANDLE stmt, SQLUSMALLINT number, SQLSMALLINT direction,
                                               SQLSMALLINT valueType, SQLSMALLINT parameterType, SQLULEN columnSize,
                                               SQLSMALLINT digits, SQLPOINTER value, SQLLEN valueSize,
                                               SQLLEN* indicator) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLExecute)(SQLHANDLE stmt) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLNumResultCols)(SQLHANDLE stmt, SQLSMALLINT* count) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLDescribeColW)(SQLHANDLE stmt, SQLUSMALLINT column, SQLWCHAR* name,
                                              SQLSMALLINT nameSize, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                              SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLFetch)(SQLHANDLE stmt) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLGetData)(SQLHANDLE stmt, SQLUSMALLINT column, SQLSMALLINT targetType,
                                         SQLPOINTER target, SQLLEN size, SQLLEN* indicator) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLGetDiagRecW)(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                             SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* message,
                                             SQLSMALLINT messageSize, SQLSMALLINT* messageLength) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLEndTran)(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) = nullptr;
    SQLRETURN(KEL_ODBC_CALL* SQLGetInfoW)(SQLHANDLE dbc, SQLUSMALLINT info, SQLPOINTER value, SQLSMALLINT size,
                                          SQLSMALLINT* length) = nullptr;
};
