#include "app/kel_app.h"

#include <windows.h>

#include <commctrl.h>
#include <shlwapi.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ui/main_dialog.h"
#include "ui/station_window.h"

namespace {

// The registry key the framework keeps settings under: the main dialog's
// remembered file, port and speed live below it (per user).
const char kRegistryKey[] = "Local AppWizard-Generated Applications";

bool IsBlank(wchar_t ch) { return ch == L' ' || ch == L'\t'; }

// The file named on the command line, as "Open with" and a shortcut on a
// .bin give it: everything after the program's own name, in UTF-16 so that
// any name arrives whole. Quoted, the text inside the quotes; unquoted, the
// whole rest, spaces included (a shortcut may not quote a path). Empty when
// there is none.
std::wstring FileArgument() {
    const wchar_t* line = GetCommandLineW();
    if (line == nullptr) return std::wstring();
    // The program's name: quoted up to the closing quote, else up to a blank.
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != L'\0' && !IsBlank(*line)) ++line;
    }
    while (IsBlank(*line)) ++line;
    std::wstring rest(line);
    while (!rest.empty() && IsBlank(rest.back())) rest.pop_back();
    if (rest.empty() || rest[0] != L'"') return rest;
    const size_t closing = rest.find(L'"', 1);
    return rest.substr(1, closing == std::wstring::npos ? std::wstring::npos : closing - 1);
}

void RegisterCommonControls() {
    INITCOMMONCONTROLSEX classes;
    classes.dwSize = sizeof classes;  // 8
    classes.dwICC = ICC_WIN95_CLASSES;
    // Result ignored: without the classes the dialog cannot be created, and
    // its modal run then ends at once.
    InitCommonControlsEx(&classes);
}

}  // namespace

CkelApp theApp;

BEGIN_MESSAGE_MAP(CkelApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CkelApp::CkelApp() {
    // Restarted by the system after a crash or an update; nothing else of the
    // restart manager (no saving or recovering of data: kel keeps none).
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

CkelApp::~CkelApp() = default;

BOOL CkelApp::InitInstance() {
    RegisterCommonControls();
    CWinApp::InitInstance();  // result ignored: the base always goes on
    AfxEnableControlContainer();
    // Without memory for it the program goes on without one.
    CShellManager* shellManager = new (std::nothrow) CShellManager;
    SetRegistryKey(kRegistryKey);
    NameAfterExecutable();

    // A station profile opens the station's window instead of the bench
    // dialog (a double-click on NAME.kelstation).
    const std::wstring argument = FileArgument();
    if (IsStationProfileName(argument)) {
        m_nExitStatus = RunStationWindow(m_hInstance, argument);
        delete shellManager;
        return FALSE;
    }
    {
        CkelDlg dialog;
        dialog.SetInitialImagePath(argument);
        m_pMainWnd = &dialog;
        dialog.DoModal();  // result ignored: every way of closing ends the program
        delete shellManager;
        m_pMainWnd = nullptr;  // the dialog object goes at the end of this block
    }
    // FALSE: no message loop of the application's own; the program ends.
    return FALSE;
}

int CkelApp::ExitInstance() { return m_nExitStatus; }

void CkelApp::NameAfterExecutable() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that cannot be read, or only cut short, keeps the framework's
    // provisional name rather than a wrong one.
    if (length == 0 || length >= MAX_PATH) return;
    PathRemoveExtensionA(path);
    char* name = _strdup(PathFindFileNameA(path));
    if (name == nullptr) return;
    free(const_cast<char*>(m_pszAppName));
    m_pszAppName = name;
}
