// CkelDlg: kel's one window. The file box, the port box (editable, filled from
// the registry's list of serial devices), the speed box, the browse button and
// the start button. It keeps g_strPort and g_nBaudRate in step with the two
// boxes, loads the USB loader library when it opens, and hands the start
// button to the download command.
#pragma once

#include <windows.h>

#include "framework/afx_dialog.h"
#include "framework/afx_string.h"
#include "download/download_host.h"
#include "ui/resource.h"
#include "usb/usb_loader.h"

class CkelDlg : public CDialogEx, public CDownloadHost, public CUsbLoader {
public:
    explicit CkelDlg(CWnd* parent = nullptr);
    // The USB loader library is not freed: once loaded it stays loaded until
    // the process ends.
    ~CkelDlg() override;

    enum { IDD = IDD_DOWNLOADER };

    // CDownloadHost, for the download workers.
    CString GetImagePath() override;
    void ShowOutcome(const char* text, UINT style, int result) override;
    CUsbLoader& UsbLoader() override { return *this; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnPortSelChange();
    void OnPortEditChange();
    void OnSpeedSelChange();
    void OnBrowse();
    void OnStart();

    DECLARE_MESSAGE_MAP()

    HICON m_hIcon;

private:
    void FillPortList();
    void FillSpeedList();
    void LoadUsbLoader();

    // The start command's two kinds of run.
    void RunSerialDownload();
    void RunUsbDownload();
    void* WorkerParameter();

    // Empties a box's list, lets `fill` add the items, selects the first item
    // in the list's order, then the first one that begins with the text the
    // box had before (the box keeps its choice when the list is filled again).
    template <typename Fill>
    void RefillBox(int boxId, Fill fill);
    void AddItem(int boxId, const char* text);
};
