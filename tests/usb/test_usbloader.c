/*
 * A stand-in for veltrin_usbloader.dll, for tests only: never installed beside
 * the product. It does no USB work; a test scripts its answers and reads back
 * every call it received.
 *
 * Script: the environment variable KEL_TEST_USBLOADER, read at each
 * USBLOADER_Create, as key=value pairs separated by ';':
 *   log=PATH     append a line per call entry and return to this file
 *   start=N      what USBLOADER_Start returns (default 0: download begun)
 *   startms=N    how long USBLOADER_Start takes (default 0)
 *   progressms=N how long each USBLOADER_GetProgress takes (default 0)
 *   resultms=N   how long each USBLOADER_GetResult takes (default 0)
 *   lock=1       every call holds the library's one lock from its entry to
 *                its return, as a library that serialises its work does: a
 *                call ended from outside while holding it leaves the lock
 *                taken, and every later call (Stop, Destroy) waits for ever
 *   polls=N      the N-th USBLOADER_GetResult gives the final result, the
 *                ones before it 0 (default 3)
 *   result=N     the final result (default 1)
 *   total=N      the total USBLOADER_GetProgress reports (default 300)
 *   step=N       how much done grows per USBLOADER_GetProgress (default
 *                total / polls); done never passes a positive total
 *   instance=null  USBLOADER_Create returns no instance
 *
 * Log lines: "E|L <microseconds> <thread id> <export> <instance> <details>",
 * E when a call enters and L when it returns. Details: Start E has the path
 * bytes in hex, GetProgress L has done and total, Create, Start and GetResult
 * L have their result.
 *
 * Marker: when the environment variable KEL_TEST_USBLOADER_MARKER names a
 * file, loading the library (DllMain) appends a line with the library's own
 * full path to it: a test sees whether, and which copy of, the library was
 * loaded, also by a program that never calls it.
 */
#include <windows.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define INSTANCE_MAGIC 0x55534231 /* "USB1" */

typedef struct Script {
    char log[MAX_PATH];
    int start;
    int startMs;
    int progressMs;
    int resultMs;
    int lock;
    int polls;
    int result;
    int total;
    int step;
    int nullInstance;
} Script;

typedef struct Instance {
    int magic;
    int resultCalls;
    int done;
} Instance;

static Script g_script;
static CRITICAL_SECTION g_logLock;
/* The library's own lock of "lock=1". A critical section, as real libraries
   use: a thread ended while holding it leaves it held for good (a mutex
   would be handed on as abandoned, hiding the fault the tests look for). */
static CRITICAL_SECTION g_callLock;

static void DefaultScript(Script* script) {
    memset(script, 0, sizeof *script);
    script->polls = 3;
    script->result = 1;
    script->total = 300;
    script->step = -1;
}

static void ApplySetting(Script* script, const char* key, const char* value) {
    if (strcmp(key, "log") == 0) lstrcpynA(script->log, value, MAX_PATH);
    else if (strcmp(key, "start") == 0) script->start = atoi(value);
    else if (strcmp(key, "startms") == 0) script->startMs = atoi(value);
    else if (strcmp(key, "progressms") == 0) script->progressMs = atoi(value);
    else if (strcmp(key, "resultms") == 0) script->resultMs = atoi(value);
    else if (strcmp(key, "lock") == 0) script->lock = atoi(value) != 0;
    else if (strcmp(key, "polls") == 0) script->polls = atoi(value);
    else if (strcmp(key, "result") == 0) script->result = atoi(value);
    else if (strcmp(key, "total") == 0) script->total = atoi(value);
    else if (strcmp(key, "step") == 0) script->step = atoi(value);
    else if (strcmp(key, "instance") == 0) script->nullInstance = strcmp(value, "null") == 0;
}

static void ReadScript(Script* script) {
    char text[2048];
    char* item;
    char* rest;
    DefaultScript(script);
    DWORD length = GetEnvironmentVariableA("KEL_TEST_USBLOADER", text, sizeof text);
    if (length == 0 || length >= sizeof text) return;
    for (item = text; item != NULL && *item != '\0'; item = rest) {
        char* equals;
        rest = strchr(item, ';');
        if (rest != NULL) *rest++ = '\0';
        equals = strchr(item, '=');
        if (equals == NULL) continue;
        *equals = '\0';
        ApplySetting(script, item, equals + 1);
    }
    if (script->polls < 1) script->polls = 1;
    if (script->step < 0) script->step = script->total / script->polls;
}

static long long NowMicroseconds(void) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

/* One line per call, written whole under a lock so lines never interleave. */
static void Log(char kind, const char* name, const void* instance, const char* details) {
    char line[1400];
    HANDLE file;
    DWORD written;
    int length = snprintf(line, sizeof line, "%c %lld %lu %s %llx %s\r\n", kind, NowMicroseconds(),
                          (unsigned long)GetCurrentThreadId(), name,
                          (unsigned long long)(uintptr_t)instance, details);
    if (g_script.log[0] == '\0' || length <= 0) return;
    if (length >= (int)sizeof line) length = (int)sizeof line - 1;
    EnterCriticalSection(&g_logLock);
    file = CreateFileA(g_script.log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, line, (DWORD)length, &written, NULL);
        CloseHandle(file);
    }
    LeaveCriticalSection(&g_logLock);
}

static void LogNumbers(char kind, const char* name, const void* instance, int a, int b, int count) {
    char details[64];
    if (count == 2) snprintf(details, sizeof details, "%d %d", a, b);
    else if (count == 1) snprintf(details, sizeof details, "%d", a);
    else details[0] = '\0';
    Log(kind, name, instance, details);
}

static void HexText(const char* text, char* out, size_t outSize) {
    size_t i;
    size_t length = text != NULL ? strlen(text) : 0;
    if (text == NULL) {
        lstrcpynA(out, "null", (int)outSize);
        return;
    }
    if (length == 0) {
        lstrcpynA(out, "-", (int)outSize);
        return;
    }
    for (i = 0; i < length && 2 * i + 2 < outSize; ++i)
        snprintf(out + 2 * i, 3, "%02x", (unsigned char)text[i]);
}

/* The body of a call under "lock=1": taken after the entry is logged, so a
   call that waits for the lock shows as entered and not yet returned. */
static void TakeCallLock(void) {
    if (g_script.lock) EnterCriticalSection(&g_callLock);
}

static void ReleaseCallLock(void) {
    if (g_script.lock) LeaveCriticalSection(&g_callLock);
}

static void TakeTime(int ms) {
    if (ms > 0) Sleep((DWORD)ms);
}

/* A live instance of ours, or null for anything else (such calls are logged). */
static Instance* Live(void* handle) {
    Instance* instance = (Instance*)handle;
    if (instance == NULL || instance->magic != INSTANCE_MAGIC) return NULL;
    return instance;
}

void* __stdcall USBLOADER_Create(void) {
    Instance* instance = NULL;
    ReadScript(&g_script);
    Log('E', "Create", NULL, "");
    if (!g_script.nullInstance) {
        instance = (Instance*)calloc(1, sizeof *instance);
        if (instance != NULL) instance->magic = INSTANCE_MAGIC;
    }
    Log('L', "Create", instance, "");
    return instance;
}

int __stdcall USBLOADER_Destroy(void* handle) {
    Instance* instance = Live(handle);
    Log('E', "Destroy", handle, instance != NULL ? "" : "bad-instance");
    TakeCallLock();
    if (instance != NULL) {
        instance->magic = 0;
        free(instance);
    }
    ReleaseCallLock();
    LogNumbers('L', "Destroy", handle, 0, 0, 1);
    return 0;
}

int __stdcall USBLOADER_Start(void* handle, const char* path) {
    char hex[1300];
    HexText(path, hex, sizeof hex);
    Log('E', "Start", handle, Live(handle) != NULL ? hex : "bad-instance");
    TakeCallLock();
    TakeTime(g_script.startMs);
    ReleaseCallLock();
    LogNumbers('L', "Start", handle, g_script.start, 0, 1);
    return g_script.start;
}

int __stdcall USBLOADER_Stop(void* handle) {
    Log('E', "Stop", handle, Live(handle) != NULL ? "" : "bad-instance");
    TakeCallLock();
    ReleaseCallLock();
    LogNumbers('L', "Stop", handle, 0, 0, 1);
    return 0;
}

int __stdcall USBLOADER_GetResult(void* handle) {
    Instance* instance = Live(handle);
    int result = -100;
    Log('E', "GetResult", handle, instance != NULL ? "" : "bad-instance");
    TakeCallLock();
    TakeTime(g_script.resultMs);
    if (instance != NULL) {
        instance->resultCalls++;
        result = instance->resultCalls >= g_script.polls ? g_script.result : 0;
    }
    ReleaseCallLock();
    LogNumbers('L', "GetResult", handle, result, 0, 1);
    return result;
}

int __stdcall USBLOADER_GetProgress(void* handle, int* done, int* total) {
    Instance* instance = Live(handle);
    Log('E', "GetProgress", handle, instance != NULL ? "" : "bad-instance");
    TakeCallLock();
    TakeTime(g_script.progressMs);
    if (instance != NULL) {
        long long next = (long long)instance->done + g_script.step;
        if (g_script.total > 0 && next > g_script.total) next = g_script.total;
        instance->done = next > INT_MAX ? INT_MAX : (int)next;
        if (done != NULL) *done = instance->done;
        if (total != NULL) *total = g_script.total;
    }
    ReleaseCallLock();
    LogNumbers('L', "GetProgress", handle, done != NULL ? *done : -1, total != NULL ? *total : -1, 2);
    return 0;
}

/* Bound by kel but never called: a call shows up in the log as a fault. */
int __stdcall USBLOADER_SetMessageResult(void* handle, HWND window, UINT message) {
    (void)window;
    (void)message;
    Log('E', "SetMessageResult", handle, "");
    Log('L', "SetMessageResult", handle, "");
    return 0;
}

int __stdcall USBLOADER_SetMessageProgress(void* handle, HWND window, UINT message) {
    (void)window;
    (void)message;
    Log('E', "SetMessageProgress", handle, "");
    Log('L', "SetMessageProgress", handle, "");
    return 0;
}

/* Appends "<own path>\r\n" to the marker file, if one is asked for. */
static void MarkLoaded(HINSTANCE module) {
    char marker[MAX_PATH];
    char line[MAX_PATH + 2];
    DWORD length = GetEnvironmentVariableA("KEL_TEST_USBLOADER_MARKER", marker, sizeof marker);
    DWORD pathLength;
    HANDLE file;
    DWORD written;
    if (length == 0 || length >= sizeof marker) return;
    pathLength = GetModuleFileNameA(module, line, MAX_PATH);
    if (pathLength == 0 || pathLength >= MAX_PATH) return;
    line[pathLength] = '\r';
    line[pathLength + 1] = '\n';
    file = CreateFileA(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, line, pathLength + 2, &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&g_logLock);
        InitializeCriticalSection(&g_callLock);
        DefaultScript(&g_script);
        MarkLoaded(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        /* Not deleted: a call ended from outside may still own it, and the
           process is going away anyway. */
        DeleteCriticalSection(&g_logLock);
    }
    return TRUE;
}
