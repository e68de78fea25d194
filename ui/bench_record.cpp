#include "ui/bench_record.h"

#include <shlobj.h>

#include <cstdio>

#include "app/version.h"
#include "cli/image_digest.h"
#include "cli/sha256.h"
#include "cli/station/record_file.h"
#include "cli/station/station_clock.h"
#include "cli/station/station_system.h"
#include "cli/win32/wide_names_win32.h"
#include "transfer/serial_download.h"
#include "ui/main_dialog_texts.h"

namespace {

// The record whose run is staging an image right now: set before the worker
// starts, read by the staging check on the worker thread.
std::atomic<CBenchRecord*> g_pStagingRecord{nullptr};

// Text of a code page into UTF-8, as the record keeps every text.
std::string Utf8FromCodePage(UINT codePage, const char* text) {
    if (text == nullptr || text[0] == '\0') return std::string();
    const int length = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (length <= 1) return std::string();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length) - 1);  // without the NUL
    return Utf8Name(wide);
}

// The dialog's texts are CP949 whatever the system's code page; names of
// ports are in the system's code page.
const UINT kTextCodePage = 949;

std::wstring FileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::string WithSystemError(const char* text, DWORD error) {
    char line[256];
    snprintf(line, sizeof line, "%s (시스템 오류 %lu)", text, static_cast<unsigned long>(error));
    return line;
}

}  // namespace

std::wstring CBenchRecord::DefaultPath() {
    wchar_t folder[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        return std::wstring();
    return std::wstring(folder) + L"\\kel\\record.csv";
}

void CBenchRecord::Begin(const std::wstring& file, const CString& port, int speed, bool usb) {
    m_entry = RecordEntry();
    m_entry.start = NowLocalTime();
    m_startMs = SteadyMilliseconds();
    m_entry.port = Utf8FromCodePage(CP_ACP, port);
    m_entry.image = Utf8Name(FileNameOf(file));
    m_entry.imagePath = Utf8Name(file);
    m_entry.speed = speed;
    m_entry.version = KEL_VERSION_TEXT;
    m_entry.computer = ComputerName();
    m_nResends = 0;
    m_bWritten = false;
    {
        std::lock_guard<std::mutex> hold(m_stagedLock);
        m_stagedSize = -1;
        m_stagedSha256.clear();
        // The library reads the file itself: what it was handed is the file
        // as it is now. Unread, the columns stay empty.
        ImageDigest digest;
        if (usb && DigestImageFile(m_entry.imagePath.c_str(), digest)) {
            m_stagedSize = digest.size;
            m_stagedSha256 = digest.sha256;
        }
    }
    g_pStagingRecord = usb ? nullptr : this;
    SetStagedImageCheck(usb ? nullptr : &CBenchRecord::NoteStagedImage);
}

bool CBenchRecord::NoteStagedImage(unsigned char* image, int size) {
    CBenchRecord* record = g_pStagingRecord;
    if (record == nullptr) return true;
    const std::string sha256 = Sha256Hex(image, static_cast<size_t>(size));
    std::lock_guard<std::mutex> hold(record->m_stagedLock);
    record->m_stagedSize = size;
    record->m_stagedSha256 = sha256;
    return true;  // the bench sends whatever file it was given
}

void CBenchRecord::OnTransferEvent(const TransferEvent& event) {
    // A block's second and later sends.
    if (event.kind == TransferEventKind::kBlockSent && event.detail > 1) ++m_nResends;
}

std::string CBenchRecord::Write(RecordOutcome outcome, bool hasResult, int result, const char* reason,
                                long long bytesAcknowledged) {
    if (m_bWritten.exchange(true)) return std::string();
    RecordEntry entry = m_entry;
    entry.end = NowLocalTime();
    entry.seconds = static_cast<double>(SteadyMilliseconds() - m_startMs) / 1000.0;
    {
        std::lock_guard<std::mutex> hold(m_stagedLock);
        entry.imageSize = m_stagedSize;
        entry.imageSha256 = m_stagedSha256;
    }
    entry.outcome = outcome;
    entry.hasResult = hasResult;
    entry.result = result;
    entry.reason = Utf8FromCodePage(kTextCodePage, reason);
    entry.bytesAcknowledged = bytesAcknowledged >= 0 ? bytesAcknowledged : (entry.imageSize >= 0 ? entry.imageSize : 0);
    entry.resends = m_nResends;
    return Append(entry);
}

std::string CBenchRecord::Append(const RecordEntry& entry) {
    const std::wstring path = DefaultPath();
    if (path.empty()) return kReasonRecordNoFolder;
    // The folder is made the first time; one that is there already is fine.
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return WithSystemError(kReasonRecordNotOpened, GetLastError());
    // Opened for this one line and closed again: between runs the file is
    // free for whoever reads or moves it.
    CRecordFile record;
    switch (record.Open(Utf8Name(path))) {
        case RecordOpening::kOpened:
            break;
        case RecordOpening::kNotARecord:
            return kReasonRecordNotARecord;
        case RecordOpening::kCannotOpen:
            return WithSystemError(kReasonRecordNotOpened, record.LastError());
    }
    switch (record.Append(entry)) {
        case RecordAppending::kAppended:
        case RecordAppending::kBegunAgain:  // the file went between the open and the line: begun anew
            return std::string();
        case RecordAppending::kFailed:
            break;
    }
    return WithSystemError(kReasonRecordNotAppended, record.LastError());
}
