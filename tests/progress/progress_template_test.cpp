// The built-in layout of the progress dialog, read back field by field with
// the rules of the plain DLGTEMPLATE form and compared with its fixed values.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "progress/progress_template.h"

namespace {

// Reads a dialog template the way the dialog box functions do.
class TemplateReader {
public:
    // Keeps only the pointer, so the template bytes must outlive the reader.
    TemplateReader(const BYTE* bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    // Every field is read through here, so this is the one place that checks bounds. The low byte
    // comes first, and the position moves on only after a successful read.
    WORD Word() {
        if (m_pos + 2 > m_size) return Overrun();
        WORD value = static_cast<WORD>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        m_pos += 2;
        return value;
    }
    DWORD Dword() {
        // The low half needs its own statement: C++ does not fix which operand of | is evaluated
        // first, so two calls in one expression could swap the halves.
        const WORD low = Word();
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    short Short() { return static_cast<short>(Word()); }
    std::u16string Text() {
        std::u16string text;
        // The terminating zero is consumed too, leaving the position on the next field. A read
        // past the end also yields 0, so unterminated text still ends the loop.
        for (WORD c = Word(); c != 0 && !m_overrun; c = Word()) text += static_cast<char16_t>(c);
        return text;
    }
    // A name field: 0 (none), 0xFFFF and an ordinal, or a string.
    struct Name {
        bool isOrdinal = false;
        WORD ordinal = 0;
        std::u16string text;
    };
    Name NameField() {
        Name name;
        const WORD first = Word();
        if (first == 0xFFFF) {
            name.isOrdinal = true;
            name.ordinal = Word();
        } else if (first != 0) {
            // This word was already the first character, so step back and let Text() read it
            // again.
            m_pos -= 2;
            name.text = Text();
        }
        return name;
    }
    // Rounds up the offset from the template's start, for example 162 to 164, while 104 stays. It
    // matches alignment in memory only if the template itself starts on a DWORD boundary.
    void AlignToDword() { m_pos = (m_pos + 3) & ~static_cast<size_t>(3); }
    size_t Position() const { return m_pos; }
    bool Overran() const { return m_overrun; }

private:
    // Moving to the end makes later reads fail as well, and the flag is never cleared, so one
    // check after the last read is enough.
    WORD Overrun() {
        m_overrun = true;
        m_pos = m_size;
        return 0;
    }
    const BYTE* m_bytes;
    size_t m_size;
    size_t m_pos = 0;
    bool m_overrun = false;
};

// The class field not in use holds the default NameField() leaves, 0 or empty, so both can be
// compared without a branch.
struct ExpectedControl {
    WORD id;
    bool classIsOrdinal;
    WORD classOrdinal;
    std::u16string className;
    std::u16string text;
    DWORD style;
    short x, y, cx, cy;
};

// The reads must follow the template's field order exactly, since each one starts where the
// previous one stopped.
TEST(ProgressTemplate, BytesMatchTheDialogLayout) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(ProgressDialogTemplate());
    ASSERT_EQ(ProgressDialogTemplateSize(), 202u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 4, 0u) << "a template must be DWORD-aligned";
    TemplateReader reader(bytes, ProgressDialogTemplateSize());

    EXPECT_EQ(reader.Dword(), 0x82C808C8u);  // WS_POPUP|WS_CLIPCHILDREN|WS_CAPTION|WS_SYSMENU|DS_CENTER|DS_MODALFRAME|DS_SETFONT|DS_FIXEDSYS
    EXPECT_EQ(reader.Dword(), 0u);           // extended style
    const WORD count = reader.Word();
    EXPECT_EQ(count, 3);
    EXPECT_EQ(reader.Short(), 0);
    EXPECT_EQ(reader.Short(), 0);
    EXPECT_EQ(reader.Short(), 187);
    EXPECT_EQ(reader.Short(), 70);
    const TemplateReader::Name menu = reader.NameField();
    EXPECT_FALSE(menu.isOrdinal);
    EXPECT_TRUE(menu.text.empty()) << "no menu";
    const TemplateReader::Name windowClass = reader.NameField();
    EXPECT_FALSE(windowClass.isOrdinal);
    EXPECT_TRUE(windowClass.text.empty()) << "the standard dialog class";
    EXPECT_EQ(reader.Text(), u"Dialog");
    // The font size and face name are present only because the style includes DS_SETFONT.
    EXPECT_EQ(reader.Word(), 8) << "font size";
    EXPECT_EQ(reader.Text(), u"MS Shell Dlg");

    const std::vector<ExpectedControl> controls = {
        {2, true, 0x0080, u"", u"&Cancel", 0x50010000, 129, 50, 50, 14},
        {1018, false, 0, u"msctls_progress32", u"", 0x50800000, 7, 25, 172, 14},
        {1026, true, 0x0082, u"", u"Static", 0x50020200, 7, 7, 172, 8},
    };
    // The first control takes 18 fixed bytes, 4 for its class, 16 for its text and 2 for the
    // creation data: 64 + 40 = 104. The second takes 58 and ends at 162, rounded up to 164.
    const size_t expectedStarts[] = {64, 104, 164};  // every item DWORD-aligned
    ASSERT_EQ(count, controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        const ExpectedControl& want = controls[i];
        SCOPED_TRACE("control " + std::to_string(i + 1));
        reader.AlignToDword();
        EXPECT_EQ(reader.Position(), expectedStarts[i]);
        EXPECT_EQ(reader.Dword(), want.style);
        EXPECT_EQ(reader.Dword(), 0u);  // extended style
        EXPECT_EQ(reader.Short(), want.x);
        EXPECT_EQ(reader.Short(), want.y);
        EXPECT_EQ(reader.Short(), want.cx);
        EXPECT_EQ(reader.Short(), want.cy);
        EXPECT_EQ(reader.Word(), want.id);
        const TemplateReader::Name controlClass = reader.NameField();
        EXPECT_EQ(controlClass.isOrdinal, want.classIsOrdinal);
        EXPECT_EQ(controlClass.ordinal, want.classOrdinal);
        EXPECT_EQ(controlClass.text, want.className);
        const TemplateReader::Name text = reader.NameField();
        EXPECT_FALSE(text.isOrdinal);
        EXPECT_EQ(text.text, want.text);
        EXPECT_EQ(reader.Word(), 0) << "no creation data";
    }
    // Needed beside the position check, because an overrun also leaves the position at 202.
    EXPECT_FALSE(reader.Overran());
    EXPECT_EQ(reader.Position(), 202u) << "nothing after the last control";
}

}  // namespace
