// DownloadImage's own failures (a file that exists but cannot be staged),
// which leave the line untouched, and the release of an image that a worker
// ended from outside left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/serial_link.h"
#include "tests/support/vdevice_client.h"
#include "transfer/serial_download.h"
#include "transfer/xmodem_sender.h"

namespace {

std::string TempName(const char* stem) {
    char folder[MAX_PATH];
    char name[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, stem, 0, name);  // creates the file
    return name;
}

bool WriteFileBytes(const std::string& path, DWORD size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string bytes(size, '\x5A');
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

// A file of `size` bytes that takes no disk space: only its end is set.
bool MakeSparseFile(const std::string& path, LONGLONG size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

// True when nobody else holds the file: it opens for exclusive use.
bool OpensExclusively(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

void ExpectNothingStaged() {
    EXPECT_EQ(g_pImage, nullptr);
    EXPECT_EQ(g_nImageSize, 0);
    EXPECT_EQ(g_nImagePos, 0);
    EXPECT_EQ(g_pProgress, nullptr);
}

// Each case runs with the port open on a device that records everything, as
// in a run: a file that cannot be staged must not put a byte on the line.
class DownloadImageStaging : public ::testing::Test {
protected:
    void SetUp() override {
        m_device.reset(new vdevice::Device(R"({"role":"silent"})"));
        ASSERT_TRUE(m_device->Ok()) << m_device->Error();
        g_strPort = m_device->Com().c_str();
        g_nBaudRate = 57600;
        ASSERT_EQ(OpenPort(0), 0);
    }
    void TearDown() override {
        SetImageAllocationFails(false);
        ClosePort();
        for (const std::string& path : m_files) DeleteFileA(path.c_str());
        for (const std::string& path : m_folders) RemoveDirectoryA(path.c_str());
    }
    // Nothing went out: no frame, and the run's closing steps will know it.
    void ExpectNothingSent() {
        EXPECT_FALSE(DownloadFrameSent());
        EXPECT_FALSE(DownloadCutAtTransferSpeed());
        // A frame would already be in the device's record: the write is
        // finished before DownloadImage goes on. The wait only lets the
        // device read what the pty holds.
        Sleep(300);
        EXPECT_TRUE(m_device->Bytes("in").empty()) << "bytes reached the device";
    }
    std::unique_ptr<vdevice::Device> m_device;
    std::string File(DWORD size) {
        m_files.push_back(TempName("img"));
        EXPECT_TRUE(WriteFileBytes(m_files.back(), size));
        return m_files.back();
    }
    std::vector<std::string> m_files;
    std::vector<std::string> m_folders;
};

TEST_F(DownloadImageStaging, AFolderCannotBeOpened) {
    std::string folder = TempName("dir");
    DeleteFileA(folder.c_str());
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    m_folders.push_back(folder);
    EXPECT_EQ(DownloadImage(folder.c_str(), nullptr), DOWNLOAD_OPEN_FAILED);
    ExpectNothingStaged();
    ExpectNothingSent();
}

TEST_F(DownloadImageStaging, AnEmptyFileIsRefused) {
    const std::string path = File(0);
    EXPECT_EQ(DownloadImage(path.c_str(), nullptr), DOWNLOAD_EMPTY_FILE);
    ExpectNothingStaged();
    ExpectNothingSent();
    EXPECT_TRUE(OpensExclusively(path)) << "the image file was left open";
}

TEST_F(DownloadImageStaging, AFileLockedByAnotherHolderCannotBeOpened) {
    const std::string path = File(3000);
    HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DownloadImage(path.c_str(), nullptr), DOWNLOAD_OPEN_FAILED);
    ExpectNothingStaged();
    ExpectNothingSent();
    CloseHandle(lock);
}

TEST_F(DownloadImageStaging, TwoGibibytesOrMoreAreRefusedBeforeAnyAllocation) {
    m_files.push_back(TempName("big"));
    ASSERT_TRUE(MakeSparseFile(m_files.back(), 0x80000000LL));
    EXPECT_EQ(DownloadImage(m_files.back().c_str(), nullptr), DOWNLOAD_TOO_LARGE);
    ExpectNothingStaged();
    ExpectNothingSent();
    EXPECT_TRUE(OpensExclusively(m_files.back())) << "the image file was left open";
}

TEST_F(DownloadImageStaging, NoBufferForTheImage) {
    const std::string path = File(5000);
    SetImageAllocationFails(true);
    EXPECT_EQ(DownloadImage(path.c_str(), nullptr), DOWNLOAD_NO_MEMORY);
    ExpectNothingStaged();
    ExpectNothingSent();
    EXPECT_TRUE(OpensExclusively(path)) << "the image file was left open";
}

// A file that gives fewer bytes than its length says. Under Wine a Linux
// sysfs file does exactly that: it reports a size of a page and reads as a
// few bytes of text.
TEST_F(DownloadImageStaging, AFileThatReadsShortOfItsLength) {
    const char path[] = "Z:\\sys\\kernel\\uevent_seqnum";
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no sysfs file here";
    EXPECT_EQ(DownloadImage(path, nullptr), DOWNLOAD_READ_FAILED);
    ExpectNothingStaged();
    ExpectNothingSent();
}

// A thread procedure in the system's calling convention, which a lambda
// does not have on 32-bit Windows.
DWORD WINAPI DownloadOnItsOwnThread(LPVOID path) {
    return static_cast<DWORD>(DownloadImage(static_cast<std::string*>(path)->c_str(), nullptr));
}

// A worker ended from outside in the middle of a transfer leaves the buffer
// and the open file behind; the run's closing steps release them.
TEST(ReleaseStagedImage, FreesWhatAWorkerEndedFromOutsideLeft) {
    vdevice::Device device(R"({"role":"silent"})");
    ASSERT_TRUE(device.Ok()) << device.Error();
    g_strPort = device.Com().c_str();
    g_nBaudRate = 57600;
    ASSERT_EQ(OpenPort(0), 0);

    std::string path = TempName("run");
    ASSERT_TRUE(WriteFileBytes(path, 5000));
    HANDLE worker = CreateThread(nullptr, 0, DownloadOnItsOwnThread, &path, 0, nullptr);
    ASSERT_NE(worker, nullptr);

    // The sender holds the file while it waits for a start byte that the
    // silent device never sends. The frame goes out once the file is staged:
    // waited for at the device, not by opening the file, whose exclusive open
    // could itself keep the worker from opening it.
    for (int i = 0; i < 500 && device.Bytes("in").size() < 47; ++i) Sleep(20);  // up to 10 s: a loaded machine
    ASSERT_GE(device.Bytes("in").size(), 47u) << "the transfer never sent its frame";
    ASSERT_FALSE(OpensExclusively(path)) << "the transfer does not hold the file";
    Sleep(400);  // past the switch to 115200: inside the wait for the start byte
    ASSERT_EQ(WaitForSingleObject(worker, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(TerminateThread(worker, 2));
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);

    // The closing steps of a run, in their order.
    ReleaseStagedImage();
    PortCancelPendingIo();
    ExpectNothingStaged();
    EXPECT_TRUE(OpensExclusively(path)) << "the image file is still open";
    ReleaseStagedImage();  // idempotent: nothing left, nothing breaks
    ExpectNothingStaged();
    ClosePort();
    DeleteFileA(path.c_str());
}

}  // namespace
