#include "framework/afx_app.h"

#include <shlwapi.h>

#include <cstdlib>
#include <cstring>

#include "framework/afx_path.h"
#include "framework/afx_text.h"
#include "framework/afx_wnd.h"

namespace {

CWinApp* g_pApp = nullptr;  // the one application object, set by its constructor

// The executable's file name without folder and last extension, as a malloc'ed
// copy; null when the module name cannot be read whole.
char* ExecutableBaseName() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;  // failed or cut short
    PathRemoveExtensionA(path);
    return _strdup(PathFindFileNameA(path));
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? _strdup(appName) : nullptr) {
    g_pApp = this;
}

CWinApp::~CWinApp() {
    free(const_cast<char*>(m_pszAppName));
    free(const_cast<char*>(m_pszRegistryKey));
    if (g_pApp == this) g_pApp = nullptr;
}

void CWinApp::BeginProgram(HINSTANCE instance) {
    m_hInstance = instance;
    m_dwUiThreadId = GetCurrentThreadId();
    if (m_pszAppName == nullptr) m_pszAppName = ExecutableBaseName();
}

BOOL CWinApp::InitInstance() {
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) {
        // No command line: a restarted program starts afresh, it has nothing
        // to recover. The result is ignored on purpose: without the
        // registration the program works the same, it is only not restarted.
        RegisterApplicationRestart(nullptr, 0);
    }
    return TRUE;
}

int CWinApp::Run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const char* key) {
    free(const_cast<char*>(m_pszRegistryKey));
    m_pszRegistryKey = key ? _strdup(key) : nullptr;
}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconA(m_hInstance, MAKEINTRESOURCEA(id)); }

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_pApp; }

CWnd* AfxGetMainWnd() { return g_pApp ? g_pApp->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle() {
    return g_pApp && g_pApp->m_hInstance ? g_pApp->m_hInstance : GetModuleHandleA(nullptr);
}

int AfxWinMain(HINSTANCE instance) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return -1;  // the program defines no application object
    app->BeginProgram(instance);
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

namespace {

// The window that owns a message box shown on the calling thread: on the
// user-interface thread the main window's frontmost popup (the main window
// itself while nothing is open over it), elsewhere none.
HWND MessageBoxOwner() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr || !app->IsUiThread()) return nullptr;
    CWnd* main = app->m_pMainWnd;
    if (main == nullptr || !IsWindow(main->m_hWnd)) return nullptr;
    return GetLastActivePopup(main->m_hWnd);
}

}  // namespace

int AfxMessageBox(const char* text, UINT type, UINT helpId) {
    (void)helpId;  // no help file: the id has nowhere to lead
    return AfxMessageBoxOver(MessageBoxOwner(), text, type);
}

int AfxMessageBoxOver(HWND owner, const char* text, UINT type) {
    if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
    CWinApp* app = AfxGetApp();
    // The text is one of the program's (CP949), the caption the program's
    // file name (the system's code page): both shown in UTF-16, so the box
    // reads right whatever code page the system runs under.
    const std::wstring caption = app ? ToWide(app->m_pszAppName) : std::wstring();
    return MessageBoxW(owner, AfxTextToWide(text).c_str(), app ? caption.c_str() : nullptr, type);
}

void AfxEnableControlContainer(void*) {}
