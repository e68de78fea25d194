// The private messages of the progress dialog, and the reports into it that
// its download host (progress_download_host.h) sends from the worker thread.
#pragma once

#include <windows.h>

#include "download/progress_thread_data.h"

// Messages to ProgressThreadData::hwndDialog.
#define WM_PROGRESS_DISABLECANCEL (WM_USER + 1234)  // sent by the dialog itself
#define WM_PROGRESS_ENABLECANCEL  (WM_USER + 1235)
#define WM_PROGRESS_DONE          (WM_USER + 1236)  // posted; wParam = end code
#define WM_PROGRESS_SETPOS        (WM_USER + 1237)  // wParam = percent 0..100
#define WM_PROGRESS_SETTEXT       (WM_USER + 1238)  // lParam = ANSI status text
#define WM_PROGRESS_TERMINATE     (WM_USER + 1239)  // sent by the dialog itself

// Reports from the worker thread go out only while the dialog window exists
// and nobody has asked for termination; SendMessageA waits until the dialog
// has taken the report.
inline bool CanReportProgress(const ProgressThreadData* data) {
    return data != nullptr && IsWindow(data->hwndDialog) && !data->bTerminate;
}

inline void ReportProgressText(const ProgressThreadData* data, const char* text) {
    if (CanReportProgress(data))
        SendMessageA(data->hwndDialog, WM_PROGRESS_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

inline void ReportProgressPos(const ProgressThreadData* data, int percent) {
    if (CanReportProgress(data))
        SendMessageA(data->hwndDialog, WM_PROGRESS_SETPOS, static_cast<WPARAM>(percent), 0);
}
