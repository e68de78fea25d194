#include "ui/station_window.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/image_digest.h"
#include "cli/station/station_front.h"
#include "cli/station/station_interrupt.h"
#include "cli/station/station_profile.h"
#include "cli/station/station_run.h"
#include "cli/station/trigger_keys.h"
#include "download/formatted_text.h"
#include "framework/afx_text.h"
#include "ui/shutdown_block.h"

namespace {

const wchar_t kWindowClass[] = L"KelStationWindow";
const wchar_t kTileClass[] = L"KelStationTile";
const UINT WM_KEL_STATION_ENDED = WM_APP + 41;
const UINT_PTR kRedrawTimer = 1;
const UINT kRedrawMs = 250;  // the tiles follow the units four times a second, whatever their number
const int kIdStopAll = 100;
const int kIdOperator = 101;
const int kIdLot = 102;
const int kIdBegin = 103;
const int kIdHeader = 110;  // its three lines: 110, 111, 112
const int kIdTileBase = 1000;
const int kHeaderHeight = 112;
const int kGap = 6;
const long long kProfileLimit = 1 << 20;
const long long kBlockBytes = 1024;

const char kTextTitle[] = "kel 스테이션";
const char kTextReady[] = "대기";
const char kTextRunning[] = "진행 %d%%";
const char kTextBlock[] = "블록 %lld/%lld";
const char kTextPassed[] = "통과";
const char kTextFailed[] = "실패";
const char kTextStopped[] = "중단";
const char kTextStopAll[] = "모두 중지(&S)";
const char kTextBegin[] = "시작(&B)";
const char kTextOperator[] = "작업자";
const char kTextLot[] = "로트";
const char kTextNeedAnswers[] = "작업자와 로트를 적은 뒤 시작을 누르십시오";
const char kTextAskClose[] =
    "장치가 다운로드 중입니다.\n모두 중지하고 닫을까요? (진행 중인 장치는 중단으로 기록됩니다)";
const char kTextShutdownReason[] = "kel 스테이션이 장치에 다운로드하는 중입니다";
const char kTextProfileRefused[] = "스테이션 프로파일을 쓸 수 없습니다";
const char kTextProfileNotRead[] = "프로파일을 읽을 수 없습니다";
const char kTextStation[] = "스테이션";
const char kTextImage[] = "이미지";
const char kTextImageFacts[] = "%lld 바이트  SHA-256 %s";
const char kTextCounters[] = "통과 %d    실패 %d    중단 %d    시간당 %s대";
const char kTextKeysHelp[] = "Space/Enter: 모두 시작, 1-9: 그 자리";
const char kTextArrivalHelp[] = "포트가 나타나면 시작합니다";
const char kTextStationEnded[] = "스테이션이 끝났습니다";

std::wstring Wide(const char* text) { return AfxTextToWide(text); }

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
    return text;
}

std::wstring Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::wstring Printed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormattedTextV(format, args);
    va_end(args);
    return Wide(text.c_str());
}

HFONT MakeFont(int height, bool bold) {
    return CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Malgun Gothic");
}

void ShowBox(HWND owner, const std::wstring& text, UINT kind) {
    MessageBoxW(owner, text.c_str(), Wide(kTextTitle).c_str(), kind);  // result ignored: only 확인
}

// What a tile shows: its slot as the engine last told it.
enum class TileState { kReady, kRunning, kPassed, kFailed, kStopped };
struct Tile {
    std::string port;  // UTF-8, as the profile and the system name it
    std::string slot;  // UTF-8: where the port is on the machine (the fixture's place), once a unit has run
    TileState state = TileState::kReady;
    int percent = 0;
    long long block = 0;
    long long blocks = 0;
    std::string serial;  // UTF-8
    std::string reason;  // kelcli's text (CP949)
};

// The station as the window shows it: written by the engine's thread
// through the front end, read by the window's; one lock.
struct StationModel {
    std::mutex lock;
    std::vector<Tile> tiles;
    StationFacts facts;
    bool started = false;
    StationTotals totals;
    std::string refusal;  // kelcli's text
    std::vector<int> starts;
    bool startsEnded = false;  // the window closes: no more starts
    unsigned version = 0;     // counted up by every change
};

Tile& TileOf(StationModel& model, const std::string& port) {
    for (Tile& tile : model.tiles)
        if (tile.port == port) return tile;
    model.tiles.push_back(Tile());
    model.tiles.back().port = port;
    return model.tiles.back();
}

// The engine's reports into the model; the window draws it on its timer.
class CWindowFront : public IStationFront {
public:
    explicit CWindowFront(StationModel& model) : m_model(model) {}

    void Refused(const std::string& reason) override {
        std::lock_guard<std::mutex> hold(m_model.lock);
        m_model.refusal = reason;
        ++m_model.version;
    }
    void Started(const StationFacts& facts) override {
        std::lock_guard<std::mutex> hold(m_model.lock);
        m_model.facts = facts;
        m_model.started = true;
        ++m_model.version;
    }
    void UnitStarted(UnitStatus& unit) override {
        std::lock_guard<std::mutex> hold(m_model.lock);
        Tile& tile = TileOf(m_model, unit.port);
        tile.state = TileState::kRunning;
        tile.percent = 0;
        tile.block = tile.blocks = 0;
        tile.serial = unit.serial;
        tile.slot = unit.slot;
        tile.reason.clear();
        ++m_model.version;
    }
    void UnitProgressed(UnitStatus& unit) override {
        std::lock_guard<std::mutex> hold(m_model.lock);
        Tile& tile = TileOf(m_model, unit.port);
        tile.percent = UnitPercent(unit);
        tile.block = (unit.progress.bytesAcknowledged + kBlockBytes - 1) / kBlockBytes;
        tile.blocks = unit.progress.imageSize > 0 ? (unit.progress.imageSize + kBlockBytes - 1) / kBlockBytes : 0;
        ++m_model.version;
    }
    void UnitEnded(const UnitStatus& unit) override {
        std::lock_guard<std::mutex> hold(m_model.lock);
        Tile& tile = TileOf(m_model, unit.port);
        tile.state = unit.phase == UnitPhase::kPassed   ? TileState::kPassed
                     : unit.phase == UnitPhase::kFailed ? TileState::kFailed
                                                        : TileState::kStopped;
        tile.serial = unit.serial;
        tile.reason = unit.phase == UnitPhase::kPassed ? std::string() : unit.end.reason;
        ++m_model.version;
    }
    void Refresh(const std::vector<const UnitStatus*>&, const StationTotals& totals, unsigned long long) override {
        std::lock_guard<std::mutex> hold(m_model.lock);
        m_model.totals = totals;
        ++m_model.version;
    }
    void Notice(const std::string&) override {}  // the tiles and the counters say it; the record keeps the rest
    void Summary(const std::vector<UnitStatus>&, const StationTotals& totals) override {
        std::lock_guard<std::mutex> hold(m_model.lock);
        m_model.totals = totals;
        ++m_model.version;
    }
    bool OpenStarts(std::string&) override { return true; }  // the window's keys and tiles
    void TakeStarts(std::vector<int>& starts, bool& ended) override {
        std::lock_guard<std::mutex> hold(m_model.lock);
        starts.clear();
        starts.swap(m_model.starts);
        ended = m_model.startsEnded;
    }
    void SlotsReady(const std::vector<std::string>&, const std::vector<bool>&) override {}  // a finished tile keeps its result
    void CloseStarts() override {}

private:
    StationModel& m_model;
};

class CStationWindow {
public:
    CStationWindow(const StationOptions& options, const ProfileOpenFacts& open, const std::string& profileText,
                   const std::string& profileFolder)
        : m_options(options), m_open(open), m_profileText(profileText), m_profileFolder(profileFolder),
          m_front(m_model) {
        for (const std::string& port : options.ports) TileOf(m_model, port);
    }
    ~CStationWindow() {
        WaitForEngine();
        // The controls that used them are gone with the window.
        if (m_hFont != nullptr) DeleteObject(m_hFont);
        if (m_hBigFont != nullptr) DeleteObject(m_hBigFont);
    }

    bool Create(HINSTANCE instance);
    int Status() const { return m_status; }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK TileProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The thread's keys before the dialog manager sees them: true when taken.
    bool TakeKey(const MSG& msg);
    HWND Handle() const { return m_hWnd; }

private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCreate();
    void OnBegin();
    void StartEngine();
    void WaitForEngine();
    void AskStart(int slot);
    void StopAll(StopRequest request);
    void OnClose();
    void SyncTiles();
    void Layout();
    void HeaderTexts(std::wstring texts[3]);
    void SyncHeader();
    void PaintTile(HWND tile, HDC dc);
    bool AnyRunning();

    StationOptions m_options;
    ProfileOpenFacts m_open;
    std::string m_profileText;
    std::string m_profileFolder;
    StationModel m_model;
    CWindowFront m_front;
    HINSTANCE m_hInstance = nullptr;
    HWND m_hWnd = nullptr;
    HWND m_hStopAll = nullptr;
    HWND m_hOperator = nullptr;
    HWND m_hLot = nullptr;
    HWND m_hBegin = nullptr;
    HWND m_hHeader[3] = {nullptr, nullptr, nullptr};
    std::wstring m_shownHeader[3];
    HFONT m_hBigFont = nullptr;
    std::vector<HWND> m_tiles;
    std::vector<std::wstring> m_shownTiles;  // each tile's text as last set
    HFONT m_hFont = nullptr;
    std::thread m_engine;
    bool m_bEngineRunning = false;
    bool m_bClosing = false;
    unsigned m_nShownVersion = ~0u;
    int m_status = 2;
};

std::wstring OwnName();

CStationWindow* FromHandle(HWND hwnd) {
    return reinterpret_cast<CStationWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

bool CStationWindow::Create(HINSTANCE instance) {
    m_hInstance = instance;
    WNDCLASSEXW window = {};
    window.cbSize = sizeof window;
    window.lpfnWndProc = WindowProc;
    window.hInstance = instance;
    window.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window.lpszClassName = kWindowClass;
    WNDCLASSEXW tile = window;
    tile.lpfnWndProc = TileProc;
    tile.hbrBackground = nullptr;  // each tile paints all of itself
    tile.lpszClassName = kTileClass;
    // A class registered already (a second window in one process) is fine.
    RegisterClassExW(&window);
    RegisterClassExW(&tile);
    m_hWnd = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, OwnName().c_str(),
                             WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 1024, 720, nullptr,
                             nullptr, instance, this);
    if (m_hWnd == nullptr) return false;
    ShowWindow(m_hWnd, SW_SHOWNORMAL);  // result ignored: it says whether the window was visible before
    return true;
}

LRESULT CALLBACK CStationWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        CStationWindow* self = static_cast<CStationWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->m_hWnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    CStationWindow* self = FromHandle(hwnd);
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT CALLBACK CStationWindow::TileProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CStationWindow* self = FromHandle(GetParent(hwnd));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        self->PaintTile(hwnd, dc);
        EndPaint(hwnd, &paint);
        return 0;
    }
    if (message == WM_LBUTTONUP) {
        // The tile is its slot's start button.
        self->AskStart(GetDlgCtrlID(hwnd) - kIdTileBase + 1);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CStationWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_SIZE:
            Layout();
            return 0;
        case WM_TIMER:
            if (wParam == kRedrawTimer) SyncTiles();
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kIdStopAll && HIWORD(wParam) == BN_CLICKED) StopAll(StopRequest::kInterrupt);
            if (LOWORD(wParam) == kIdBegin && HIWORD(wParam) == BN_CLICKED) OnBegin();
            return 0;
        case WM_KEL_STATION_ENDED:
            WaitForEngine();
            m_status = static_cast<int>(wParam);
            SyncTiles();
            if (!m_model.refusal.empty()) {
                ShowBox(m_hWnd, Wide(m_model.refusal.c_str()), MB_OK | MB_ICONERROR);
                m_bClosing = true;
            }
            if (m_bClosing) DestroyWindow(m_hWnd);
            else EnableWindow(m_hStopAll, FALSE);  // result ignored: the previous state
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_QUERYENDSESSION:
            if (!m_bEngineRunning) return TRUE;
            SetShutdownBlockReason(m_hWnd, Wide(kTextShutdownReason).c_str());
            return FALSE;
        case WM_ENDSESSION:
            // The session ends when this returns: every unit is stopped and
            // recorded before, as a stop all does.
            if (wParam && m_bEngineRunning) {
                StopAll(StopRequest::kShutDown);
                WaitForEngine();
                ClearShutdownBlockReason(m_hWnd);
            }
            return 0;
        case WM_DESTROY:
            KillTimer(m_hWnd, kRedrawTimer);  // result ignored: the window goes with it
            PostQuitMessage(m_status);
            return 0;
        default:
            return DefWindowProcW(m_hWnd, message, wParam, lParam);
    }
}

HWND Child(HWND parent, const wchar_t* kind, const std::wstring& text, DWORD style, int id) {
    return CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

void CStationWindow::OnCreate() {
    m_hFont = MakeFont(16, false);  // a face with Hangul, on any system's code page
    m_hBigFont = MakeFont(24, true);
    for (int i = 0; i < 3; ++i) {
        m_hHeader[i] = Child(m_hWnd, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, kIdHeader + i);
        SendMessageW(m_hHeader[i], WM_SETFONT, reinterpret_cast<WPARAM>(i == 2 ? m_hBigFont : m_hFont), FALSE);
    }
    m_hStopAll = Child(m_hWnd, L"BUTTON", Wide(kTextStopAll), WS_TABSTOP | BS_PUSHBUTTON, kIdStopAll);
    if (m_open.operatorOpen || m_open.lotOpen) {
        if (m_open.operatorOpen)
            m_hOperator = Child(m_hWnd, L"EDIT", L"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kIdOperator);
        if (m_open.lotOpen) m_hLot = Child(m_hWnd, L"EDIT", L"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kIdLot);
        m_hBegin = Child(m_hWnd, L"BUTTON", Wide(kTextBegin), WS_TABSTOP | BS_DEFPUSHBUTTON, kIdBegin);
        EnableWindow(m_hStopAll, FALSE);  // result ignored: the previous state
        SetFocus(m_hOperator != nullptr ? m_hOperator : m_hLot);
    }
    for (HWND control : {m_hStopAll, m_hOperator, m_hLot, m_hBegin})
        if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
    SetTimer(m_hWnd, kRedrawTimer, kRedrawMs, nullptr);  // result ignored: without it the tiles show the end only
    SyncTiles();
    Layout();
    if (m_hBegin == nullptr) StartEngine();
}

std::wstring EditText(HWND edit) {
    if (edit == nullptr) return std::wstring();
    const int length = GetWindowTextLengthW(edit);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(edit, &text[0], length + 1)));
    return text;
}

// The operator's answers for what the profile leaves open, taken through the
// profile's reader as kelcli --profile --operator --lot would take them.
void CStationWindow::OnBegin() {
    const std::string operatorName = Utf8FromWide(EditText(m_hOperator));
    const std::string lot = Utf8FromWide(EditText(m_hLot));
    if ((m_hOperator != nullptr && operatorName.empty()) || (m_hLot != nullptr && lot.empty())) {
        ShowBox(m_hWnd, Wide(kTextNeedAnswers), MB_OK | MB_ICONINFORMATION);
        return;
    }
    StationOptions options;
    ProfileOpenFacts open;
    std::string problem;
    if (!StationOptionsFromProfile(m_profileText, m_profileFolder, operatorName, lot, options, open, problem)) {
        ShowBox(m_hWnd, Wide(problem.c_str()), MB_OK | MB_ICONERROR);
        return;
    }
    m_options = options;
    for (HWND* edit : {&m_hOperator, &m_hLot, &m_hBegin}) {
        if (*edit != nullptr) DestroyWindow(*edit);
        *edit = nullptr;
    }
    m_open = ProfileOpenFacts{false, false};
    EnableWindow(m_hStopAll, TRUE);  // result ignored: the previous state
    SetFocus(m_hWnd);
    Layout();
    InvalidateRect(m_hWnd, nullptr, TRUE);
    StartEngine();
}

// The window is named after the executable, as the bench dialog is (kel.exe
// shows "kel"): a renamed copy shows its own name.
std::wstring OwnName() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return L"kel";
    std::wstring name(path, length);
    name.erase(0, name.find_last_of(L"\\/") + 1);
    const size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::string UnitProgramBesideUs() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "kelcli.exe";  // then the search path's
    std::wstring full(path, length);
    full.erase(full.find_last_of(L"\\/") + 1);
    return Utf8FromWide(full + L"kelcli.exe");
}

void CStationWindow::StartEngine() {
    m_bEngineRunning = true;
    const HWND window = m_hWnd;
    m_engine = std::thread([this, window] {
        const int status = RunStation(m_options, m_front, UnitProgramBesideUs());
        PostMessageW(window, WM_KEL_STATION_ENDED, static_cast<WPARAM>(status), 0);
    });
}

void CStationWindow::WaitForEngine() {
    if (m_engine.joinable()) m_engine.join();
    m_bEngineRunning = false;
}

void CStationWindow::AskStart(int slot) {
    if (!m_bEngineRunning || !m_options.triggerKey) return;
    std::lock_guard<std::mutex> hold(m_model.lock);
    m_model.starts.push_back(slot);
}

// What kelcli's first Ctrl+C does: no new unit, each under way stopped and
// recorded as STOPPED; then the station ends.
void CStationWindow::StopAll(StopRequest request) {
    RequestStationStop(request);
    std::lock_guard<std::mutex> hold(m_model.lock);
    m_model.startsEnded = true;
}

bool CStationWindow::AnyRunning() {
    std::lock_guard<std::mutex> hold(m_model.lock);
    for (const Tile& tile : m_model.tiles)
        if (tile.state == TileState::kRunning) return true;
    return false;
}

void CStationWindow::OnClose() {
    if (!m_bEngineRunning) {
        DestroyWindow(m_hWnd);
        return;
    }
    if (m_bClosing) return;  // asked already: the window goes once the units are stopped
    if (AnyRunning() && MessageBoxW(m_hWnd, Wide(kTextAskClose).c_str(), Wide(kTextTitle).c_str(),
                                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    m_bClosing = true;
    StopAll(StopRequest::kClose);
}

bool CStationWindow::TakeKey(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || !m_bEngineRunning || !m_options.triggerKey) return false;
    if (msg.hwnd != m_hWnd && GetParent(msg.hwnd) != m_hWnd) return false;
    if (msg.wParam == VK_SPACE || msg.wParam == VK_RETURN) {
        AskStart(kAllSlots);
        return true;
    }
    int slot = 0;
    if (msg.wParam >= '1' && msg.wParam <= '9') slot = static_cast<int>(msg.wParam - '0');
    if (msg.wParam >= VK_NUMPAD1 && msg.wParam <= VK_NUMPAD9) slot = static_cast<int>(msg.wParam - VK_NUMPAD0);
    if (slot == 0) return false;
    AskStart(slot);
    return true;
}

const char* StateText(const Tile& tile) {
    switch (tile.state) {
        case TileState::kReady: return kTextReady;
        case TileState::kRunning: return kTextRunning;
        case TileState::kPassed: return kTextPassed;
        case TileState::kFailed: return kTextFailed;
        case TileState::kStopped: return kTextStopped;
    }
    return kTextReady;
}

std::wstring StateWords(const Tile& tile) {
    if (tile.state == TileState::kRunning) return Printed(kTextRunning, tile.percent);
    return Wide(StateText(tile));
}

// The tile's text as a screen reader (and a test) reads it: slot, port,
// state, detail, serial number.
// The port, and where it is on the machine when the system tells more than
// its name: a COM number the system moved is still the same fixture slot.
std::wstring PortWords(const Tile& tile) {
    std::wstring words = WideFromUtf8(tile.port);
    if (!tile.slot.empty() && tile.slot != tile.port) words += L" (" + WideFromUtf8(tile.slot) + L")";
    return words;
}

std::wstring TileText(size_t index, const Tile& tile) {
    std::wstring text = std::to_wstring(index + 1) + L" " + PortWords(tile) + L": " + StateWords(tile);
    if (tile.state == TileState::kRunning && tile.blocks > 0) text += L" " + Printed(kTextBlock, tile.block, tile.blocks);
    if (!tile.reason.empty()) text += L" (" + Wide(tile.reason.c_str()) + L")";
    if (!tile.serial.empty()) text += L" " + WideFromUtf8(tile.serial);
    return text;
}

// The model's changes onto the screen: a tile window per slot (a port that
// appears gets its own), their texts, and the header.
void CStationWindow::SyncTiles() {
    SyncHeader();
    std::vector<std::wstring> texts;
    {
        std::lock_guard<std::mutex> hold(m_model.lock);
        if (m_model.version == m_nShownVersion && m_tiles.size() == m_model.tiles.size()) return;
        m_nShownVersion = m_model.version;
        for (size_t i = 0; i < m_model.tiles.size(); ++i) texts.push_back(TileText(i, m_model.tiles[i]));
    }
    const bool added = m_tiles.size() < texts.size();
    while (m_tiles.size() < texts.size()) {
        m_tiles.push_back(Child(m_hWnd, kTileClass, L"", 0, kIdTileBase + static_cast<int>(m_tiles.size())));
        m_shownTiles.push_back(std::wstring());
    }
    if (added) Layout();
    // Only a tile whose text changed is drawn again: 64 units cost no more
    // than the tiles that moved.
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == m_shownTiles[i]) continue;
        m_shownTiles[i] = texts[i];
        SetWindowTextW(m_tiles[i], texts[i].c_str());  // result ignored: the paint reads the model
        InvalidateRect(m_tiles[i], nullptr, FALSE);
    }
}

void CStationWindow::SyncHeader() {
    std::wstring texts[3];
    HeaderTexts(texts);
    for (int i = 0; i < 3; ++i) {
        if (texts[i] == m_shownHeader[i]) continue;  // unchanged: no flicker
        m_shownHeader[i] = texts[i];
        SetWindowTextW(m_hHeader[i], texts[i].c_str());  // result ignored: the next change tries again
    }
}

// A grid that fits the slots into the window, as near to square tiles as the
// window's shape allows.
void CStationWindow::Layout() {
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top - kHeaderHeight;
    MoveWindow(m_hStopAll, width - 150, 10, 140, 40, TRUE);
    const int headerTops[3] = {8, 36, 66};
    const int headerHeights[3] = {24, 24, 36};
    for (int i = 0; i < 3; ++i)
        MoveWindow(m_hHeader[i], 12, headerTops[i], (i == 2 ? 540 : width - 170), headerHeights[i], TRUE);
    int x = 560;
    for (HWND edit : {m_hOperator, m_hLot}) {
        if (edit == nullptr) continue;
        MoveWindow(edit, x, 62, 130, 24, TRUE);
        x += 140;
    }
    if (m_hBegin != nullptr) MoveWindow(m_hBegin, x, 60, 90, 28, TRUE);
    const int count = static_cast<int>(m_tiles.size());
    if (count == 0 || width <= 0 || height <= 0) return;
    int columns = static_cast<int>(std::ceil(std::sqrt(count * static_cast<double>(width) / height)));
    if (columns < 1) columns = 1;
    if (columns > count) columns = count;
    const int rows = (count + columns - 1) / columns;
    const int tileWidth = (width - kGap) / columns - kGap;
    const int tileHeight = (height - kGap) / rows - kGap;
    for (int i = 0; i < count; ++i)
        MoveWindow(m_tiles[static_cast<size_t>(i)], kGap + (i % columns) * (tileWidth + kGap),
                   kHeaderHeight + kGap + (i / columns) * (tileHeight + kGap), tileWidth, tileHeight, TRUE);
}

void DrawLine(HDC dc, const std::wstring& text, RECT box, UINT format) {
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format | DT_NOPREFIX);
}

std::string UnitsPerHour(const StationTotals& totals) {
    if (totals.passed == 0 || totals.workMs < kUnitsPerHourAfterMs) return "-";
    char text[32];
    snprintf(text, sizeof text, "%.0f", totals.passed * 3600000.0 / static_cast<double>(totals.workMs));
    return text;
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The header's three lines: the station and its image, who and which lot
// with the keys, the counters. Controls of their own, so a screen reader
// reads them as they are shown.
void CStationWindow::HeaderTexts(std::wstring texts[3]) {
    StationFacts facts;
    StationTotals totals;
    bool started = false;
    {
        std::lock_guard<std::mutex> hold(m_model.lock);
        facts = m_model.facts;
        totals = m_model.totals;
        started = m_model.started;
    }
    const std::string image = started ? FileNameOf(facts.imagePath) : FileNameOf(m_options.file);
    const std::string name = started ? facts.name : m_options.station;
    // The names are UTF-8, the words the program's own: put together as wide text.
    texts[0] = Wide(kTextStation) + L" " + WideFromUtf8(name) + L"    " + Wide(kTextImage) + L" " +
               WideFromUtf8(image) + L"  " +
               Printed(kTextImageFacts, started ? facts.imageSize : 0LL,
                       started ? facts.imageSha256.substr(0, 16).c_str() : "");
    std::wstring help = Wide(m_options.triggerKey ? kTextKeysHelp : kTextArrivalHelp);
    if (!m_bEngineRunning && m_hBegin == nullptr && started) help = Wide(kTextStationEnded);
    texts[1] = Wide(kTextOperator) + L" " + (m_open.operatorOpen ? L"?" : WideFromUtf8(m_options.operatorName)) +
               L"    " + Wide(kTextLot) + L" " + (m_open.lotOpen ? L"?" : WideFromUtf8(m_options.lot)) + L"    " +
               help;
    texts[2] = Printed(kTextCounters, totals.passed, totals.failed, totals.stopped, UnitsPerHour(totals).c_str());
}

COLORREF TileColour(TileState state) {
    switch (state) {
        case TileState::kReady: return RGB(224, 224, 224);
        case TileState::kRunning: return RGB(255, 236, 160);
        case TileState::kPassed: return RGB(40, 170, 70);
        case TileState::kFailed: return RGB(210, 40, 40);
        case TileState::kStopped: return RGB(150, 150, 160);
    }
    return RGB(224, 224, 224);
}

void CStationWindow::PaintTile(HWND window, HDC dc) {
    const size_t index = static_cast<size_t>(GetDlgCtrlID(window) - kIdTileBase);
    Tile tile;
    {
        std::lock_guard<std::mutex> hold(m_model.lock);
        if (index >= m_model.tiles.size()) return;
        tile = m_model.tiles[index];
    }
    RECT box;
    ::GetClientRect(window, &box);
    HBRUSH brush = CreateSolidBrush(TileColour(tile.state));
    FillRect(dc, &box, brush);
    DeleteObject(brush);
    const bool dark = tile.state == TileState::kPassed || tile.state == TileState::kFailed;
    SetTextColor(dc, dark ? RGB(255, 255, 255) : RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    const int height = box.bottom - box.top;
    HFONT small = MakeFont(height / 9 > 11 ? height / 9 : 11, false);
    HFONT large = MakeFont(height / 4 > 14 ? height / 4 : 14, true);
    HGDIOBJ old = SelectObject(dc, small);
    RECT top = {box.left + 6, box.top + 4, box.right - 6, box.top + 4 + height / 6};
    DrawLine(dc, std::to_wstring(index + 1) + L"  " + PortWords(tile), top, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
    SelectObject(dc, large);
    RECT middle = {box.left + 4, box.top + height / 6, box.right - 4, box.top + height * 3 / 5};
    DrawLine(dc, StateWords(tile), middle, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, small);
    RECT detail = {box.left + 6, box.top + height * 3 / 5, box.right - 6, box.bottom - height / 6};
    std::wstring words;
    if (tile.state == TileState::kRunning && tile.blocks > 0) words = Printed(kTextBlock, tile.block, tile.blocks);
    if (!tile.reason.empty()) words = Wide(tile.reason.c_str());
    DrawLine(dc, words, detail, DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS);
    RECT bottom = {box.left + 6, box.bottom - height / 6, box.right - 6, box.bottom - 2};
    DrawLine(dc, WideFromUtf8(tile.serial), bottom, DT_CENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    DeleteObject(small);
    DeleteObject(large);
}

bool ReadProfile(const std::string& path, std::string& text) {
    const long long size = ImageFileSize(path.c_str());
    long long fileSize = 0;
    return size >= 0 && size <= kProfileLimit && ReadImageBytesAt(path.c_str(), 0, static_cast<size_t>(size), text, fileSize);
}

}  // namespace

bool IsStationProfileName(const std::wstring& path) {
    const std::wstring ending = L".kelstation";
    if (path.size() <= ending.size()) return false;
    // ASCII without case, by hand: a comparison of the system's would tie
    // kel to a newer Windows than the rest of it needs.
    for (size_t i = 0; i < ending.size(); ++i) {
        wchar_t ch = path[path.size() - ending.size() + i];
        if (ch >= L'A' && ch <= L'Z') ch = static_cast<wchar_t>(ch - L'A' + L'a');
        if (ch != ending[i]) return false;
    }
    return true;
}

int RunStationWindow(HINSTANCE instance, const std::wstring& profilePath) {
    const std::string path = Utf8FromWide(profilePath);
    std::string text;
    if (!ReadProfile(path, text)) {
        ShowBox(nullptr, Wide(kTextProfileNotRead) + L"\n" + profilePath, MB_OK | MB_ICONERROR);
        return 2;
    }
    StationOptions options;
    ProfileOpenFacts open;
    std::string problem;
    // The profile is checked whole before the window: the operator's answers
    // come later, through the same reader.
    if (!StationOptionsFromProfile(text, ProfileFolderOf(path), std::string(), std::string(), options, open, problem)) {
        ShowBox(nullptr, Wide(kTextProfileRefused) + L"\n" + profilePath + L"\n\n" + Wide(problem.c_str()),
                MB_OK | MB_ICONERROR);
        return 2;
    }
    CStationWindow window(options, open, text, ProfileFolderOf(path));
    if (!window.Create(instance)) return 2;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (window.TakeKey(msg)) continue;
        if (IsDialogMessageW(window.Handle(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return window.Status();
}
