// CkelDlg: kel's one window. The file box, the port box (editable, filled from
// the registry's list of serial devices), the speed box, the browse button and
// the start button. It keeps g_strPort and g_nBaudRate in step with the two
// boxes, loads the USB loader library when it opens, and hands the start
// button to the download command.
#pragma once

#include <windows.h>

#include <string>

#include "framework/afx_dialog.h"
#include "framework/afx_string.h"
#include "ui/bench_record.h"
#include "ui/file_box_tip.h"
#include "ui/outcome_box.h"
#include "ui/resource.h"
#include "usb/usb_loader.h"

class CUPDialog;

class CkelDlg : public CDialogEx, public CUsbLoader {
public:
    explicit CkelDlg(CWnd* parent = nullptr);
    // The USB loader library is not freed: once loaded it stays loaded until
    // the process ends.
    ~CkelDlg() override;

    enum { IDD = IDD_DOWNLOADER };

    BOOL PreTranslateMessage(MSG* msg) override;

    // A file for the file box when the dialog opens (the one argument of the
    // command line, as "Open with" and shortcuts give it), in UTF-16. Made
    // absolute at once, against the folder kel was started in.
    void SetInitialImagePath(const std::wstring& path);

protected:
    BOOL OnInitDialog() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnPortSelChange();
    void OnPortEditChange();
    void OnSpeedSelChange();
    void OnBrowse();
    void OnStart();
    // A run owns the session: while one is on, the session's end is refused
    // with a reason; if it ends anyway, the run ends as its cancel does.
    LRESULT OnQueryEndSession(WPARAM, LPARAM);
    LRESULT OnEndSession(WPARAM ending, LPARAM);
    // ui/main_dialog_inputs.cpp: what reaches the dialog from outside.
    BOOL OnDeviceChange(UINT event, DWORD_PTR data);
    void OnTimer(UINT_PTR timerId);
    void OnEnable(BOOL enabled);
    void OnDropFiles(HDROP drop);
    LRESULT OnOpenInitialImage(WPARAM, LPARAM);
    LRESULT OnNotify(WPARAM, LPARAM header);
    LRESULT OnNotifyFormat(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

    HICON m_hIcon;

private:
    // Keys of a person at the bench: Escape closes an open list (and never
    // the dialog); Alt+F, Alt+P and Alt+S go to the file, port and speed
    // boxes. True when the key was taken.
    bool TakeBenchKey(const MSG& msg);
    // Puts a path into the file box and scrolls the box to its end, so the
    // file's name shows however long the path is.
    void ShowImagePath(const char* path);

    void FillPortList();
    void FillSpeedList();
    void LoadUsbLoader();
    void AddUsbItem();

    // ui/main_dialog_inputs.cpp ---------------------------------------------
    // The file, port and speed of the last run started: put back into the
    // boxes at start-up where they still make sense, stored when a run starts.
    void RestoreSettings();
    void RememberSettings(const std::wstring& file);
    // A path from the wide side of the system into the file box, made
    // absolute, in a form the ANSI code can open; refused with a message box
    // when there is none.
    void PutImagePath(const wchar_t* path);
    // The file box's text (UTF-16) when a run starts, made absolute (a typed
    // name is taken against the current folder) and turned into the form
    // the ANSI run opens, as a dropped file is; the box then shows that form.
    // False, after a box saying why, when the box is blank, names nothing
    // there, or has no such form (no short name, too long).
    bool TakeImagePathForRun();
    std::wstring FileBoxText();
    // The folder of the file in the box, where the file dialog opens; empty
    // when the box names no folder that is there.
    std::wstring ImageFolder();
    // The port list read again after the machine's ports changed, keeping
    // the user's choice while that port is still there. Coalesced: a burst
    // of notices is one re-read; deferred while a modal window (a run's
    // progress dialog, a message box, the file dialog) is over the dialog.
    void SchedulePortRefresh();
    void RefreshPortList();

    // The start command's two kinds of run.
    void RunSerialDownload();
    void RunUsbDownload();
    // The run under way: its progress dialog is open from BeginRun until
    // FinishRun has run its closing steps, once (after the dialog, or at the
    // end of the session from inside it).
    void BeginRun(CUPDialog& progress, bool usb);
    // `endCode`: how the progress dialog ended (PROGRESS_END_...), or 0 when
    // the session's end finished the run from inside it.
    void FinishRun(INT_PTR endCode);
    // The run's line in the bench record when no outcome box wrote it: a
    // run that was cancelled, cut by the session's end, or never started
    // its worker. After the worker has ended.
    void RecordRunWithoutOutcome(INT_PTR endCode);


    // Empties a box's list, lets `fill` add the items, selects the first item
    // in the list's order, then the first one that begins with the text the
    // box had before (the box keeps its choice when the list is filled again).
    template <typename Fill>
    void RefillBox(int boxId, Fill fill);
    void AddItem(int boxId, const char* text);
    // Selects the item that is `text` (in any case); false when none is.
    bool SelectExactItem(int boxId, const char* text);
    // Selects the item spelt exactly `text`, case included; false when none is.
    bool SelectItemNamed(int boxId, const CString& text);

    std::wstring m_strInitialImagePath;
    bool m_bPortRefreshPending = false;
    // The file of the run, as checked when it started: the long name it is
    // remembered by, and the form the run opens (the run's image path).
    std::wstring m_strRunImageFile;
    CString m_strRunImagePath;
    // Set for the whole start command: a start that reaches the dialog
    // meanwhile (a command posted to it, dispatched by a box's or the
    // progress dialog's loop) is ignored. One run at a time.
    bool m_bStarting = false;
    // The progress dialog of the run under way; null when none is. Set before
    // the worker thread starts and cleared after it has ended, so the worker
    // may read it.
    CUPDialog* m_pRunProgress = nullptr;
    bool m_bRunIsUsb = false;
    // The run's outcome box, which the end of the session takes down.
    COutcomeBox m_outcomeBox;
    // The run's line in the bench record.
    CBenchRecord m_record;
    CFileBoxTip m_fileTip;
};
