/*
 * Keeps text in heap blocks that start with a Header followed by the characters; m_pszData points
 * at the characters and so serves directly as a C string. Copying only raises the count, while
 * writers go through MakeUnique to get a block of their own first. Empty strings share one static
 * block. After writing through GetBuffer, call ReleaseBuffer, because the stored length stays old
 * until then.
 */
#include "framework/afx_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct CString::Header {
    volatile LONG refs;  // -1 marks the shared empty string, never freed
    int length;
    int capacity;
};

namespace {

// Laid out like Header with the text right behind it, so GetHeader works on the empty string as on
// any other; a change to one layout must be made in both.
struct EmptyString {
    LONG refs = -1;
    int length = 0;
    int capacity = 0;
    char text[1] = {0};
};
EmptyString g_emptyString;

char* EmptyData() { return g_emptyString.text; }

}  // namespace

CString::Header* CString::GetHeader() const {
    return reinterpret_cast<Header*>(m_pszData) - 1;
}

CString::CString() : m_pszData(EmptyData()) {}

CString::CString(const char* text) : m_pszData(EmptyData()) {
    Assign(text, text ? static_cast<int>(strlen(text)) : 0);
}

CString::CString(const char* text, int length) : m_pszData(EmptyData()) {
    Assign(text, text ? length : 0);
}

CString::CString(const CString& other) : m_pszData(EmptyData()) { *this = other; }

CString::~CString() { Release(); }

void CString::Release() {
    if (m_pszData != EmptyData()) {
        Header* header = GetHeader();
        if (InterlockedDecrement(&header->refs) == 0) free(header);
    }
    m_pszData = EmptyData();
}

CString& CString::operator=(const CString& other) {
    // Covers self-assignment and two strings that already share a block: the count is right as it
    // stands.
    if (m_pszData == other.m_pszData) return *this;
    Header* header = other.GetHeader();
    if (header->refs >= 0) InterlockedIncrement(&header->refs);
    Release();
    m_pszData = other.m_pszData;
    return *this;
}

CString& CString::operator=(const char* text) {
    Assign(text, text ? static_cast<int>(strlen(text)) : 0);
    return *this;
}

// Gives this object a buffer of its own, holding its current text, with room
// for at least minCapacity characters and the terminating NUL.
void CString::MakeUnique(int minCapacity) {
    Header* old = GetHeader();
    // The empty string's count of -1 fails this test, so the static block is never handed out for
    // writing, even for a capacity of 0.
    if (old->refs == 1 && old->capacity >= minCapacity) return;
    int capacity = minCapacity < old->length ? old->length : minCapacity;
    Header* fresh = static_cast<Header*>(malloc(sizeof(Header) + capacity + 1));
    if (!fresh) abort();  // out of memory: nothing sensible can go on
    fresh->refs = 1;
    fresh->length = old->length;
    fresh->capacity = capacity;
    char* data = reinterpret_cast<char*>(fresh + 1);
    memcpy(data, m_pszData, old->length + 1);
    Release();
    m_pszData = data;
}

void CString::Assign(const char* text, int length) {
    if (length <= 0) {
        Release();
        return;
    }
    // The text may live inside this object's own buffer: copy it first.
    CString source;
    // The extra reference keeps the old block alive past Release, so memcpy can still read a text
    // such as s.GetString() + 2.
    if (text >= m_pszData && text <= m_pszData + GetLength()) source = CString(*this);
    Release();
    MakeUnique(length);
    memcpy(m_pszData, text, length);
    m_pszData[length] = '\0';
    GetHeader()->length = length;
}

CString& CString::operator+=(const char* text) {
    int add = text ? static_cast<int>(strlen(text)) : 0;
    if (add == 0) return *this;
    CString keep(*this);  // holds the text alive if it points into our buffer
    int length = GetLength();
    // With keep the count is at least 2, so this moves to a new block. Appending "cd" to "ab" asks
    // for capacity 4, writes at index 2 and puts the NUL at 4.
    MakeUnique(length + add);
    memmove(m_pszData + length, text, add);
    m_pszData[length + add] = '\0';
    GetHeader()->length = length + add;
    return *this;
}

CString& CString::operator+=(const CString& other) {
    CString copy(other);
    return *this += copy.m_pszData;
}

CString& CString::operator+=(char ch) {
    char text[2] = {ch, '\0'};
    return *this += text;
}

int CString::GetLength() const { return GetHeader()->length; }

void CString::Empty() { Release(); }

char* CString::GetBuffer(int minLength) {
    MakeUnique(minLength);
    return m_pszData;
}

void CString::ReleaseBuffer(int newLength) {
    if (GetHeader()->refs < 0) return;  // the empty string was never handed out
    if (newLength < 0) newLength = static_cast<int>(strlen(m_pszData));
    if (newLength > GetHeader()->capacity) newLength = GetHeader()->capacity;
    m_pszData[newLength] = '\0';
    GetHeader()->length = newLength;
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) {
        Empty();
    } else {
        CString result;
        // Built apart from this object, so an argument may be its own text, as in s.Format("%s!",
        // s.GetString()). Measuring used up only the copy of args.
        vsnprintf(result.GetBuffer(length), length + 1, format, args);
        result.ReleaseBuffer(length);
        *this = result;
    }
    va_end(args);
}

int CString::Compare(const char* text) const { return strcmp(m_pszData, text ? text : ""); }

int CString::Find(char ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    const char* found = strchr(m_pszData + start, ch);
    return found ? static_cast<int>(found - m_pszData) : -1;
}

CString CString::Left(int count) const {
    if (count < 0) count = 0;
    if (count > GetLength()) count = GetLength();
    return CString(m_pszData, count);
}

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (first > GetLength()) first = GetLength();
    // On "abcdef", Mid(4, 5) would reach 9, past 6, so count becomes 2 and the result is "ef"; a
    // negative count takes the rest.
    if (count < 0 || first + count > GetLength()) count = GetLength() - first;
    return CString(m_pszData + first, count);
}

void GetDlgItemTextString(HWND dialog, int id, CString& text) {
    HWND item = GetDlgItem(dialog, id);
    int length = item ? GetWindowTextLengthA(item) : 0;
    if (length <= 0) {
        text.Empty();
        return;
    }
    int got = GetDlgItemTextA(dialog, id, text.GetBuffer(length), length + 1);
    // The number of characters really copied sets the length, since the measured one may be larger
    // than the text.
    text.ReleaseBuffer(got);
}
