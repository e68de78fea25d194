// CUniqueHandle: owns one kernel handle (a file, a thread, an event) and
// closes it in one place, its destructor. Move-only: a handle has exactly one
// owner at a time, and ownership passes visibly. CUniqueRegKey does the same
// for an open registry key.
#pragma once

#include <windows.h>

#include <utility>

class CUniqueHandle {
public:
    CUniqueHandle() = default;
    // Takes ownership; null and INVALID_HANDLE_VALUE both mean "no handle", as
    // the system's functions return one or the other on failure.
    explicit CUniqueHandle(HANDLE handle) : m_handle(Normalise(handle)) {}
    ~CUniqueHandle() { Close(); }

    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;
    CUniqueHandle(CUniqueHandle&& other) noexcept : m_handle(other.Release()) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != nullptr; }
    explicit operator bool() const { return IsValid(); }

    // Closes the handle held now (if any) and takes `handle` instead.
    void Reset(HANDLE handle = nullptr) {
        HANDLE previous = m_handle;
        m_handle = Normalise(handle);
        // Not examined: a handle this object owns is valid, and a failed
        // close leaves nothing to be done but to forget it.
        if (previous != nullptr) CloseHandle(previous);
    }
    void Close() { Reset(); }

    // Gives up ownership without closing.
    HANDLE Release() { return std::exchange(m_handle, nullptr); }

private:
    static HANDLE Normalise(HANDLE handle) {
        return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

    HANDLE m_handle = nullptr;
};

class CUniqueRegKey {
public:
    explicit CUniqueRegKey(HKEY key = nullptr) : m_hKey(key) {}
    ~CUniqueRegKey() {
        // Not examined: the key was only used, and a failed close leaves
        // nothing to be done about it.
        if (m_hKey != nullptr) RegCloseKey(m_hKey);
    }
    CUniqueRegKey(const CUniqueRegKey&) = delete;
    CUniqueRegKey& operator=(const CUniqueRegKey&) = delete;

    HKEY Get() const { return m_hKey; }
    // For the functions that open a key into a caller's variable; only on an
    // owner that holds none yet.
    HKEY* Receive() { return &m_hKey; }

private:
    HKEY m_hKey;
};
