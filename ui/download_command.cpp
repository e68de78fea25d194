// The start command of the main dialog: checks the file and the port, then
// runs one download, serial or USB, behind the progress dialog and finishes
// it with the closing steps that run shares with kelcli.
#include <mbstring.h>
#include <shlwapi.h>

#include "framework/afx_app.h"
#include "progress/progress_dialog.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "ui/main_dialog.h"
#include "download/serial_run.h"
#include "download/serial_worker.h"
#include "download/usb_run.h"
#include "download/usb_worker.h"
#include "download/worker_ending.h"
#include "serial/serial_link.h"

void CkelDlg::OnStart() {
    const CString path = TakeImagePathForRun();
    if (!PathFileExistsA(path)) {
        AfxMessageBox(WithReason(kTextFileNotFound, DescribeFileNotFound(path).c_str()).c_str(), MB_ICONERROR);
        return;
    }
    CString port;
    GetDlgItemText(IDC_COMBO_PORT, port);
    const bool usb = _mbscmp(reinterpret_cast<const unsigned char*>(port.GetString()),
                             reinterpret_cast<const unsigned char*>(kUsbPortName)) == 0;
    if (usb)
        RunUsbDownload();
    else
        RunSerialDownload();
}

// The workers find the run's host through the record's user parameter: hand
// them this dialog as a CDownloadHost, whose address differs from `this`.
void* CkelDlg::WorkerParameter() { return static_cast<CDownloadHost*>(this); }

void CkelDlg::RunSerialDownload() {
    // The facts of the run are collected for its failure box; kel keeps no log.
    if (!BeginSerialRun()) {
        AfxMessageBox(WithReason(kTextPortNotOpened, DescribePortNotOpened(g_strPort, g_serial.m_nLastError).c_str()).c_str(),
                      MB_ICONERROR);
        return;
    }
    RememberSettings();  // the run starts: its settings are the next start's
    CUPDialog progress(GetSafeHwnd(), SerialDownloadWorker, WorkerParameter());
    KeepSerialWorkerToItsEnd(progress);
    progress.DoModal();  // the outcome was shown by the worker; the code adds nothing
    FinishSerialRun(progress);
}

void CkelDlg::RunUsbDownload() {
    // Refused with "'USB'를 지원하지 않습니다." when no library is loaded.
    const UsbRunStart start = BeginUsbRun(*this);
    if (start != UsbRunStart::kReady) {
        AfxMessageBox(WithReason(UsbRunRefusalText(start), UsbRunRefusalReason(start)).c_str(), MB_ICONERROR);
        return;
    }
    RememberSettings();
    CUPDialog progress(GetSafeHwnd(), UsbDownloadWorker, WorkerParameter());
    KeepUsbWorkerToItsEnd(progress);
    progress.DoModal();  // as for serial: the worker showed the outcome
    FinishUsbRun(*this, progress);
}
