#include "progress/progress_template.h"

#include <commctrl.h>

namespace {

constexpr std::size_t kTemplateSize = 202;

// Predefined control classes are named in a template by these ordinals.
constexpr WORD kButtonClassOrdinal = 0x0080;
constexpr WORD kStaticClassOrdinal = 0x0082;

constexpr DWORD kDialogStyle = static_cast<DWORD>(WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION |
                                                  WS_SYSMENU | DS_CENTER | DS_MODALFRAME |
                                                  DS_SETFONT | DS_FIXEDSYS);
constexpr DWORD kCancelStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | WS_BORDER;
constexpr DWORD kStatusStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_CENTERIMAGE;
static_assert(kDialogStyle == 0x82C808C8, "dialog style");
static_assert(kCancelStyle == 0x50010000, "cancel button style");
static_assert(kBarStyle == 0x50800000, "progress bar style");
static_assert(kStatusStyle == 0x50020200, "status text style");

struct DialogUnits {
    short x, y, cx, cy;
};

// Writes the template's little-endian fields one after another. Used only in
// constant evaluation: writing past the end stops the build.
class TemplateWriter {
public:
    constexpr void Word(WORD value) {
        Byte(static_cast<BYTE>(value & 0xFF));
        Byte(static_cast<BYTE>(value >> 8));
    }
    constexpr void Dword(DWORD value) {
        Word(static_cast<WORD>(value & 0xFFFF));
        Word(static_cast<WORD>(value >> 16));
    }
    constexpr void Position(DialogUnits units) {
        Word(static_cast<WORD>(units.x));
        Word(static_cast<WORD>(units.y));
        Word(static_cast<WORD>(units.cx));
        Word(static_cast<WORD>(units.cy));
    }
    // Template strings are UTF-16 with a terminating zero; all of ours are ASCII.
    constexpr void Text(const char* ascii) {
        for (; *ascii != '\0'; ++ascii) Word(static_cast<BYTE>(*ascii));
        Word(0);
    }
    constexpr void ClassOrdinal(WORD ordinal) {
        Word(0xFFFF);
        Word(ordinal);
    }
    // Every control item starts on a DWORD boundary.
    constexpr void AlignToDword() {
        while (m_size % 4 != 0) Byte(0);
    }
    // Item fields up to its class: style, extended style, position, id.
    constexpr void ItemHead(DWORD style, DialogUnits units, WORD id) {
        AlignToDword();
        Dword(style);
        Dword(0);
        Position(units);
        Word(id);
    }
    constexpr void NoCreationData() { Word(0); }

    constexpr std::size_t Size() const { return m_size; }
    const BYTE* Bytes() const { return m_bytes; }

private:
    constexpr void Byte(BYTE value) { m_bytes[m_size++] = value; }

    alignas(DWORD) BYTE m_bytes[kTemplateSize] = {};
    std::size_t m_size = 0;
};

constexpr TemplateWriter BuildProgressTemplate() {
    TemplateWriter t;
    t.Dword(kDialogStyle);
    t.Dword(0);  // extended style
    t.Word(3);   // number of controls
    t.Position({0, 0, 187, 70});
    t.Word(0);  // no menu
    t.Word(0);  // the standard dialog class
    t.Text("Dialog");  // replaced by the caption when the dialog opens
    t.Word(8);         // font size in points
    t.Text("MS Shell Dlg");

    t.ItemHead(kCancelStyle, {129, 50, 50, 14}, PROGRESS_TEMPLATE_CANCEL_ID);
    t.ClassOrdinal(kButtonClassOrdinal);
    t.Text("&Cancel");
    t.NoCreationData();

    t.ItemHead(kBarStyle, {7, 25, 172, 14}, PROGRESS_TEMPLATE_BAR_ID);
    t.Text(PROGRESS_CLASSA);
    t.Text("");
    t.NoCreationData();

    t.ItemHead(kStatusStyle, {7, 7, 172, 8}, PROGRESS_TEMPLATE_STATUS_ID);
    t.ClassOrdinal(kStaticClassOrdinal);
    t.Text("Static");  // emptied when the dialog opens
    t.NoCreationData();
    return t;
}

constexpr TemplateWriter kProgressTemplate = BuildProgressTemplate();
static_assert(kProgressTemplate.Size() == kTemplateSize, "the template fills its 202 bytes");

}  // namespace

const DLGTEMPLATE* ProgressDialogTemplate() {
    return reinterpret_cast<const DLGTEMPLATE*>(kProgressTemplate.Bytes());
}

std::size_t ProgressDialogTemplateSize() { return kProgressTemplate.Size(); }
