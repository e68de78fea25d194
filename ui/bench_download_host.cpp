#include "ui/bench_download_host.h"

#include "download/failure_reasons.h"
#include "download/serial_run.h"
#include "framework/afx_text.h"
#include "ui/main_dialog_texts.h"

namespace {

// The image bytes the device took: as the serial transfer counted them; for
// USB, which tells only a percentage, the whole image on a pass and none
// otherwise (-1 asks the record for the image's size).
long long BytesAcknowledged(bool usb, bool passed) {
    if (!usb) return SerialRunFactsCollector().BytesAcknowledged();
    return passed ? -1 : 0;
}

// The box's last line when the record did not take the run: where, and why.
std::string RecordFailureLine(const std::string& why) {
    const CString path = AfxTextFromWide(CBenchRecord::DefaultPath().c_str());
    return std::string(kTextRecordNotWritten) + " (" + path.GetString() + "): " + why;
}

}  // namespace

void CBenchDownloadHost::ShowOutcome(bool success, const char* text, int result, const char* reason) {
    const std::string why = m_record.Write(success ? RecordOutcome::kPass : RecordOutcome::kFail, true, result,
                                           success ? "" : reason, BytesAcknowledged(m_bUsb, success));
    std::string box = WithReason(text, reason);
    if (!why.empty()) box += "\n" + RecordFailureLine(why);
    const ProgressThreadData* run = Record();
    // Owned by the progress dialog: in front of it, which takes no input
    // (no cancel) until the box is closed.
    m_box.Show(run != nullptr ? run->hwndDialog : nullptr, box.c_str(), success ? MB_OK : MB_ICONERROR);
}
