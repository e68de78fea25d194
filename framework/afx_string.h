// CString: the framework's reference-counted ANSI string (text in the process
// code page; for kel, Korean CP949). Copies share one buffer until one of them
// is written to. Not thread-safe for one object; separate copies may be used
// on separate threads (the count is interlocked).
#pragma once

#include <windows.h>

#include <cstddef>

class CString {
public:
    CString();
    CString(const char* text);             // NOLINT: implicit, as the framework's
    CString(const char* text, int length);
    CString(const CString& other);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(const char* text);
    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    int GetLength() const;
    bool IsEmpty() const { return GetLength() == 0; }
    void Empty();
    operator const char*() const { return m_pszData; }
    const char* GetString() const { return m_pszData; }
    char GetAt(int index) const { return m_pszData[index]; }

    // Direct access to a private buffer of at least minLength characters;
    // ReleaseBuffer(-1) takes the length from the terminating NUL.
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

    void Format(const char* format, ...);
    int Compare(const char* text) const;   // byte for byte, like strcmp
    int Find(char ch, int start = 0) const;
    CString Left(int count) const;
    CString Mid(int first, int count = -1) const;

    friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
    friend bool operator!=(const CString& a, const char* b) { return a.Compare(b) != 0; }
    friend CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }

private:
    struct Header;
    Header* GetHeader() const;
    void Assign(const char* text, int length);
    void MakeUnique(int minCapacity);
    void Release();

    char* m_pszData;   // points behind a shared Header; never null
};

// GetDlgItemText into a CString, as the framework's CWnd offers it.
void GetDlgItemTextString(HWND dialog, int id, CString& text);
