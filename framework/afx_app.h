// CWinApp: the application object. A program defines exactly one global object
// of a class derived from it; the program entry (framework/afx_entry.cpp, linked
// into the executable) finds it, gives it the instance handle and a provisional
// name, and calls its InitInstance. When InitInstance returns FALSE the program
// ends at once (after ExitInstance); TRUE runs the thread's message loop first.
//
// Also here: the message box captioned with the application's name, and the
// stand-ins for the framework's ActiveX container switch and shell manager.
#pragma once

#include <windows.h>

#include <string>

#include "framework/afx_msgmap.h"
#include "framework/afx_string.h"

class CWnd;

// Restart-manager support flags (m_dwRestartManagerSupportFlags). Only the
// restart option is implemented: registration with the system's restart
// facility, so that the system restarts the program after a crash or an
// update.
#define AFX_RESTART_MANAGER_SUPPORT_RESTART 0x01

class CWinApp : public CCmdTarget {
public:
    // `appName` null: the program entry names the application after its
    // executable (file name without its last extension).
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Start-up of the application. The base registers with the restart
    // facility when the restart flag is set, and returns TRUE.
    virtual BOOL InitInstance();
    // The message loop of a program whose InitInstance returned TRUE.
    virtual int Run();
    // Clean-up before the program ends; the result is the process exit code.
    virtual int ExitInstance();

    // Names the registry key under which the current user's settings are
    // stored: HKCU "Software\<key>\<application name>\<section>".
    void SetRegistryKey(const char* key);

    // Settings of the current user (framework/afx_profile.cpp). Without a
    // registry key nothing is stored: reads give the default, writes FALSE.
    // A read gives the default too when the value is missing or is not what
    // was asked for: a string must be REG_SZ holding one clean text (its NUL
    // at the end and nowhere before, every character in the ANSI code page,
    // at most kMaxProfileText bytes with its NUL); an integer must be a
    // REG_DWORD. Stored settings are never trusted further.
    static const int kMaxProfileText = 4096;
    CString GetProfileString(const char* section, const char* entry, const char* defaultValue = nullptr) const;
    BOOL WriteProfileString(const char* section, const char* entry, const char* value) const;
    // The same in UTF-16, for a text that must keep characters the code page
    // lacks (a file name): the shape is checked as above but for the code
    // page; at most kMaxProfileText characters with the NUL. Empty when
    // missing or of another shape.
    std::wstring GetProfileStringW(const char* section, const char* entry) const;
    BOOL WriteProfileStringW(const char* section, const char* entry, const wchar_t* value) const;
    UINT GetProfileInt(const char* section, const char* entry, int defaultValue) const;
    BOOL WriteProfileInt(const char* section, const char* entry, int value) const;
    HICON LoadIcon(UINT id) const;

    // Help command (ID_HELP). The program ships no help file: nothing happens.
    void OnHelp();

    // The application's name, heap memory of malloc. Whoever replaces it
    // frees the old text with free and sets a copy made with _strdup; the
    // destructor frees whatever is there at exit. It captions message boxes.
    const char* m_pszAppName;
    const char* m_pszRegistryKey = nullptr;   // malloc'ed copy, or null
    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;

    // Called by the program entry before InitInstance, on the thread that
    // becomes the user-interface thread.
    void BeginProgram(HINSTANCE instance);
    bool IsUiThread() const { return GetCurrentThreadId() == m_dwUiThreadId; }

    DECLARE_MESSAGE_MAP()

private:
    // The section's key under HKCU, opened (and with `create`, made) for
    // reading or writing; null when there is no registry key or it fails.
    HKEY OpenSectionKey(const char* section, bool create) const;

    DWORD m_dwUiThreadId = 0;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();

// The program entry's work: runs the application object's start-up and
// returns the process exit code.
int AfxWinMain(HINSTANCE instance);

// A message box captioned with the application's name. A box whose style
// names no icon gets the exclamation icon. On the user-interface thread it
// is owned by the main window (which it disables meanwhile); on any other
// thread it has no owner.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
// The same box owned by `owner` (which may belong to another thread): it
// stays in front of that window, and the window takes no input while it is up.
int AfxMessageBoxOver(HWND owner, const char* text, UINT type = MB_OK);

// The framework's switch for hosting ActiveX controls in dialogs. kel's dialog
// holds none, so there is nothing to prepare; kept so start-up reads as the
// framework's sequence.
void AfxEnableControlContainer(void* occManager = nullptr);

// The framework's shell manager serves shell-browsing controls in dialogs.
// kel has none: creating and deleting one is all that start-up does with it.
class CShellManager {
public:
    CShellManager() = default;
    CShellManager(const CShellManager&) = delete;
    CShellManager& operator=(const CShellManager&) = delete;
};

// Command id of the help command.
#define ID_HELP 0xE146
