// kel's side of the download contract (download/download_host.h): the
// worker's status and percentage go into the progress dialog that runs it,
// as its window messages; the outcome is a message box owned by that dialog,
// so it stays in front of it and the dialog takes no input (no cancel) until
// the box is closed; a stop is the dialog's termination.
#pragma once

#include <string>

#include "download/download_host.h"

class CProgressDownloadHost : public IDownloadHost {
public:
    explicit CProgressDownloadHost(std::string imagePath) : m_imagePath(std::move(imagePath)) {}

    // The record of the runner whose worker reports here (CUPDialog::Record);
    // set before the run starts. Without one, reports go nowhere.
    void ReportInto(const ProgressThreadData* record) { m_record = record; }

    std::string ImagePath() const override { return m_imagePath; }
    void ShowStatus(const char* text) override;
    // In the status line as well: it says what the run is doing now.
    void ShowStep(const char* text) override;
    void ShowPercent(int percent) override;
    // The first line as the system has always shown it (MB_OK for a success,
    // MB_ICONERROR for a failure), why on the next. On the worker thread.
    void ShowOutcome(bool success, const char* text, int result, const char* reason) override;
    bool StopAsked() const override;

protected:
    const ProgressThreadData* Record() const { return m_record; }

private:
    const std::string m_imagePath;
    const ProgressThreadData* m_record = nullptr;
};
