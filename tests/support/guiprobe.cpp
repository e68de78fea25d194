// guiprobe: drives and reads the windows of other programs in the same Wine
// prefix (or Windows session), for tests run from the Linux side. It prints
// plain text lines (CP949 text, as the windows hold it) and exits with 0 on
// success, 1 when what was asked for was not found (or a wait timed out) and
// 2 on a usage error.
//
//   guiprobe.exe COMMAND ARGUMENTS...
//
// WINDOW names a top-level window:
//   TITLE              the visible window with exactly this title (CP949)
//   #1A2B              a window handle in hex, as printed (also a child's)
//   owned:WINDOW       the visible window owned by WINDOW, such as
//                      owned:TITLE or owned:#1A2B (a dialog or message box
//                      opened over it)
//   msgbox:CAPTION     a message box with this caption: a dialog (#32770)
//                      with a static text of id 0xFFFF; CAPTION may be empty
// CONTROL names a window inside it: a control id (decimal, or hex with 0x;
// -1 allowed), a path of ids through nested controls ("1001/1001" is the edit
// inside combo box 1001), or "-" for the window itself.
//
// Commands (times in milliseconds; the default time-out is 10000):
//   wait WINDOW [TIMEOUT]          waits until the window exists; prints
//                                  "hwnd HEX" (usable as #HEX) and "pid N"
//   gone WINDOW [TIMEOUT]          waits until no such window exists
//   info WINDOW                    hwnd, pid, class, style, exstyle, visible,
//                                  enabled, iconic, rect, client, owner, text:
//                                  one "name value" line each (handles that a
//                                  window returns, such as WM_GETICON's, come
//                                  back as 0 across processes under Wine)
//   children WINDOW [CONTROL]      one line per direct child, in Z order (for a
//                                  dialog: creation and tab order):
//                                  child I id=N class=C style=0x.. exstyle=0x..
//                                  visible=0|1 enabled=0|1 rect=l,t,r,b text=T
//                                  (rect in the parent's client coordinates)
//   text WINDOW [CONTROL]          prints the text (WM_GETTEXT)
//   settext WINDOW CONTROL TEXT    sets the text (WM_SETTEXT)
//   paste WINDOW CONTROL TEXT      pastes TEXT (from the probe's wide command
//                                  line, so any name arrives whole) in place
//                                  of the control's text, as a user's Ctrl+V
//                                  does: the clipboard in UTF-16, the text
//                                  selected, then WM_PASTE
//   combo WINDOW CONTROL           "count N", "selected I", "text T", "dropped
//                                  l,t,r,b" (CB_GETDROPPEDCONTROLRECT), then
//                                  "item I T" per list item
//   focus WINDOW                   prints the focused control of the window's
//                                  thread: "focus id=N class=C hwnd=HEX"
//   click WINDOW CONTROL           posts BM_CLICK
//   type WINDOW CONTROL TEXT       posts WM_CHAR for each character
//   key WINDOW CONTROL KEY [alt]   posts the key's WM_KEYDOWN and WM_KEYUP
//                                  (WM_SYSKEYDOWN/UP with the Alt bit for
//                                  "alt"); KEY: RETURN ESCAPE TAB DOWN UP HOME
//                                  END F4 SPACE, or a virtual-key number
//   clicks WINDOW CONTROL COUNT GAP  posts COUNT clicks of the left button at
//                                  the control's centre, GAP ms apart (the
//                                  second and later as double-clicks, as the
//                                  system makes them), all from this one
//                                  process so that their spacing holds
//   hold WINDOW CONTROL KEY MS [click]  a key held down for MS ms: its
//                                  WM_KEYDOWN, the repeats every 30 ms
//                                  (previous-state bit set), then its
//                                  WM_KEYUP. With "click", BM_CLICK follows
//                                  the first WM_KEYDOWN: Enter on a focused
//                                  push button, as Windows makes it (Wine's
//                                  dialog manager does not make the focused
//                                  button the default one, so its Enter
//                                  alone would go to IDOK)
//   post WINDOW CONTROL MSG WPARAM LPARAM   posts a message (numbers)
//   send WINDOW CONTROL MSG WPARAM LPARAM   sends it (5 s time-out); prints
//                                  "result N"
//   close WINDOW                   posts WM_SYSCOMMAND SC_CLOSE (the title
//                                  bar's and system menu's Close)
//   msgbox CAPTION [TIMEOUT]       waits for a message box with this caption;
//                                  prints "hwnd", "caption", "text", "owner"
//                                  and "button ID TEXT" per button
//   peek WINDOW OFFSET KIND        reads the memory of the window's process at
//                                  its module (GWLP_HINSTANCE) + OFFSET; KIND:
//                                  int32 (prints the number) or cstring (a
//                                  char* there; prints the text it points to)
//   handles WINDOW                 how many handles the window's process
//                                  holds: "count N" (GetProcessHandleCount;
//                                  Wine 8 answers 0), "listed N" (its entries
//                                  in the system's handle list), then
//                                  "type T access=0x.. N" per object type and
//                                  access among those entries
//   acp                            prints "acp N": the ANSI code page this
//                                  process runs under (Wine takes it from the
//                                  locale of the Linux environment)
//   regvolatile HKLM\SUBKEY       creates a volatile registry key (one that
//                                  lives only as long as the wineserver),
//                                  such as the serial device list under
//                                  HKLM\Hardware, which reg.exe cannot make;
//                                  prints "created" or "exists"
//   drop WINDOW PATH...           drops these files on the window as Explorer
//                                  would: a DROPFILES block (UTF-16 names,
//                                  taken from the probe's own command line
//                                  so that any name arrives whole) is written
//                                  into the window's process, whose memory
//                                  an HDROP is, and WM_DROPFILES is posted
//   devicechange WINDOW EVENT [PORT [COUNT]]  sends WM_DEVICECHANGE (COUNT
//                                  times in a row, default 1) as the system does
//                                  to top-level windows: EVENT "nodes"
//                                  (DBT_DEVNODES_CHANGED), or "arrival" /
//                                  "removal" of serial port PORT (a
//                                  DEV_BROADCAST_PORT, which the system
//                                  carries across processes); "result N"
//   regraw HKCU\SUBKEY NAME TYPE HEX  stores the bytes HEX (such as 41004200)
//                                  exactly as given as value NAME of type
//                                  TYPE (a number: 1 REG_SZ, 3 REG_BINARY,
//                                  4 REG_DWORD...), creating the key (under
//                                  HKLM: a key that exists); for the
//                                  shapes reg.exe straightens out (a text
//                                  without its NUL); prints "stored N"
//   dlu FACE POINTS STYLE X Y CX CY  maps a control's dialog-unit position and
//                                  size to pixels for a dialog with this font
//                                  and style (hex), as the dialog manager
//                                  does: "rect l,t,r,b"
#include <windows.h>

#include <dbt.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const DWORD kDefaultTimeoutMs = 10000;
const DWORD kPollMs = 50;
const int kMessageBoxTextId = 0xFFFF;

enum ExitCode { kOk = 0, kNotFound = 1, kUsage = 2 };

// --- Finding windows ----------------------------------------------------------

// Wide text to the ANSI code page (CP949 in the Korean prefix).
std::string Narrow(const WCHAR* text) {
    char buffer[8192];
    int length = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return length > 0 ? std::string(buffer, length - 1) : std::string();
}

// Texts are read as UTF-16 and converted here: Wine hands some ANSI texts
// across processes unconverted (CB_GETLBTEXT arrives as UTF-16 in an ANSI
// buffer), the wide messages are reliable.
std::string WindowText(HWND window) {
    WCHAR text[4096];
    text[0] = L'\0';
    DWORD_PTR got = 0;
    // WM_GETTEXT with a time-out: a hung target must not hang the probe.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof text / sizeof text[0],
                             reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &got))
        return std::string();
    text[sizeof text / sizeof text[0] - 1] = L'\0';
    return Narrow(text);
}

std::string ClassName(HWND window) {
    char name[256];
    int length = GetClassNameA(window, name, sizeof name);
    return std::string(name, length > 0 ? length : 0);
}

struct TopLevelSearch {
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    reinterpret_cast<TopLevelSearch*>(param)->found.push_back(window);
    return TRUE;
}

std::vector<HWND> TopLevelWindows() {
    TopLevelSearch search;
    EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool IsMessageBox(HWND window) {
    if (ClassName(window) != "#32770") return false;
    HWND text = GetDlgItem(window, kMessageBoxTextId);
    return text != nullptr && ClassName(text) == "Static";
}

HWND FindByTitle(const std::string& title) {
    for (HWND window : TopLevelWindows()) {
        if (IsWindowVisible(window) && WindowText(window) == title) return window;
    }
    return nullptr;
}

HWND FindTargetWindow(const std::string& target) {
    if (target.compare(0, 1, "#") == 0) {
        HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(strtoull(target.c_str() + 1, nullptr, 16)));
        return IsWindow(window) ? window : nullptr;
    }
    if (target.compare(0, 6, "owned:") == 0) {
        HWND owner = FindTargetWindow(target.substr(6));
        if (owner == nullptr) return nullptr;
        for (HWND window : TopLevelWindows()) {
            if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == owner) return window;
        }
        return nullptr;
    }
    if (target.compare(0, 7, "msgbox:") == 0) {
        std::string caption = target.substr(7);
        for (HWND window : TopLevelWindows()) {
            if (IsWindowVisible(window) && IsMessageBox(window) &&
                (caption.empty() || WindowText(window) == caption))
                return window;
        }
        return nullptr;
    }
    return FindByTitle(target);
}

HWND WaitForWindow(const std::string& target, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindTargetWindow(target);
        if (window != nullptr) return window;
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(kPollMs);
    }
}

// Resolves CONTROL inside `window`: "-" is the window itself, otherwise a
// path of control ids separated by "/".
HWND FindControl(HWND window, const std::string& path) {
    if (path == "-") return window;
    HWND current = window;
    size_t begin = 0;
    while (current != nullptr && begin <= path.size()) {
        size_t end = path.find('/', begin);
        std::string part = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        int id = static_cast<int>(strtol(part.c_str(), nullptr, 0));
        current = GetDlgItem(current, id);
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return current;
}

DWORD ParseTimeout(int argc, char** argv, int index) {
    return argc > index ? static_cast<DWORD>(strtoul(argv[index], nullptr, 0)) : kDefaultTimeoutMs;
}

// --- Output ---------------------------------------------------------------------

void PrintRect(const char* name, const RECT& rect) {
    printf("%s %ld,%ld,%ld,%ld\n", name, static_cast<long>(rect.left), static_cast<long>(rect.top),
           static_cast<long>(rect.right), static_cast<long>(rect.bottom));
}

// Texts go out on one line: line breaks inside become "\n".
std::string OneLine(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\r') continue;
        if (ch == '\n') out += "\\n";
        else out += ch;
    }
    return out;
}

// A child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// --- Commands ---------------------------------------------------------------------

int CmdWait(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    printf("hwnd %p\npid %lu\n", static_cast<void*>(window), static_cast<unsigned long>(pid));
    return kOk;
}

int CmdGone(const std::string& target, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (FindTargetWindow(target) != nullptr) {
        if (GetTickCount() - start >= timeoutMs) {
            printf("still there\n");
            return kNotFound;
        }
        Sleep(kPollMs);
    }
    printf("gone\n");
    return kOk;
}

LRESULT SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

int CmdInfo(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    RECT rect;
    GetWindowRect(window, &rect);
    RECT client;
    GetClientRect(window, &client);
    printf("hwnd %p\n", static_cast<void*>(window));
    printf("pid %lu\n", static_cast<unsigned long>(pid));
    printf("class %s\n", ClassName(window).c_str());
    printf("style 0x%08lX\n", static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)));
    printf("exstyle 0x%08lX\n", static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)));
    printf("visible %d\nenabled %d\niconic %d\n", IsWindowVisible(window) ? 1 : 0,
           IsWindowEnabled(window) ? 1 : 0, IsIconic(window) ? 1 : 0);
    PrintRect("rect", rect);
    PrintRect("client", client);
    printf("owner %p\n", static_cast<void*>(GetWindow(window, GW_OWNER)));
    printf("text %s\n", OneLine(WindowText(window)).c_str());
    return kOk;
}

int CmdChildren(HWND parent) {
    int index = 0;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT), ++index) {
        RECT rect = ChildRect(child);
        printf("child %d id=%d class=%s style=0x%08lX exstyle=0x%08lX visible=%d enabled=%d "
               "rect=%ld,%ld,%ld,%ld text=%s\n",
               index, static_cast<int>(GetDlgCtrlID(child)), ClassName(child).c_str(),
               static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)),
               static_cast<unsigned long>(GetWindowLongA(child, GWL_EXSTYLE)),
               IsWindowVisible(child) ? 1 : 0, IsWindowEnabled(child) ? 1 : 0,
               static_cast<long>(rect.left), static_cast<long>(rect.top),
               static_cast<long>(rect.right), static_cast<long>(rect.bottom),
               OneLine(WindowText(child)).c_str());
    }
    return kOk;
}

int CmdCombo(HWND combo) {
    LRESULT count = SendWithTimeout(combo, CB_GETCOUNT, 0, 0);
    printf("count %ld\n", static_cast<long>(count));
    printf("selected %ld\n", static_cast<long>(SendWithTimeout(combo, CB_GETCURSEL, 0, 0)));
    printf("text %s\n", OneLine(WindowText(combo)).c_str());
    RECT dropped = {0, 0, 0, 0};
    SendWithTimeout(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    PrintRect("dropped", dropped);
    for (LRESULT i = 0; i < count; ++i) {
        WCHAR item[1024];
        item[0] = L'\0';
        DWORD_PTR length = 0;
        if (SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0, SMTO_ABORTIFHUNG, 5000,
                                &length) &&
            length < sizeof item / sizeof item[0]) {
            DWORD_PTR got = 0;
            SendMessageTimeoutW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item),
                                SMTO_ABORTIFHUNG, 5000, &got);
        }
        printf("item %ld %s\n", static_cast<long>(i), OneLine(Narrow(item)).c_str());
    }
    return kOk;
}

int CmdFocus(HWND window) {
    GUITHREADINFO info;
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || info.hwndFocus == nullptr) {
        printf("focus none\n");
        return kNotFound;
    }
    printf("focus id=%d class=%s hwnd=%p\n", static_cast<int>(GetDlgCtrlID(info.hwndFocus)),
           ClassName(info.hwndFocus).c_str(), static_cast<void*>(info.hwndFocus));
    return kOk;
}

int CmdType(HWND target, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        PostMessageA(target, WM_CHAR, *p, 1);
    return kOk;
}

int ParseKey(const std::string& name) {
    static const struct {
        const char* name;
        int key;
    } keys[] = {{"RETURN", VK_RETURN}, {"ESCAPE", VK_ESCAPE}, {"TAB", VK_TAB}, {"DOWN", VK_DOWN},
                {"UP", VK_UP},         {"HOME", VK_HOME},     {"END", VK_END}, {"F4", VK_F4},
                {"SPACE", VK_SPACE}};
    for (const auto& entry : keys) {
        if (name == entry.name) return entry.key;
    }
    return static_cast<int>(strtol(name.c_str(), nullptr, 0));
}

int CmdKey(HWND target, int key, bool alt) {
    UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    LPARAM up = down | (1 << 30) | (static_cast<LPARAM>(1) << 31);
    if (alt) {
        const LPARAM altBit = 1 << 29;  // the context code: Alt is held
        PostMessageA(target, WM_SYSKEYDOWN, static_cast<WPARAM>(key), down | altBit);
        PostMessageA(target, WM_SYSKEYUP, static_cast<WPARAM>(key), up | altBit);
    } else {
        PostMessageA(target, WM_KEYDOWN, static_cast<WPARAM>(key), down);
        PostMessageA(target, WM_KEYUP, static_cast<WPARAM>(key), up);
    }
    return kOk;
}

int CmdClicks(HWND target, int count, DWORD gapMs) {
    RECT client;
    if (!GetClientRect(target, &client)) return kNotFound;
    const LPARAM centre = MAKELPARAM((client.right - client.left) / 2, (client.bottom - client.top) / 2);
    for (int i = 0; i < count; ++i) {
        if (i > 0) Sleep(gapMs);
        PostMessageA(target, i == 0 ? WM_LBUTTONDOWN : WM_LBUTTONDBLCLK, MK_LBUTTON, centre);
        PostMessageA(target, WM_LBUTTONUP, 0, centre);
    }
    return kOk;
}

int CmdHold(HWND target, int key, DWORD holdMs, bool click) {
    const DWORD kRepeatMs = 30;
    UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    const LPARAM repeat = down | (1 << 30);
    PostMessageA(target, WM_KEYDOWN, static_cast<WPARAM>(key), down);
    if (click) PostMessageA(target, BM_CLICK, 0, 0);
    for (DWORD held = 0; held < holdMs; held += kRepeatMs) {
        Sleep(kRepeatMs);
        PostMessageA(target, WM_KEYDOWN, static_cast<WPARAM>(key), repeat);
    }
    PostMessageA(target, WM_KEYUP, static_cast<WPARAM>(key), repeat | (static_cast<LPARAM>(1) << 31));
    return kOk;
}

int CmdMessageBox(HWND box) {
    printf("hwnd %p\n", static_cast<void*>(box));
    printf("caption %s\n", OneLine(WindowText(box)).c_str());
    printf("text %s\n", OneLine(WindowText(GetDlgItem(box, kMessageBoxTextId))).c_str());
    printf("owner %p\n", static_cast<void*>(GetWindow(box, GW_OWNER)));
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) == "Button" && IsWindowVisible(child))
            printf("button %d %s\n", static_cast<int>(GetDlgCtrlID(child)), OneLine(WindowText(child)).c_str());
    }
    return kOk;
}

// Reads `size` bytes of another process; false when it cannot.
bool ReadRemote(HANDLE process, ULONG_PTR address, void* buffer, SIZE_T size) {
    SIZE_T got = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), buffer, size, &got) && got == size;
}

int CmdPeek(HWND window, ULONG_PTR offset, const std::string& kind) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    ULONG_PTR base = static_cast<ULONG_PTR>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    HANDLE process = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        printf("error cannot open process %lu\n", static_cast<unsigned long>(pid));
        return kNotFound;
    }
    int status = kOk;
    if (kind == "int32") {
        INT32 value = 0;
        if (ReadRemote(process, base + offset, &value, sizeof value)) printf("%ld\n", static_cast<long>(value));
        else status = kNotFound;
    } else if (kind == "cstring") {
        ULONG_PTR text = 0;
        char buffer[1024];
        if (ReadRemote(process, base + offset, &text, sizeof text)) {
            // Byte by byte up to the NUL: the text may end right before an
            // unreadable page.
            size_t length = 0;
            while (length + 1 < sizeof buffer && ReadRemote(process, text + length, buffer + length, 1) &&
                   buffer[length] != '\0')
                ++length;
            buffer[length] = '\0';
            printf("%s\n", OneLine(buffer).c_str());
        } else {
            status = kNotFound;
        }
    } else {
        status = kUsage;
    }
    if (status == kNotFound) printf("error cannot read\n");
    CloseHandle(process);
    return status;
}

// One entry of the system's handle list (NtQuerySystemInformation class 16,
// SystemHandleInformation), as the system lays it out.
struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
struct SystemHandleList {
    ULONG count;
    SystemHandleEntry entries[1];
};
const ULONG kSystemHandleInformation = 16;
const LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// The process's entries in the system's handle list, counted by object type
// and access; false when the list cannot be read.
bool ListedHandles(DWORD pid, std::map<std::pair<int, unsigned long>, long>* counts) {
    typedef LONG(WINAPI * QueryFn)(ULONG, PVOID, ULONG, PULONG);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    QueryFn query = ntdll ? reinterpret_cast<QueryFn>(
                                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                          : nullptr;
    if (query == nullptr) return false;
    std::vector<ULONGLONG> buffer(8192);  // 8-byte aligned, grown while too small
    LONG status;
    for (;;) {
        ULONG needed = 0;
        status = query(kSystemHandleInformation, buffer.data(),
                       static_cast<ULONG>(buffer.size() * sizeof buffer[0]), &needed);
        if (status != kStatusInfoLengthMismatch || buffer.size() > (1u << 24)) break;
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) return false;
    const SystemHandleList* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
    for (ULONG i = 0; i < list->count; ++i) {
        const SystemHandleEntry& entry = list->entries[i];
        if (entry.ownerPid == pid) ++(*counts)[{entry.objectType, static_cast<unsigned long>(entry.access)}];
    }
    return true;
}

int CmdHandleCount(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        printf("error cannot open process %lu\n", static_cast<unsigned long>(pid));
        return kNotFound;
    }
    DWORD count = 0;
    const bool counted = GetProcessHandleCount(process, &count) != FALSE;
    // The probe's own handle on the process lives in the probe: it is in
    // neither count.
    CloseHandle(process);
    std::map<std::pair<int, unsigned long>, long> listed;
    if (!counted || !ListedHandles(pid, &listed)) {
        printf("error cannot count\n");
        return kNotFound;
    }
    long total = 0;
    for (const auto& entry : listed) total += entry.second;
    printf("count %lu\nlisted %ld\n", static_cast<unsigned long>(count), total);
    for (const auto& entry : listed)
        printf("type %d access=0x%08lX %ld\n", entry.first.first, entry.first.second, entry.second);
    return kOk;
}

// An in-memory extended dialog template with no controls: just enough for
// the dialog manager to work out the dialog's base units.
std::vector<WORD> EmptyDialogTemplate(const std::string& face, WORD points, DWORD style) {
    std::vector<WORD> words;
    auto put32 = [&words](DWORD value) {
        words.push_back(LOWORD(value));
        words.push_back(HIWORD(value));
    };
    words.push_back(1);       // dlgVer
    words.push_back(0xFFFF);  // signature: extended template
    put32(0);                 // helpID
    put32(0);                 // exStyle
    put32((style & ~WS_VISIBLE) | DS_SETFONT);
    words.push_back(0);  // no controls
    words.push_back(0);
    words.push_back(0);
    words.push_back(100);
    words.push_back(100);
    words.push_back(0);  // no menu
    words.push_back(0);  // standard class
    words.push_back(0);  // no title
    words.push_back(points);
    words.push_back(0);           // weight
    words.push_back(0x0100);      // not italic, charset 1
    WCHAR wideFace[LF_FACESIZE];
    int length = MultiByteToWideChar(CP_ACP, 0, face.c_str(), -1, wideFace, LF_FACESIZE);
    for (int i = 0; i < length; ++i) words.push_back(static_cast<WORD>(wideFace[i]));
    if (length == 0) words.push_back(0);
    return words;
}

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

int CmdDialogUnits(const std::string& face, int points, DWORD style, const RECT& units) {
    std::vector<WORD> words = EmptyDialogTemplate(face, static_cast<WORD>(points), style);
    HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                             reinterpret_cast<LPCDLGTEMPLATEA>(words.data()), nullptr,
                                             &QuietDialogProc, 0);
    if (dialog == nullptr) {
        printf("error cannot create a dialog\n");
        return kNotFound;
    }
    // The dialog manager maps the origin and the size of a control each on
    // its own (rounding each), and so does this: the rectangle's right and
    // bottom carry the size through MapDialogRect.
    RECT mapped = units;
    MapDialogRect(dialog, &mapped);
    DestroyWindow(dialog);
    RECT rect = {mapped.left, mapped.top, mapped.left + mapped.right, mapped.top + mapped.bottom};
    PrintRect("rect", rect);
    return kOk;
}

int CmdCreateVolatileKey(const std::string& path) {
    const std::string root = "HKLM\\";
    if (path.compare(0, root.size(), root) != 0) return kUsage;
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str() + root.size(), 0, nullptr,
                                  REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (status != ERROR_SUCCESS) {
        printf("error %ld\n", static_cast<long>(status));
        return kNotFound;
    }
    RegCloseKey(key);
    printf("%s\n", disposition == REG_CREATED_NEW_KEY ? "created" : "exists");
    return kOk;
}

// The probe's arguments in UTF-16, from its wide command line.
std::vector<std::wstring> WideArguments() {
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(list[i]);
    LocalFree(list);
    return arguments;
}

// The DROPFILES header as the shell lays it out, followed by the names.
struct DropHeader {
    DWORD pFiles;  // offset of the first name
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};

int CmdPaste(HWND control, const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    void* locked = memory != nullptr ? GlobalLock(memory) : nullptr;
    if (locked == nullptr) {
        if (memory != nullptr) GlobalFree(memory);
        printf("error no memory for the clipboard\n");
        return kNotFound;
    }
    memcpy(locked, text.c_str(), bytes);
    GlobalUnlock(memory);
    // The clipboard may be held by another program for a moment.
    bool opened = false;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
        opened = OpenClipboard(nullptr) != FALSE;
        if (!opened) Sleep(100);
    }
    // The clipboard owns the memory once SetClipboardData took it.
    const bool placed = opened && EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (opened) CloseClipboard();
    if (!placed) {
        GlobalFree(memory);
        printf("error cannot use the clipboard\n");
        return kNotFound;
    }
    DWORD_PTR got = 0;
    SendMessageTimeoutW(control, EM_SETSEL, 0, -1, SMTO_ABORTIFHUNG, 5000, &got);
    if (!SendMessageTimeoutW(control, WM_PASTE, 0, 0, SMTO_ABORTIFHUNG, 5000, &got)) {
        printf("error no answer to the paste\n");
        return kNotFound;
    }
    printf("pasted\n");
    return kOk;
}

int CmdDrop(HWND window, const std::vector<std::wstring>& paths) {
    std::vector<BYTE> block(sizeof(DropHeader));
    DropHeader header = {sizeof(DropHeader), {10, 10}, FALSE, TRUE};
    memcpy(block.data(), &header, sizeof header);
    for (const std::wstring& path : paths) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(path.c_str());
        block.insert(block.end(), bytes, bytes + (path.size() + 1) * sizeof(wchar_t));
    }
    block.insert(block.end(), sizeof(wchar_t), 0);  // the list's closing NUL
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) {
        printf("error cannot open process %lu\n", static_cast<unsigned long>(pid));
        return kNotFound;
    }
    // Page-aligned memory of the target, which its GlobalLock takes as a
    // fixed block; the target's DragFinish gives it back (or, if its heap
    // does not know it, leaves one page behind in a test program).
    void* remote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T written = 0;
    bool ok = remote != nullptr && WriteProcessMemory(process, remote, block.data(), block.size(), &written) &&
              written == block.size();
    CloseHandle(process);
    if (!ok || !PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0)) {
        printf("error cannot drop\n");
        return kNotFound;
    }
    printf("dropped %u\n", static_cast<unsigned>(paths.size()));
    return kOk;
}

int CmdDeviceChange(HWND window, const std::string& event, const std::wstring& port, int count) {
    for (int i = 1; i < count; ++i) {
        int status = CmdDeviceChange(window, event, port, 1);
        if (status != kOk) return status;
    }
    DWORD_PTR result = 0;
    BOOL sent = FALSE;
    if (event == "nodes") {
        sent = SendMessageTimeoutW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 5000,
                                   &result);
    } else if (event == "arrival" || event == "removal") {
        std::vector<BYTE> block(sizeof(DEV_BROADCAST_PORT_W) + (port.size() + 1) * sizeof(wchar_t), 0);
        DEV_BROADCAST_PORT_W* notice = reinterpret_cast<DEV_BROADCAST_PORT_W*>(block.data());
        notice->dbcp_size = static_cast<DWORD>(block.size());
        notice->dbcp_devicetype = DBT_DEVTYP_PORT;
        memcpy(notice->dbcp_name, port.c_str(), (port.size() + 1) * sizeof(wchar_t));
        WPARAM code = event == "arrival" ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
        sent = SendMessageTimeoutW(window, WM_DEVICECHANGE, code, reinterpret_cast<LPARAM>(notice),
                                   SMTO_ABORTIFHUNG, 5000, &result);
    } else {
        return kUsage;
    }
    if (!sent) {
        printf("error not sent\n");
        return kNotFound;
    }
    printf("result %lld\n", static_cast<long long>(result));
    return kOk;
}

int CmdRegistryRaw(const std::string& path, const std::string& name, DWORD type, const std::string& hex) {
    const std::string user = "HKCU\\";
    const std::string machine = "HKLM\\";
    const bool inMachine = path.compare(0, machine.size(), machine) == 0;
    if ((!inMachine && path.compare(0, user.size(), user) != 0) || hex.size() % 2 != 0) return kUsage;
    std::vector<BYTE> data;
    for (size_t i = 0; i < hex.size(); i += 2)
        data.push_back(static_cast<BYTE>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    HKEY key = nullptr;
    // Under HKLM only a key that is there (the serial device list, made
    // volatile by regvolatile); under HKCU the key is made as needed.
    LONG status = inMachine ? RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str() + machine.size(), 0, KEY_SET_VALUE, &key)
                            : RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str() + user.size(), 0, nullptr, 0,
                                              KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        // The wide call stores the bytes as they are; the ANSI one would
        // convert a text type on the way.
        std::wstring wideName(name.begin(), name.end());  // names here are ASCII
        // A text whose count leaves out its NUL gets one added when a NUL
        // follows in memory (the system's help for callers who forgot it):
        // two bytes that are not NUL after the data keep it as given.
        const DWORD size = static_cast<DWORD>(data.size());
        data.push_back(0xFF);
        data.push_back(0xFF);
        status = RegSetValueExW(key, wideName.c_str(), 0, type, data.data(), size);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        printf("error %ld\n", static_cast<long>(status));
        return kNotFound;
    }
    printf("stored %u\n", static_cast<unsigned>(data.size() - 2));
    return kOk;
}

int Usage() {
    fprintf(stderr, "usage: guiprobe COMMAND ARGS (see the top of guiprobe.cpp)\n");
    return kUsage;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];

    if (command == "dlu") {
        if (argc < 9) return Usage();
        RECT units = {atoi(argv[5]), atoi(argv[6]), atoi(argv[7]), atoi(argv[8])};
        return CmdDialogUnits(argv[2], atoi(argv[3]), static_cast<DWORD>(strtoul(argv[4], nullptr, 16)), units);
    }
    if (command == "regraw") {
        if (argc < 6) return Usage();
        return CmdRegistryRaw(argv[2], argv[3], static_cast<DWORD>(strtoul(argv[4], nullptr, 0)),
                              argc > 5 ? argv[5] : "");
    }
    if (command == "acp") {
        printf("acp %u\n", GetACP());
        return kOk;
    }
    if (command == "regvolatile") {
        if (argc < 3) return Usage();
        return CmdCreateVolatileKey(argv[2]);
    }
    if (command == "msgbox") {
        if (argc < 3) return Usage();
        HWND box = WaitForWindow(std::string("msgbox:") + argv[2], ParseTimeout(argc, argv, 3));
        if (box == nullptr) {
            printf("not found\n");
            return kNotFound;
        }
        return CmdMessageBox(box);
    }
    if (argc < 3) return Usage();
    std::string target = argv[2];
    if (command == "gone") return CmdGone(target, ParseTimeout(argc, argv, 3));

    HWND window = command == "wait" ? WaitForWindow(target, ParseTimeout(argc, argv, 3)) : FindTargetWindow(target);
    if (window == nullptr) {
        printf("not found %s\n", target.c_str());
        return kNotFound;
    }
    if (command == "wait") return CmdWait(window);
    if (command == "info") return CmdInfo(window);
    if (command == "handles") return CmdHandleCount(window);
    if (command == "focus") return CmdFocus(window);
    if (command == "close") {
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return kOk;
    }

    if (command == "drop") {
        std::vector<std::wstring> wide = WideArguments();
        if (argc < 4 || static_cast<int>(wide.size()) != argc) return Usage();
        return CmdDrop(window, std::vector<std::wstring>(wide.begin() + 3, wide.end()));
    }
    if (command == "devicechange") {
        if (argc < 4) return Usage();
        std::vector<std::wstring> wide = WideArguments();
        return CmdDeviceChange(window, argv[3], argc > 4 && wide.size() > 4 ? wide[4] : std::wstring(),
                               argc > 5 ? atoi(argv[5]) : 1);
    }
    if (command == "peek") {
        if (argc < 5) return Usage();
        return CmdPeek(window, static_cast<ULONG_PTR>(strtoull(argv[3], nullptr, 0)), argv[4]);
    }

    HWND control = FindControl(window, argc > 3 ? argv[3] : "-");
    if (control == nullptr) {
        printf("not found control %s\n", argc > 3 ? argv[3] : "-");
        return kNotFound;
    }
    if (command == "children") return CmdChildren(control);
    if (command == "text") {
        printf("%s\n", OneLine(WindowText(control)).c_str());
        return kOk;
    }
    if (command == "combo") return CmdCombo(control);
    if (command == "click") {
        PostMessageA(control, BM_CLICK, 0, 0);
        return kOk;
    }
    if (argc < 5) return Usage();
    if (command == "settext") {
        // From the wide command line, so that a text outside the code page
        // (a file name with é) arrives whole.
        std::vector<std::wstring> wide = WideArguments();
        if (static_cast<int>(wide.size()) != argc) return kUsage;
        DWORD_PTR got = 0;
        SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide[4].c_str()), SMTO_ABORTIFHUNG,
                            5000, &got);
        return kOk;
    }
    if (command == "paste") {
        std::vector<std::wstring> wide = WideArguments();
        if (static_cast<int>(wide.size()) != argc) return kUsage;
        return CmdPaste(control, wide[4]);
    }
    if (command == "type") return CmdType(control, argv[4]);
    if (command == "key") return CmdKey(control, ParseKey(argv[4]), argc > 5 && strcmp(argv[5], "alt") == 0);
    if (argc < 6) return Usage();
    if (command == "clicks") return CmdClicks(control, atoi(argv[4]), static_cast<DWORD>(atoi(argv[5])));
    if (command == "hold")
        return CmdHold(control, ParseKey(argv[4]), static_cast<DWORD>(atoi(argv[5])),
                       argc > 6 && strcmp(argv[6], "click") == 0);
    if (argc < 7) return Usage();
    UINT message = static_cast<UINT>(strtoul(argv[4], nullptr, 0));
    WPARAM wParam = static_cast<WPARAM>(strtoull(argv[5], nullptr, 0));
    LPARAM lParam = static_cast<LPARAM>(strtoll(argv[6], nullptr, 0));
    if (command == "post") return PostMessageA(control, message, wParam, lParam) ? kOk : kNotFound;
    if (command == "send") {
        printf("result %lld\n", static_cast<long long>(SendWithTimeout(control, message, wParam, lParam)));
        return kOk;
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    int status = Run(argc, argv);
    fflush(stdout);
    return status;
}
