// kelcli's own pieces: the progress line, the facts of a serial run and its
// record in the log (also after a stop), the failure reasons worded from the
// facts, and which paths may take the log.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/progress_line.h"
#include "cli/run_log.h"
#include "cli/win32/log_target_win32.h"
#include "cli/run_record.h"
#include "cli/station/station_options.h"
#include "download/download_results.h"
#include "download/failure_reasons.h"
#include "download/run_status.h"
#include "serial/serial_link.h"
#include "transfer/serial_download.h"
#include "transfer/xmodem_sender.h"

namespace {

// One sample and the exact line it must give; name only labels a failure message.
struct LineCase {
    const char* name;
    ProgressSample sample;
    const char* expected;
};

// A sample holds the percent, the bytes done, the bytes in all and the milliseconds gone by; -1
// for the byte counts means they are not known. With bytes, the time left follows from the rate:
// 4990000000 B left at 1000000 B/s is 4990 s, shown as 1:23:10. Without them it follows from the
// percent: 25% took 10 s, so the other 75% takes 30 s. At 0% there is no pace to project from, so
// no time is shown.
TEST(ProgressLine, ShowsWhatCanBeKnownAndNothingElse) {
    const LineCase cases[] = {
        // 126976 B in 11.44 s: 11099 B/s, 173024 B left: 15.6 s.
        {"serial mid-run", {42, 126976, 300000, 11440}, " 42%  126976/300000 B  11.1 KB/s  남은 시간 0:16"},
        {"too early for a rate", {0, 0, 300000, 300}, "  0%  0/300000 B"},
        {"nothing acknowledged yet", {3, 0, 300000, 4000}, "  3%  0/300000 B"},
        {"done", {100, 300000, 300000, 27000}, "100%  300000/300000 B  11.1 KB/s  남은 시간 0:00"},
        // 1 MB/s over 2 GB: an hour and more left.
        {"hours left", {1, 10000000, 5000000000LL, 10000}, "  1%  10000000/5000000000 B  1000.0 KB/s  남은 시간 1:23:10"},
        {"usb: percent only", {25, -1, -1, 10000}, " 25%  남은 시간 0:30"},
        {"usb: at the end", {100, -1, -1, 10000}, "100%"},
        {"usb: not begun", {0, -1, -1, 10000}, "  0%"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(FormatProgressLine(c.sample), c.expected) << c.name;
}

// Binary mode keeps the \r\n line ends that the tests search for. A file that cannot be opened
// reads as an empty string, so a missing log shows up as a failed search in the caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// GetTempPathA ends its answer with a backslash, so the name is appended as it is; it may contain
// a folder of its own.
std::string TempPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

// Joins the real pieces in a chain: a fed event goes to the facts collector, which keeps the
// totals and tells the record, which words it as a line in the log. A test can therefore check the
// facts in memory and the text in the file after the same events.
class RunRecordTest : public ::testing::Test {
protected:
    // The log appends to a file that is already there, so one left behind by a broken run is
    // deleted first; its lines would upset the searches and the line count.
    void SetUp() override {
        m_path = TempPath("kelcli_pieces_test.log");
        DeleteFileA(m_path.c_str());
        m_log.Open(m_path.c_str());
        ASSERT_TRUE(m_log.IsOpen());
        m_facts.Begin(&m_record);
    }
    // The abort flag lives outside the fixture and would carry over into the next test if it
    // stayed set. The log is ended before the delete because Windows can refuse to delete a file
    // that is still open. After Written() this is a second Finish, which has to be harmless.
    void TearDown() override {
        SetPortAbort(false);
        m_log.Finish();
        DeleteFileA(m_path.c_str());
    }
    void Feed(TransferEventKind kind, int value, int detail = 0) {
        m_facts.OnTransferEvent(TransferEvent{kind, value, detail});
    }
    // Everything told so far, once written.
    std::string Written() {
        // Ends the log so that its lines are in the file before it is read; events fed after this
        // call are not in the returned text. EXPECT rather than ASSERT, because gtest's ASSERT
        // macros return without a value and do not compile in a function that returns a string.
        EXPECT_TRUE(m_log.Finish());
        return ReadFile(m_path);
    }

    std::string m_path;
    CRunLog m_log;
    // Built from m_log, so it must stay declared after it: members are constructed in the order of
    // their declaration.
    CSerialRunRecord m_record{m_log};
    CSerialFactsCollector m_facts;
};

// A run whose second block is refused ten times, told event by event.
TEST_F(RunRecordTest, KeepsTheFactsOfARunWithResends) {
    Feed(TransferEventKind::kImageStaged, 2500);
    Feed(TransferEventKind::kFrameSent, 47);
    Feed(TransferEventKind::kStartByte, 'C', 1);
    Feed(TransferEventKind::kTransferMode, 1);
    Feed(TransferEventKind::kBlockSent, 1, 1);
    Feed(TransferEventKind::kBlockReply, 1, 0x06);
    // One acknowledged block counts as 1024 bytes.
    EXPECT_EQ(m_facts.BytesAcknowledged(), 1024);
    for (int send = 1; send <= 10; ++send) {
        Feed(TransferEventKind::kBlockSent, 2, send);
        // Sends 1 to 9 are answered with 0x15 (NAK) and the tenth with -1, which stands for no
        // reply at all. The facts must end up with the last of these, not with the NAK seen nine
        // times.
        Feed(TransferEventKind::kBlockReply, 2, send < 10 ? 0x15 : -1);
    }
    Feed(TransferEventKind::kCancelSent, 3);
    Feed(TransferEventKind::kTransferResult, XMODEM_BLOCK_NOT_ACKED);

    const SerialRunFacts& facts = m_facts.Facts();
    EXPECT_EQ(facts.result, XMODEM_BLOCK_NOT_ACKED);
    EXPECT_EQ(facts.lastBlock, 2);
    EXPECT_EQ(facts.lastBlockSends, 10);
    EXPECT_EQ(facts.lastBlockReply, -1);
    // Still the 1024 bytes of block 1: however often block 2 went out, it was never acknowledged
    // and adds nothing.
    EXPECT_EQ(m_facts.BytesAcknowledged(), 1024);
    EXPECT_EQ(m_facts.ImageSize(), 2500);

    const std::string log = Written();
    EXPECT_NE(log.find("image staged: 2500 bytes\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("start byte, try 1: C\r\n"), std::string::npos) << log;
    // The line end in the searched text pins the whole number; without it, a search for send 1
    // would also be met by send 10.
    EXPECT_NE(log.find("block 2 (number 2) send 10\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("block 2 reply: NAK\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("transfer result: -4\r\n"), std::string::npos) << log;
    // Every line carries a date and a time to the millisecond.
    std::istringstream lines(log);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // The stamp takes 24 characters, as in "2026-01-31 12:34:56.789 ", with the text starting
        // at index 24. The check is an ASSERT because the lines below index into the stamp and
        // must not run on a shorter line.
        ASSERT_GE(line.size(), 24u) << line;
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[10], ' ');
        EXPECT_EQ(line[19], '.');
    }
    // One line for each event fed: 4 before the first block, 2 for block 1, 20 for the ten sends
    // and replies of block 2, then the cancel and the result. An event added above changes this
    // number.
    EXPECT_EQ(count, 28);
}

TEST_F(RunRecordTest, AcknowledgedBytesStopAtTheImageSize) {
    Feed(TransferEventKind::kImageStaged, 2500);
    // Acknowledged bytes follow from the block's number, not from how many replies were seen:
    // block 3 alone stands for 3 * 1024 = 3072 bytes, cut to the image's 2500 because the last
    // block is only partly filled.
    Feed(TransferEventKind::kBlockReply, 3, 0x06);
    EXPECT_EQ(m_facts.BytesAcknowledged(), 2500);
}

// After the stop has cut the link, the sender runs out its steps at once:
// only what really happened goes into the log, and the facts are kept. The
// sender tells a send once its write went out, so a send the stop came
// during (its write is finished whole) is told with the abort set; the sends
// the stop refused are not told at all.
TEST_F(RunRecordTest, AfterTheStopLogsOnlyWhatHappenedOnTheLine) {
    Feed(TransferEventKind::kImageStaged, 300 * 1024);
    SetPortAbort(true);
    Feed(TransferEventKind::kBlockSent, 60, 1);
    Feed(TransferEventKind::kBlockReply, 60, -1);  // the wait ended by the abort
    // The nine refused sends appear only as replies of -1, with no kBlockSent before them. That is
    // why lastBlockSends must still be 1 at the end, and why no reply may show up in the log.
    for (int send = 2; send <= 10; ++send) Feed(TransferEventKind::kBlockReply, 60, -1);
    Feed(TransferEventKind::kCancelSent, 3);
    Feed(TransferEventKind::kDrained, 0);
    Feed(TransferEventKind::kReopened, 38400, 0);
    Feed(TransferEventKind::kTransferResult, XMODEM_BLOCK_NOT_ACKED);
    // The closing bytes go out after the abort is lifted, so they are told with the flag clear and
    // must be logged like any ordinary event.
    SetPortAbort(false);
    Feed(TransferEventKind::kClosingBytes, 115200, 3);

    const std::string log = Written();
    EXPECT_NE(log.find("block 60 (number 60) send 1\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("send 2"), std::string::npos) << log;
    EXPECT_EQ(log.find("reply"), std::string::npos) << log;
    EXPECT_EQ(log.find("gave up"), std::string::npos) << log;
    EXPECT_EQ(log.find("drained"), std::string::npos) << log;
    EXPECT_EQ(log.find("transfer result"), std::string::npos) << log;
    EXPECT_NE(log.find("transfer cut short by the stop"), std::string::npos) << log;
    EXPECT_NE(log.find("port reopened at 38400: ok\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("closing: 3 CAN sent at 115200\r\n"), std::string::npos) << log;
    EXPECT_EQ(m_facts.Facts().lastBlockSends, 1);
}

TEST_F(RunRecordTest, AppendsToAnExistingLog) {
    m_log.Line("first run");
    ASSERT_TRUE(m_log.Finish());
    // A second log object on the same path, opened after the first has ended, stands for a later
    // run of the program: opening must add to the file, not empty it.
    CRunLog second;
    second.Open(m_path.c_str());
    ASSERT_TRUE(second.IsOpen());
    second.Line("second run");
    ASSERT_TRUE(second.Finish());
    const std::string log = ReadFile(m_path);
    const size_t first = log.find("first run");
    ASSERT_NE(first, std::string::npos);
    EXPECT_GT(log.find("second run"), first);
}

// The program's texts are CP949; the log is UTF-8, so that it reads right
// on any machine and in any program it is opened with.
TEST_F(RunRecordTest, WritesKoreanAsUtf8) {
    m_log.Line("block 2 reply: %s", DescribeReply(-1).c_str());  // "없음"
    const std::string log = Written();
    // The two Hangul syllables as UTF-8, three bytes each. They are written as escapes so that the
    // expected bytes do not depend on the character set this source is compiled with.
    EXPECT_NE(log.find("block 2 reply: \xEC\x97\x86\xEC\x9D\x8C\r\n"), std::string::npos) << log;
}

TEST(RunLog, RefusesAPathThatCannotBeWritten) {
    CRunLog log;
    // The folder is what is missing, so Windows answers ERROR_PATH_NOT_FOUND and not
    // ERROR_FILE_NOT_FOUND. The log must hand that code on unchanged and stay closed.
    const LogTarget target = log.Open(TempPath("no-such-folder\\run.log").c_str());
    EXPECT_EQ(target.verdict, LogTargetVerdict::kCannotOpen);
    EXPECT_EQ(target.error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(log.IsOpen());
    log.Line("goes nowhere");  // must not crash
}

// What one thread is given: the log to write to, which it does not own, and the id it puts in its
// lines. The thread receives a pointer to this record, so both record and log must outlive it.
struct Teller {
    CRunLog* log;
    int id;
};

DWORD WINAPI TellLines(void* parameter) {
    const Teller* teller = static_cast<const Teller*>(parameter);
    // Numbering from 0 lets the reader of the file detect a lost, doubled or reordered line from
    // the numbers alone.
    for (int i = 0; i < 2000; ++i) teller->log->Line("thread %d line %d", teller->id, i);
    return 0;
}

// Lines told from several threads at once all arrive, each whole, in the
// order each thread told them.
TEST(RunLog, KeepsEveryLineOfSeveralThreads) {
    const std::string path = TempPath("kelcli_pieces_threads.log");
    DeleteFileA(path.c_str());
    {
        CRunLog log;
        log.Open(path.c_str());
        ASSERT_TRUE(log.IsOpen());
        Teller tellers[2] = {{&log, 0}, {&log, 1}};
        HANDLE threads[2];
        for (int t = 0; t < 2; ++t) {
            threads[t] = CreateThread(nullptr, 0, TellLines, &tellers[t], 0, nullptr);
            ASSERT_NE(threads[t], nullptr);
        }
        // Both threads must have told their last line before the log is ended; a line told after
        // Finish would not be part of the count.
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
        for (HANDLE thread : threads) CloseHandle(thread);
        ASSERT_TRUE(log.Finish());
        EXPECT_FALSE(log.WriteFailed());
    }
    std::istringstream lines(ReadFile(path));
    std::string line;
    int next[2] = {0, 0};
    while (std::getline(lines, line)) {
        int id = -1, number = -1;
        // Reading starts behind the 24-character stamp. A line torn or mixed with another does not
        // give both numbers, or gives one that fails the checks below.
        ASSERT_EQ(sscanf(line.c_str() + 24, "thread %d line %d", &id, &number), 2) << line;
        ASSERT_TRUE(id == 0 || id == 1) << line;
        // Lines of the two threads may mix in any way; only the order within one thread is fixed,
        // so each id has its own counter. The totals after the loop catch lines missing at the
        // end, which no later number would reveal.
        EXPECT_EQ(number, next[id]++) << line;
    }
    EXPECT_EQ(next[0], 2000);
    EXPECT_EQ(next[1], 2000);
    DeleteFileA(path.c_str());
}

// The units of a station each open the one log and append to it at once:
// every line of each arrives, whole, in its order.
TEST(RunLog, SeveralLogsOnOneFileLoseNoLine) {
    const std::string path = TempPath("kelcli_pieces_shared.log");
    DeleteFileA(path.c_str());
    const int kLogs = 3;
    {
        CRunLog logs[kLogs];
        Teller tellers[kLogs];
        HANDLE threads[kLogs];
        // All the logs are opened before the first thread starts, so the file is open several
        // times over during the whole of the writing.
        for (int t = 0; t < kLogs; ++t) {
            logs[t].Open(path.c_str());
            ASSERT_TRUE(logs[t].IsOpen());
            tellers[t] = Teller{&logs[t], t};
        }
        for (int t = 0; t < kLogs; ++t) {
            threads[t] = CreateThread(nullptr, 0, TellLines, &tellers[t], 0, nullptr);
            ASSERT_NE(threads[t], nullptr);
        }
        WaitForMultipleObjects(kLogs, threads, TRUE, INFINITE);
        for (HANDLE thread : threads) CloseHandle(thread);
        for (CRunLog& log : logs) {
            ASSERT_TRUE(log.Finish());
            EXPECT_FALSE(log.WriteFailed());
        }
    }
    std::istringstream lines(ReadFile(path));
    std::string line;
    int next[kLogs] = {};
    int broken = 0;
    while (std::getline(lines, line)) {
        int id = -1, number = -1;
        // The order of the conditions matters: the length is checked before the text at 24 is
        // read, and the id's range before it is used as an index.
        if (line.size() < 24 || sscanf(line.c_str() + 24, "thread %d line %d", &id, &number) != 2 || id < 0 ||
            id >= kLogs || number != next[id]) {
            ++broken;
            continue;
        }
        ++next[id];
    }
    EXPECT_EQ(broken, 0);
    for (int t = 0; t < kLogs; ++t) EXPECT_EQ(next[t], 2000) << "log " << t;
    DeleteFileA(path.c_str());
}

TEST(LogTarget, KnowsTheNamesOfDevices) {
    const struct {
        const char* path;
        bool device;
    } cases[] = {
        {"COM1", true},           {"com9", true},          {"COM1.txt", true},
        {"C:\\logs\\nul.log", true}, {"CON", true},        {"NUL ", true},
        {"LPT1", true},           {"aux.tar.gz", true},    {"COM1:", true},
        {"CONOUT$", true},        {"\\\\.\\COM30", true},  {"//./COM3", true},
        {"\\\\.\\pipe\\x", true}, {"\\\\?\\COM3", true},
        {"C:NUL", true},
        {"COM10", false},         {"COM0", false},         {"console.log", false},
        {"run.log", false},       {"C:\\logs\\com1x.log", false}, {"nulls", false},
        {"\\\\?\\C:\\logs\\run.log", false},  {"\\\\server\\share\\run.log", false},
        {"\\\\?\\UNC\\server\\share\\run.log", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NamesADevice(c.path), c.device) << c.path;
}

// A result with its facts, and pieces of text that must all occur in the sentence, in any order;
// the rest of the wording is free to change.
struct ReasonCase {
    int result;
    SerialRunFacts facts;
    std::vector<const char*> parts;
};

// Builds the facts by hand, in place of a run. A reply of -1 means none came, and block 0 means no
// block was sent; fields not set here keep their defaults.
SerialRunFacts Facts(int lastBlock, int sends, int reply, int eotSends = 0, int eotReply = -1,
                     int startReply = -1) {
    SerialRunFacts facts;
    facts.lastBlock = lastBlock;
    facts.lastBlockSends = sends;
    facts.lastBlockReply = reply;
    facts.eotSends = eotSends;
    facts.lastEotReply = eotReply;
    facts.lastStartReply = startReply;
    return facts;
}

TEST(FailureReason, NamesWhatWentWrong) {
    const ReasonCase cases[] = {
        {XMODEM_BLOCK_NOT_ACKED, Facts(12, 10, 0x15), {"블록 12", "10번", "NAK"}},
        {XMODEM_BLOCK_NOT_ACKED, Facts(3, 10, -1), {"블록 3", "없음"}},
        {XMODEM_NO_START, Facts(0, 0, -1), {"시작 신호", "10초"}},
        {XMODEM_NO_START, Facts(0, 0, -1, 0, -1, 0x41), {"시작 신호", "0x41"}},
        {XMODEM_CHECKSUM_REFUSED, Facts(0, 0, -1), {"체크섬", "하나도 보내지 않았습니다", "--require-crc"}},
        {XMODEM_EOT_NOT_ACKED, Facts(3, 1, 0x06, 10, 0x15), {"EOT", "10번", "NAK"}},
        {XMODEM_CANCELLED, Facts(4, 1, 0x18), {"블록 4", "취소"}},
        {XMODEM_CANCELLED, Facts(0, 0, -1), {"시작하기 전에", "취소"}},
        {DOWNLOAD_OPEN_FAILED, Facts(0, 0, -1), {"파일을 열 수 없습니다"}},
        {DOWNLOAD_TOO_LARGE, Facts(0, 0, -1), {"2 GiB"}},
        {DOWNLOAD_READ_FAILED, Facts(0, 0, -1), {"끝까지 읽을 수 없습니다"}},
        {DOWNLOAD_EMPTY_FILE, Facts(0, 0, -1), {"비어 있습니다"}},
        {-99, Facts(0, 0, -1), {"-99"}},
    };
    for (const ReasonCase& c : cases) {
        const std::string reason = DescribeSerialFailure(c.result, c.facts).c_str();
        for (const char* part : c.parts)
            EXPECT_NE(reason.find(part), std::string::npos) << c.result << ": " << reason;
    }
    const struct {
        int error;
        const char* part;
    } ports[] = {{ERROR_FILE_NOT_FOUND, "없습니다"}, {ERROR_ACCESS_DENIED, "다른 프로그램"}, {ERROR_GEN_FAILURE, "설정"}};
    for (const auto& c : ports) {
        const std::string reason = DescribePortNotOpened("COM7", c.error).c_str();
        EXPECT_NE(reason.find("COM7"), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.part), std::string::npos) << reason;
        EXPECT_NE(reason.find("오류 " + std::to_string(c.error) + ")"), std::string::npos) << reason;
    }
    EXPECT_NE(std::string(DescribeUsbFailure(3).c_str()).find("포트"), std::string::npos);
    EXPECT_NE(std::string(DescribeUsbFailure(7).c_str()).find("7"), std::string::npos);
}

// No result a serial run can end with is left to the catch-all sentence.
TEST(FailureReason, EveryResultOfARunHasItsOwnSentence) {
    const int results[] = {XMODEM_CANCELLED,     XMODEM_NO_START,      XMODEM_CHECKSUM_REFUSED,
                           XMODEM_BLOCK_NOT_ACKED, XMODEM_EOT_NOT_ACKED,
                           DOWNLOAD_OPEN_FAILED, DOWNLOAD_TOO_LARGE,   DOWNLOAD_NO_MEMORY,     DOWNLOAD_READ_FAILED,
                           DOWNLOAD_EMPTY_FILE,  DOWNLOAD_INTERRUPTED, DOWNLOAD_IMAGE_REFUSED};
    const std::string unknown = DescribeSerialFailure(-99, Facts(0, 0, -1)).c_str();
    const std::string unknownStem = unknown.substr(0, unknown.find('('));
    for (int result : results) {
        const std::string reason = DescribeSerialFailure(result, Facts(0, 0, -1)).c_str();
        EXPECT_EQ(reason.find(unknownStem), std::string::npos) << result << ": " << reason;
    }
    // Cancelled while the file was read: the sentence says nothing was sent.
    EXPECT_NE(std::string(DescribeSerialFailure(DOWNLOAD_INTERRUPTED, Facts(0, 0, -1)).c_str()).find("아무것도"),
              std::string::npos);
}

// The results' one table: each result a run can end with has a key of its
// own (the --json reason_key), and the "no result" is none of them, nor any
// result the USB library gives (1 is its success).
TEST(FailureReason, EveryResultHasItsOwnKeyAndNoResultIsNone) {
    const int results[] = {XMODEM_CANCELLED,     XMODEM_NO_START,      XMODEM_BLOCK_NOT_ACKED, XMODEM_EOT_NOT_ACKED,
                           DOWNLOAD_OPEN_FAILED, DOWNLOAD_TOO_LARGE,   DOWNLOAD_NO_MEMORY,     DOWNLOAD_READ_FAILED,
                           DOWNLOAD_EMPTY_FILE,  DOWNLOAD_INTERRUPTED, DOWNLOAD_IMAGE_REFUSED};
    std::vector<std::string> keys;
    for (int result : results) {
        const std::string key = DownloadResultKey(result);
        EXPECT_NE(key, "failure") << result;
        for (const std::string& earlier : keys) EXPECT_NE(key, earlier) << result;
        keys.push_back(key);
        ASSERT_NE(FindDownloadResult(result), nullptr) << result;
        EXPECT_EQ(FindDownloadResult(result)->code, result);
        EXPECT_NE(result, kNoDownloadResult);
    }
    EXPECT_STREQ(DownloadResultKey(XMODEM_OK), "success");
    EXPECT_STREQ(DownloadResultKey(-99), "failure");
    EXPECT_STREQ(DownloadResultKey(kNoDownloadResult), "failure");
    for (int usbResult = 0; usbResult <= 3; ++usbResult) EXPECT_NE(usbResult, kNoDownloadResult);
    EXPECT_EQ(SerialRunFacts().result, kNoDownloadResult);
}

// What a run is doing, in words, from its transfer's events: each step of a
// run whose device needed two tries to start, had block 2 resent after a
// NAK and the EOT resent after no reply.
TEST(RunStatusWords, SayWhatTheRunIsDoingAtEachStep) {
    using K = TransferEventKind;
    struct Step {
        TransferEvent event;
        std::string text;  // empty: nothing new to show
    };
    const Step steps[] = {
        {{K::kImageStaged, 2100, 0}, ""},
        {{K::kFrameSent, 47, 0}, ""},
        {{K::kSpeedSwitched, 115200, 0}, "장치의 시작 신호(C 또는 NAK)를 기다리는 중 (1/5번째)"},
        {{K::kStartByte, -1, 1}, "장치의 시작 신호(C 또는 NAK)를 기다리는 중 (2/5번째, 응답 없음)"},
        {{K::kStartByte, 0x41, 2}, "장치의 시작 신호(C 또는 NAK)를 기다리는 중 (3/5번째, 받은 바이트: 0x41)"},
        {{K::kStartByte, 'C', 3}, ""},
        {{K::kTransferMode, 1, 0}, ""},
        {{K::kImagePercent, 48, 0}, ""},
        {{K::kBlockSent, 1, 1}, "블록 1/3 보내는 중"},
        {{K::kBlockReply, 1, 0x06}, ""},
        {{K::kBlockSent, 2, 1}, "블록 2/3 보내는 중"},
        {{K::kBlockReply, 2, 0x15}, ""},
        {{K::kBlockSent, 2, 2}, "블록 2/3 다시 보내는 중 (2번째, 마지막 응답: NAK)"},
        {{K::kBlockReply, 2, 0x06}, ""},
        {{K::kBlockSent, 3, 1}, "블록 3/3 보내는 중"},
        {{K::kBlockReply, 3, 0x06}, ""},
        {{K::kEotSent, 1, 0}, "전송 끝(EOT)의 확인을 기다리는 중"},
        {{K::kEotReply, 1, -1}, ""},
        {{K::kEotSent, 2, 0}, "전송 끝(EOT)을 다시 보내는 중 (2번째, 마지막 응답: 없음)"},
        {{K::kEotReply, 2, 0x06}, "장치가 이미지를 모두 받았습니다"},
        {{K::kDrained, 0, 0}, ""},
        {{K::kTransferResult, 0, 0}, ""},
    };
    CRunStatusWords words;
    words.Begin();
    for (const Step& step : steps)
        EXPECT_EQ(words.After(step.event), step.text) << static_cast<int>(step.event.kind);
    // The last try gives up: its failure says the rest.
    words.Begin();
    EXPECT_EQ(words.After({K::kStartByte, -1, 5}), "");
    EXPECT_EQ(words.After({K::kStartByte, 0x18, 1}), "");  // a CAN: a cancel, not a wait
    EXPECT_EQ(UsbStatusText(42), "USB 로더 라이브러리가 알린 진행: 42%");
}

// The start command's box says which full path it looked for.
TEST(FailureReason, SaysWhereTheFileWasLookedFor) {
    char folder[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, folder), 0u);
    std::string expected(folder);
    // Only the root of a drive, such as C:\, comes back with a backslash at its end; adding a
    // second one there would never match.
    if (expected.back() != '\\') expected += '\\';
    expected += "fw.bin";
    const std::string relative = DescribeFileNotFound("fw.bin").c_str();
    EXPECT_NE(relative.find(expected), std::string::npos) << relative;
    // A path that is already full must come back as it was given, without the current folder in
    // front.
    const std::string full = DescribeFileNotFound("C:\\images\\fw.bin").c_str();
    EXPECT_NE(full.find("C:\\images\\fw.bin"), std::string::npos) << full;
    EXPECT_NE(std::string(DescribeFileNotFound("").c_str()).find("비어"), std::string::npos);
    EXPECT_EQ(std::string(WithReason("다운로드 실패!", "왜").c_str()), "다운로드 실패!\n왜");
    // An empty reason adds no line break, so a success message stays a single line.
    EXPECT_EQ(std::string(WithReason("다운로드 성공!", "").c_str()), "다운로드 성공!");
}

// Windows compares port names without case, and \\.\COM3 is COM3 too: one
// port under two names is refused before anything is sent.
TEST(StationPorts, OnePortUnderTwoNamesIsRepeated) {
    // The bool is the expected answer: false refuses the list. The last case guards against
    // comparing only the beginning, since COM3 is a prefix of COM33 but a different port.
    const std::pair<const char*, bool> cases[] = {
        {"COM3,com3", false},
        {"\\\\.\\COM3,COM3", false},
        {"\\\\.\\com12,COM12", false},
        {"COM3,COM33", true},
    };
    for (const auto& c : cases) {
        // A new list for each case, so that no answer can depend on what an earlier call left
        // behind.
        std::vector<std::string> ports;
        EXPECT_EQ(SplitPortList(c.first, ports), c.second) << c.first;
    }
}

}  // namespace
