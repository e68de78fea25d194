// The sender's pure pieces: the CRC, the download-mode frame, and the block
// source with the percentages it reports.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "download/progress_thread_data.h"
#include "transfer/serial_download.h"
#include "transfer/transfer_events.h"
#include "transfer/xmodem_sender.h"

namespace {

// Takes the percentages the block source tells the run (its kImagePercent
// events) while it exists, with a record of its own that stands for the
// run's worker (g_pProgress).
class PercentWatch : public ITransferObserver {
public:
    PercentWatch() {
        s_percents.clear();
        SetTransferObserver(this);
    }
    ~PercentWatch() override { SetTransferObserver(nullptr); }
    PercentWatch(const PercentWatch&) = delete;
    PercentWatch& operator=(const PercentWatch&) = delete;

    ProgressThreadData* Data() { return &m_data; }
    static std::vector<int>& Percents() { return s_percents; }

    void OnTransferEvent(const TransferEvent& event) override {
        if (event.kind == TransferEventKind::kImagePercent) s_percents.push_back(event.value);
    }

private:
    ProgressThreadData m_data{};
    static std::vector<int> s_percents;
};

std::vector<int> PercentWatch::s_percents;

// Bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, 256 bytes in a row are all different, so
// a shifted or repeated byte shows up in a comparison.
std::vector<unsigned char> PatternImage(int size) {
    std::vector<unsigned char> image(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) image[static_cast<size_t>(i)] = static_cast<unsigned char>((i * 7 + 3) & 0xFF);
    return image;
}

// The globals only borrow the vector's storage and the progress record. Both must stay alive, and
// the vector must not be resized, until Unstage. An empty image is staged as a null pointer with
// size 0.
void Stage(std::vector<unsigned char>& image, ProgressThreadData* progress) {
    g_pImage = image.empty() ? nullptr : image.data();
    g_nImageSize = static_cast<int>(image.size());
    g_nImagePos = 0;
    g_pProgress = progress;
}

// Frees nothing; it clears the globals so that no pointer to a test's local data is left for the
// next test.
void Unstage() {
    g_pImage = nullptr;
    g_nImageSize = 0;
    g_nImagePos = 0;
    g_pProgress = nullptr;
}

// Table-driven CRC-16/XMODEM written independently of the product's
// bit-by-bit loop.
unsigned short ReferenceCrc(const unsigned char* data, size_t count) {
    static unsigned short table[256];
    static bool built = false;
    if (!built) {
        for (unsigned value = 0; value < 256; ++value) {
            unsigned crc = value << 8;
            // Bits above the low 16 may pile up in the wider variable, since only bit 15 is tested
            // and the cast below cuts them off. For value 1, seven shifts turn 0x0100 into 0x8000
            // and the eighth gives 0x11021, stored as 0x1021.
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
            table[value] = static_cast<unsigned short>(crc);
        }
        built = true;
    }
    unsigned short crc = 0;
    // Each step handles a whole byte: the CRC's high byte combined with the data byte picks the
    // table entry, and the low byte moves up.
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<unsigned short>((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

TEST(Crc16, StandardCheckValue) {
    const unsigned char text[] = "123456789";
    // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits. The count of 9
    // leaves out the string's terminating zero.
    EXPECT_EQ(Crc16Xmodem(text, 9), 0x31C3);
    EXPECT_EQ(Crc16Xmodem(text, 0), 0);
}

TEST(Crc16, BlockCoversExactlyTheFirst1024Bytes) {
    std::vector<unsigned char> buffer = PatternImage(1100);
    const unsigned short crc = Crc16Block(buffer.data());
    EXPECT_EQ(crc, ReferenceCrc(buffer.data(), 1024));
    buffer[1024] ^= 0xFF;  // behind the block: no effect
    EXPECT_EQ(Crc16Block(buffer.data()), crc);
    buffer[1023] ^= 0xFF;  // its last byte: counted
    // A CRC of 16 bits detects every change confined to 16 adjacent bits, so flipping one byte is
    // certain to alter the result.
    EXPECT_NE(Crc16Block(buffer.data()), crc);
    EXPECT_EQ(Crc16Block(buffer.data()), ReferenceCrc(buffer.data(), 1024));
}

TEST(DownloadModeFrame, LengthAndCrcFieldsAgreeWithTheFrame) {
    // An assertion that stops the test, because the checks below read up to index 46.
    ASSERT_EQ(sizeof kDownloadModeFrame, 47u);
    EXPECT_EQ(kDownloadModeFrame[0], 0x02);   // STX
    EXPECT_EQ(kDownloadModeFrame[42], 0x03);  // ETX
    const std::string lengthField(reinterpret_cast<const char*>(kDownloadModeFrame) + 1, 4);
    char expectedLength[8];
    // The length field counts the whole frame, including itself and the CRC digits, as four
    // decimal digits: "0047".
    snprintf(expectedLength, sizeof expectedLength, "%04u", static_cast<unsigned>(sizeof kDownloadModeFrame));
    EXPECT_EQ(lengthField, expectedLength);
    const std::string crcField(reinterpret_cast<const char*>(kDownloadModeFrame) + 43, 4);
    char expectedCrc[8];
    // The CRC covers bytes 0 to 42, from STX through ETX, and follows as four uppercase hex digits
    // in bytes 43 to 46.
    snprintf(expectedCrc, sizeof expectedCrc, "%04X", Crc16Xmodem(kDownloadModeFrame, 43));
    EXPECT_EQ(crcField, expectedCrc);
}

struct BlockCase {
    int imageSize;
    std::vector<int> returns;   // what each call of ReadImageBlock(…, 1024) gives
    std::vector<int> percents;  // the percentage each call reports
};

class ReadImageBlockCases : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ReadImageBlockCases, HandsOutTheImageAndReportsEveryCall) {
    const BlockCase& c = GetParam();
    PercentWatch watch;
    std::vector<unsigned char> image = PatternImage(c.imageSize);
    Stage(image, watch.Data());
    std::vector<unsigned char> sent;
    for (size_t call = 0; call < c.returns.size(); ++call) {
        unsigned char block[1024];
        memset(block, 0x1A, sizeof block);
        const int got = ReadImageBlock(block, 1024);
        ASSERT_EQ(got, c.returns[call]) << "call " << call;
        sent.insert(sent.end(), block, block + got);
        for (int i = got; i < 1024; ++i) ASSERT_EQ(block[i], 0x1A) << "fill touched at " << i;
    }
    EXPECT_EQ(sent, image);
    EXPECT_EQ(g_nImagePos, c.imageSize);
    EXPECT_EQ(PercentWatch::Percents(), c.percents);
    Unstage();
}

// Percentages are rounded down and taken after the read. For 2049 bytes, 102400 / 2049 gives 49
// and 204800 / 2049 gives 99; the single last byte reaches 100, and the call that returns 0
// reports 100 again.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadImageBlockCases,
    ::testing::Values(BlockCase{0, {0, 0}, {100, 100}},  // empty: exhausted at once, no division by zero
                      BlockCase{1, {1, 0}, {100, 100}},
                      BlockCase{1024, {1024, 0}, {100, 100}},
                      BlockCase{2048, {1024, 1024, 0}, {50, 100, 100}},
                      BlockCase{2049, {1024, 1024, 1, 0}, {49, 99, 100, 100}}));

// Whether a report still reaches the dialog (a termination, a window gone)
// is the download host's to decide (tests/progress/progress_download_host_test.cpp);
// without a run's record the block source tells no percentage at all.
TEST(ReadImageBlock, ReportsNothingWithoutARecord) {
    std::vector<unsigned char> image = PatternImage(3000);
    unsigned char block[1024];

    PercentWatch watch;
    Stage(image, nullptr);
    EXPECT_EQ(ReadImageBlock(block, 1024), 1024);
    EXPECT_EQ(ReadImageBlock(block, 1024), 1024);
    EXPECT_EQ(ReadImageBlock(block, 1024), 952);
    EXPECT_EQ(g_nImagePos, 3000);
    EXPECT_TRUE(PercentWatch::Percents().empty());
    Unstage();
}

// Near the 2 GiB limit pos * 100 and pos + count no longer fit 32 bits. The
// image is 2 GiB - 1 of reserved address space with only its tail committed.
TEST(ReadImageBlock, PercentagesAndBoundsHoldNearTheSizeLimit) {
    const SIZE_T size = 0x7FFFFFFF;
    unsigned char* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
    if (!base) GTEST_SKIP() << "no 2 GiB of address space here";
    const SIZE_T tail = 64 * 1024;
    ASSERT_NE(VirtualAlloc(base + size - tail, tail, MEM_COMMIT, PAGE_READWRITE), nullptr);
    memset(base + size - tail, 0x5A, tail);

    PercentWatch watch;
    g_pImage = base;
    g_nImageSize = static_cast<int>(size);
    g_pProgress = watch.Data();
    unsigned char block[1024];

    g_nImagePos = static_cast<int>(size - 2048);
    EXPECT_EQ(ReadImageBlock(block, 1024), 1024);  // pos becomes size - 1024: 99 %
    g_nImagePos = static_cast<int>(size - 10);     // pos + 1024 passes INT_MAX
    EXPECT_EQ(ReadImageBlock(block, 1024), 10);
    EXPECT_EQ(g_nImagePos, g_nImageSize);
    EXPECT_EQ(ReadImageBlock(block, 1024), 0);
    EXPECT_EQ(block[0], 0x5A);
    EXPECT_EQ(PercentWatch::Percents(), (std::vector<int>{99, 100, 100}));

    Unstage();
    VirtualFree(base, 0, MEM_RELEASE);
}

}  // namespace
