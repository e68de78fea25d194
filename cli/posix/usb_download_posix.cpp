// The USB loader library is a Windows library: on a POSIX system a USB run
// is refused before anything is touched.
#include "cli/usb_download.h"

#include "cli/run_log.h"
#include "download/download_texts.h"

namespace {
const char kTextUsbWindowsOnly[] =
    "USB 로더 라이브러리(veltrin_usbloader.dll)는 Windows 라이브러리라 Linux에서는 쓸 수 없습니다.";
}

bool NamesUsbPort(const std::string& port) { return port == "USB"; }

void RunUsbDownload(const KelcliArguments&, CRunLog& log, RunOutcome& outcome) {
    log.Line("USB run refused: the loader library is a Windows library");
    PrintError(kTextUsbNotSupported);
    PrintError(kTextUsbWindowsOnly);
    Fail(outcome, kExitNotStarted, kTextUsbWindowsOnly);
}
