// kel's download host: a worker's status and percentage reach the progress
// dialog's window while it exists and no termination was asked, and a stop
// is the dialog's termination.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress/progress_download_host.h"
#include "progress/progress_messages.h"

namespace {

// A stand-in for the progress dialog: a message-only window on the test's
// own thread, so SendMessageA reaches it directly and synchronously.
class FakeProgressWindow {
public:
    FakeProgressWindow() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "KelFakeProgressHost";
        RegisterClassA(&windowClass);  // a second registration fails harmlessly
        m_data.hwndDialog = CreateWindowExA(0, "KelFakeProgressHost", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            GetModuleHandleA(nullptr), nullptr);
        s_reports.clear();
    }
    ~FakeProgressWindow() {
        if (IsWindow(m_data.hwndDialog)) DestroyWindow(m_data.hwndDialog);
    }
    FakeProgressWindow(const FakeProgressWindow&) = delete;
    FakeProgressWindow& operator=(const FakeProgressWindow&) = delete;

    ProgressThreadData* Data() { return &m_data; }
    static std::vector<std::string>& Reports() { return s_reports; }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_PROGRESS_SETPOS) {
            s_reports.push_back("pos " + std::to_string(static_cast<int>(wParam)));
            return 0;
        }
        if (message == WM_PROGRESS_SETTEXT) {
            s_reports.push_back(std::string("text ") + reinterpret_cast<const char*>(lParam));
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    ProgressThreadData m_data{};
    static std::vector<std::string> s_reports;
};

std::vector<std::string> FakeProgressWindow::s_reports;

void ReportBoth(CProgressDownloadHost& host) {
    host.ShowStatus("step");
    host.ShowPercent(42);
}

TEST(ProgressDownloadHost, ReportsReachTheDialogAsItsMessages) {
    FakeProgressWindow window;
    CProgressDownloadHost host("Z:\\image.bin");
    host.ReportInto(window.Data());
    ReportBoth(host);
    EXPECT_EQ(FakeProgressWindow::Reports(), (std::vector<std::string>{"text step", "pos 42"}));
    EXPECT_EQ(host.ImagePath(), "Z:\\image.bin");
    EXPECT_FALSE(host.StopAsked());
}

TEST(ProgressDownloadHost, ReportsNothingWhenTerminatedOrWithoutAWindowOrRecord) {
    FakeProgressWindow terminated;
    terminated.Data()->bTerminate = 1;
    CProgressDownloadHost stopped("a");
    stopped.ReportInto(terminated.Data());
    ReportBoth(stopped);
    EXPECT_TRUE(stopped.StopAsked());

    FakeProgressWindow gone;
    DestroyWindow(gone.Data()->hwndDialog);  // the record keeps the dead handle
    CProgressDownloadHost late("a");
    late.ReportInto(gone.Data());
    ReportBoth(late);

    CProgressDownloadHost unattached("a");
    ReportBoth(unattached);
    EXPECT_FALSE(unattached.StopAsked());

    EXPECT_TRUE(FakeProgressWindow::Reports().empty());
}

}  // namespace
