// The start command of the main dialog: checks the file and the port, then
// runs one download, serial or USB, behind the progress dialog and finishes
// it with the closing steps that run shares with kelcli.
#include <mbstring.h>

#include "framework/afx_app.h"
#include "framework/afx_text.h"
#include "progress/progress_dialog.h"
#include "ui/bench_download_host.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "ui/main_dialog.h"
#include "ui/main_dialog_texts.h"
#include "ui/shutdown_block.h"
#include "download/serial_run.h"
#include "download/serial_worker.h"
#include "download/usb_run.h"
#include "download/usb_worker.h"
#include "download/worker_ending.h"
#include "serial/serial_link.h"
#include "progress/progress_thread.h"

namespace {

// Holds a flag up for the length of a scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

bool IsBlank(const CString& text) {
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text.GetAt(i) != ' ') return false;
    }
    return true;
}

}  // namespace

void CkelDlg::OnStart() {
    if (m_bStarting) return;
    FlagScope starting(m_bStarting);
    if (!TakeImagePathForRun()) return;
    CString port;
    GetDlgItemText(IDC_COMBO_PORT, port);
    const bool usb = _mbscmp(reinterpret_cast<const unsigned char*>(port.GetString()),
                             reinterpret_cast<const unsigned char*>(kUsbPortName)) == 0;
    if (usb)
        RunUsbDownload();
    else
        RunSerialDownload();
}

void CkelDlg::RunSerialDownload() {
    // An empty box names no port: said as such, and nothing is opened.
    if (IsBlank(g_strPort)) {
        AfxMessageBox(WithReason(kTextPortNotOpened, kReasonNoPortGiven).c_str(), MB_ICONERROR);
        return;
    }
    // The facts of the run are collected for its failure box and its line
    // in the bench record.
    m_record.Begin(m_strRunImageFile, g_strPort, g_nBaudRate, false);
    if (!BeginSerialRun(&m_record)) {
        AfxMessageBox(WithReason(kTextPortNotOpened, DescribePortNotOpened(AfxTextFromSystem(g_strPort), g_serial.m_nLastError).c_str()).c_str(),
                      MB_ICONERROR);
        return;
    }
    RememberSettings(m_strRunImageFile);  // the run starts: its settings are the next start's
    // The file the start command checked, in the form it opens: the worker
    // sends exactly that file, whatever the box may show by then. Its
    // outcome goes into the bench record before the box is shown.
    CBenchDownloadHost host(m_strRunImagePath.GetString(), m_record, m_outcomeBox, false);
    CUPDialog progress(GetSafeHwnd(), SerialDownloadWorker, WorkerParameterOf(host));
    host.ReportInto(progress.Record());
    KeepSerialWorkerToItsEnd(progress);
    BeginRun(progress, false);
    // The outcome was shown by the worker; the end code tells a cancel.
    FinishRun(progress.DoModal());
}

void CkelDlg::RunUsbDownload() {
    // Refused with "'USB'를 지원하지 않습니다." when no library is loaded.
    const UsbRunStart start = BeginUsbRun(*this);
    if (start != UsbRunStart::kReady) {
        AfxMessageBox(WithReason(UsbRunRefusalText(start), UsbRunRefusalReason(start)).c_str(), MB_ICONERROR);
        return;
    }
    RememberSettings(m_strRunImageFile);
    CString port;
    GetDlgItemText(IDC_COMBO_PORT, port);
    m_record.Begin(m_strRunImageFile, port, g_nBaudRate, true);
    CBenchDownloadHost host(m_strRunImagePath.GetString(), m_record, m_outcomeBox, true);
    CUPDialog progress(GetSafeHwnd(), UsbDownloadWorker, WorkerParameterOf(host));
    host.ReportInto(progress.Record());
    KeepUsbWorkerToItsEnd(progress);
    BeginRun(progress, true);
    FinishRun(progress.DoModal());  // as for serial: the worker showed the outcome
}

void CkelDlg::BeginRun(CUPDialog& progress, bool usb) {
    m_pRunProgress = &progress;
    m_bRunIsUsb = usb;
    m_outcomeBox.Rearm();
}

void CkelDlg::FinishRun(INT_PTR endCode) {
    if (m_pRunProgress == nullptr) return;  // finished already, at the session's end
    if (m_bRunIsUsb)
        FinishUsbRun(*this, *m_pRunProgress);
    else
        FinishSerialRun(*m_pRunProgress);
    RecordRunWithoutOutcome(endCode);
    m_pRunProgress = nullptr;
    ClearShutdownBlockReason(m_hWnd);
}

void CkelDlg::RecordRunWithoutOutcome(INT_PTR endCode) {
    if (m_record.Written()) return;  // the outcome box's line is in
    const char* reason = endCode == 0                         ? kReasonSessionEnded
                         : endCode == PROGRESS_END_TERMINATED ? kReasonRunCancelled
                                                              : kReasonRunNoOutcome;
    const RecordOutcome outcome = endCode == PROGRESS_END_NO_THREAD ? RecordOutcome::kFail : RecordOutcome::kStopped;
    const long long acknowledged = m_bRunIsUsb ? 0 : SerialRunFactsCollector().BytesAcknowledged();
    // Ignored: no box follows a run that was not let finish, so a record
    // that cannot take its line goes unsaid.
    const std::string why = m_record.Write(outcome, false, 0, reason, acknowledged);
    (void)why;
}

LRESULT CkelDlg::OnQueryEndSession(WPARAM, LPARAM) {
    if (m_pRunProgress == nullptr) return TRUE;
    SetShutdownBlockReason(m_hWnd, kShutdownBlockReason);
    return FALSE;
}

LRESULT CkelDlg::OnEndSession(WPARAM ending, LPARAM) {
    // The session ends when this returns: the run's closing steps (the
    // device's CAN bytes, the port closed, the USB instance stopped and
    // destroyed) are done before. A cancel takes about a second; Windows
    // gives a few. An outcome box that is up (or about to be) is part of
    // the run: it goes as if 확인 were pressed, so the worker returns.
    if (ending && m_pRunProgress != nullptr) {
        m_outcomeBox.CloseForSessionEnd();
        m_pRunProgress->EndRunAsCancelled();
        FinishRun(0);
    }
    return 0;
}
