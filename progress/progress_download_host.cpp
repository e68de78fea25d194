#include "progress/progress_download_host.h"

#include "download/failure_reasons.h"
#include "framework/afx_app.h"
#include "progress/progress_messages.h"

void CProgressDownloadHost::ShowStatus(const char* text) { ReportProgressText(m_record, text); }

void CProgressDownloadHost::ShowStep(const char* text) { ReportProgressText(m_record, text); }

void CProgressDownloadHost::ShowPercent(int percent) { ReportProgressPos(m_record, percent); }

void CProgressDownloadHost::ShowOutcome(bool success, const char* text, int, const char* reason) {
    const HWND owner = m_record != nullptr ? m_record->hwndDialog : nullptr;
    AfxMessageBoxOver(owner, WithReason(text, reason).c_str(), success ? MB_OK : MB_ICONERROR);  // the answer is always OK
}

bool CProgressDownloadHost::StopAsked() const { return m_record != nullptr && m_record->bTerminate != 0; }
