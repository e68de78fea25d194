// The serial line itself under Wine: a COM port backed by the virtual device
// carries bytes both ways at the speed the Windows side sets. Everything else
// in kel's serial tests stands on this.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/vdevice_client.h"

namespace {

// Plain Win32 steps, kept apart from kel's own serial code on purpose: this
// test proves the platform, not the product.
HANDLE OpenOverlapped(const std::string& com) {
    std::string path = "\\\\.\\" + com;
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

bool SetSpeed(HANDLE port, DWORD speed) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return false;
    dcb.BaudRate = speed;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fParity = FALSE;
    return SetCommState(port, &dcb) != FALSE;
}

bool WriteAll(HANDLE port, const std::string& bytes) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    BOOL ok = WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &done, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(port, &ov, &done, TRUE);
    CloseHandle(ov.hEvent);
    return ok && done == bytes.size();
}

// Reads up to `count` bytes, giving up after `timeoutMs`; returns what came.
std::string ReadWithTimeout(HANDLE port, size_t count, DWORD timeoutMs) {
    COMMTIMEOUTS timeouts{};  // all zero: a read waits until every byte is there
    SetCommTimeouts(port, &timeouts);
    std::string got(count, '\0');
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    BOOL ok = ReadFile(port, &got[0], static_cast<DWORD>(count), &done, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(ov.hEvent, timeoutMs) != WAIT_OBJECT_0) CancelIo(port);
        // Wait for the read to finish (or be cancelled) before its buffer goes.
        GetOverlappedResult(port, &ov, &done, TRUE);
    }
    CloseHandle(ov.hEvent);
    got.resize(done);
    return got;
}

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(SerialLine, BytesAndSpeedsCrossThePtyBothWays) {
    vdevice::Device device(R"({"role":"echo"})");
    ASSERT_TRUE(device.Ok()) << device.Error();

    HANDLE port = OpenOverlapped(device.Com());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    ASSERT_TRUE(SetSpeed(port, 57600));
    ASSERT_TRUE(WriteAll(port, "slow"));
    EXPECT_EQ(ReadWithTimeout(port, 4, 3000), "slow");
    CloseHandle(port);

    port = OpenOverlapped(device.Com());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "reopen failed, error " << GetLastError();
    ASSERT_TRUE(SetSpeed(port, 115200));
    ASSERT_TRUE(WriteAll(port, "fast"));
    EXPECT_EQ(ReadWithTimeout(port, 4, 3000), "fast");
    CloseHandle(port);

    EXPECT_EQ(AsText(device.Bytes("in", 57600)), "slow");
    EXPECT_EQ(AsText(device.Bytes("in", 115200)), "fast");
    EXPECT_EQ(AsText(device.Bytes("out")), "slowfast");
}

TEST(SerialLine, ReadGivesUpAfterItsTimeoutOnASilentLine) {
    vdevice::Device device(R"({"role":"silent"})");
    ASSERT_TRUE(device.Ok()) << device.Error();
    HANDLE port = OpenOverlapped(device.Com());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetSpeed(port, 115200));
    DWORD start = GetTickCount();
    EXPECT_EQ(ReadWithTimeout(port, 1, 300), "");
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 3000u);
    CloseHandle(port);
}

TEST(SerialLine, DeviceSendsScriptedBytesAfterInput) {
    vdevice::Device device(R"({"role":"send","bytes":"43ff","after":2})");
    ASSERT_TRUE(device.Ok()) << device.Error();
    HANDLE port = OpenOverlapped(device.Com());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetSpeed(port, 9600));
    ASSERT_TRUE(WriteAll(port, "go"));
    EXPECT_EQ(ReadWithTimeout(port, 2, 3000), std::string("C\xff", 2));
    CloseHandle(port);
    EXPECT_EQ(AsText(device.Bytes("in", 9600)), "go");
}

}  // namespace
