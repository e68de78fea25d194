// CkelApp: kel's application object. Its start-up shows the main dialog
// modally; when the dialog closes, the program ends.
#pragma once

#include "framework/afx_app.h"

class CkelApp : public CWinApp {
public:
    CkelApp();
    ~CkelApp() override;

    BOOL InitInstance() override;
    // The station window's exit status (kelcli's: 0 all passed, 1 some did
    // not, 2 nothing started); 0 after the bench dialog.
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()

private:
    // The application's name becomes the executable's file name without its
    // last extension (kel.exe: "kel"; a.b.c.exe: "a.b.c").
    void NameAfterExecutable();

    int m_nExitStatus = 0;
};

extern CkelApp theApp;
