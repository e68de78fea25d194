// The dialog's host of a run: the progress dialog's (status, percentage,
// stop), and an outcome that first goes into the bench record, then into the
// outcome box, whose last line says so when the record could not take it.
// The box is one the end of the session can take down.
#pragma once

#include <string>

#include "progress/progress_download_host.h"
#include "ui/bench_record.h"
#include "ui/outcome_box.h"

class CBenchDownloadHost : public CProgressDownloadHost {
public:
    CBenchDownloadHost(std::string imagePath, CBenchRecord& record, COutcomeBox& box, bool usb)
        : CProgressDownloadHost(std::move(imagePath)), m_record(record), m_box(box), m_bUsb(usb) {}

    // On the worker thread.
    void ShowOutcome(bool success, const char* text, int result, const char* reason) override;

private:
    CBenchRecord& m_record;
    COutcomeBox& m_box;
    const bool m_bUsb;
};
