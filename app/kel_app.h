// CkelApp: kel's application object. Its start-up shows the main dialog
// modally; when the dialog closes, the program ends.
#pragma once

#include "framework/afx_app.h"

class CkelApp : public CWinApp {
public:
    CkelApp();
    ~CkelApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()

private:
    // The application's name becomes the executable's file name without its
    // last extension (kel.exe: "kel"; a.b.c.exe: "a.b.c").
    void NameAfterExecutable();
};

extern CkelApp theApp;
