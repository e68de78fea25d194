// kelcli's pieces on Linux: the command line, the run log's file (appended,
// shared, whole lines per write) and the words for a port that cannot be opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>

#include "cli/command_line.h"
#include "cli/json_line.h"
#include "cli/run_log.h"
#include "cli/station/station_options.h"
#include "download/failure_reasons.h"

namespace {

// Each row is one command line without the program name, with the values expected from it. The
// accepted rows show the forms allowed: "--speed 9600", "--speed=9600", a shortened name such as
// "--sp", and "--" to end the options, after which "-ttyUSB0" is taken as a port. A value is cut
// at its first equals sign, so "--log==x" gives "=x".
TEST(KelcliCommandLine, TakesTheWindowsFormWithLinuxPorts) {
    const struct {
        std::vector<const char*> args;
        // A row with false here carries zeros and empty strings in the columns after it, which the
        // loop does not compare.
        bool ok;
        int speed;
        const char* port;
        const char* log;
        // An accepted row expects 0 when no timeout was given. A typed 0 is refused, so the two
        // cannot be confused; 90 passes and 86401 is refused.
        unsigned timeout;
    } cases[] = {
        {{"/dev/ttyUSB0", "a.bin"}, true, 115200, "/dev/ttyUSB0", "", 0},
        {{"--speed", "9600", "ttyUSB0", "a.bin"}, true, 9600, "ttyUSB0", "", 0},
        {{"--log", "run.log", "--speed", "57600", "/dev/serial/by-id/x", "a.bin"}, true, 57600,
         "/dev/serial/by-id/x", "run.log", 0},
        {{"--timeout", "90", "ttyUSB0", "a.bin"}, true, 115200, "ttyUSB0", "", 90},
        {{"--timeout", "0", "ttyUSB0", "a.bin"}, false, 0, "", "", 0},
        {{"--timeout", "86401", "ttyUSB0", "a.bin"}, false, 0, "", "", 0},
        {{"--speed", "4800", "ttyUSB0", "a.bin"}, false, 0, "", "", 0},
        {{"--speed", "9600x", "ttyUSB0", "a.bin"}, false, 0, "", "", 0},
        {{"--log", "", "ttyUSB0", "a.bin"}, false, 0, "", "", 0},
        {{"--fast", "ttyUSB0", "a.bin"}, false, 0, "", "", 0},
        {{"ttyUSB0"}, false, 0, "", "", 0},
        {{"--speed=9600", "--log=run.log", "--timeout=90", "ttyUSB0", "a.bin"}, true, 9600, "ttyUSB0", "run.log", 90},
        {{"--sp", "38400", "--time=5", "ttyUSB0", "a.bin"}, true, 38400, "ttyUSB0", "", 5},
        {{"--log==x", "--", "-ttyUSB0", "a.bin"}, true, 115200, "-ttyUSB0", "=x", 0},
        {{"--speed=", "ttyUSB0", "a.bin"}, false, 0, "", "", 0},
        {{"--watch=yes", "a.bin"}, false, 0, "", "", 0},
        {{"--speed=4800", "ttyUSB0", "a.bin"}, false, 0, "", "", 0},
        {{"ttyUSB0", "a.bin", "extra"}, false, 0, "", "", 0},
    };
    for (const auto& c : cases) {
        // The parser gets the program name first, as main would, so argc is one more than the
        // row's arguments.
        std::vector<char*> argv{const_cast<char*>("kelcli")};
        for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
        KelcliArguments args;
        std::string problem;
        const bool ok = ParseKelcliArguments(static_cast<int>(argv.size()), argv.data(), args, problem);
        // Compares the message with the parser's own answer, not with the row: a success must
        // leave the text empty and a refusal must fill it.
        EXPECT_EQ(problem.empty(), ok) << "a refusal names what is wrong";
        EXPECT_EQ(ok, c.ok) << c.args.size() << " " << c.args[0];
        // The values are compared when both the parser and the row say success; a mismatch was
        // already reported above.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(args.speed, c.speed);
        EXPECT_EQ(args.port, c.port);
        EXPECT_EQ(args.file, "a.bin");
        EXPECT_EQ(args.log, c.log);
        EXPECT_EQ(args.timeout, c.timeout);
    }
}

// Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an empty
// string, so a caller sees the failure as missing text.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(KelcliJson, EveryTextEscapesToOneValidString) {
    const struct {
        // A std::string, so that a row can hold a zero byte; that row passes its length, 11,
        // because a plain literal would end at "nul".
        std::string text;
        const char* json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a \"quote\" and \\", "\"a \\\"quote\\\" and \\\\\""},
        {"tab\there\nnew\rline", "\"tab\\there\\nnew\\rline\""},
        {std::string("nul\0bell\a\x1f\x7f", 11), "\"nul\\u0000bell\\u0007\\u001f\\u007f\""},
        {"\xed\x8c\x8c\xec\x9d\xbc \xf0\x9f\x98\x80", "\"\xed\x8c\x8c\xec\x9d\xbc \xf0\x9f\x98\x80\""},  // Hangul, an emoji
        {"cp949 \xc6\xc4\xc0\xcf", "\"cp949 \\ufffd\\ufffd\\ufffd\\ufffd\""},  // not UTF-8
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82", "\"\\ufffd\\ufffd \\ufffd\\ufffd\\ufffd \\ufffd\\ufffd\\ufffd\\ufffd \\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
    // Fields come out in the order of the calls, seconds carry three decimals, and the line brings
    // its own newline.
    EXPECT_EQ(CJsonLine().Text("event", "end").Number("result", -4).Null("x").Seconds("s", 1.5).Line(),
              "{\"event\":\"end\",\"result\":-4,\"x\":null,\"s\":1.500}\n");
}

TEST(KelcliRunLog, AppendsTimeStampedLinesThatTwoWritersShare) {
    // An array, not a pointer to a literal, because mkstemp writes the real name over the X's;
    // from then on it is the log's path.
    char pattern[] = "/tmp/kel-log-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // Text already in the file shows whether opening a log keeps it: a truncating open would lose
    // this line and fail the match below.
    ASSERT_EQ(write(fd, "earlier\n", 8), 8);
    close(fd);
    {
        CRunLog first;
        CRunLog second;  // a second station on the same log
        ASSERT_EQ(first.Open(pattern, nullptr).verdict, LogTargetVerdict::kUsable);
        ASSERT_EQ(second.Open(pattern, nullptr).verdict, LogTargetVerdict::kUsable);
        // Each log writes on a thread of its own: waited for, so the two
        // logs' lines land in a known order.
        first.Line("block %d reply: %s", 3, "ACK");
        ASSERT_TRUE(first.WaitWritten(30000));
        second.Line("outcome: %s", "success");
        ASSERT_TRUE(second.WaitWritten(30000));
        first.Line("포트 %s", "/dev/ttyUSB0");
        // The last line had no wait of its own, so Finish has to see it into the file before the
        // file is read back.
        EXPECT_TRUE(first.Finish());
        EXPECT_TRUE(second.Finish());
        EXPECT_FALSE(first.WriteFailed());
    }
    const std::string text = ReadAll(pattern);
    // Removed before the comparison, as the text is already in memory.
    unlink(pattern);
    const std::regex expected(
        "earlier\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} block 3 reply: ACK\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} outcome: success\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} 포트 /dev/ttyUSB0\n");
    // The whole text must match, so a lost, doubled or broken line fails. The time stamps are
    // checked for their shape alone.
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(KelcliRunLog, ALogInAMissingFolderIsNotOpened) {
    CRunLog log;
    const LogTarget target = log.Open("/tmp/kel-no-such-folder/run.log", nullptr);
    EXPECT_EQ(target.verdict, LogTargetVerdict::kCannotOpen);
    EXPECT_EQ(target.error, ENOENT);
    // ENOENT is 2 on Linux, the number the refusal shows.
    EXPECT_NE(DescribeLogRefusal(target).find("열 수 없습니다 (시스템 오류 2)"), std::string::npos);
    EXPECT_FALSE(log.IsOpen());
    log.Line("nothing");  // does nothing
    // With no file open there is nothing to write out, and that counts as success, not as a failed
    // write.
    EXPECT_TRUE(log.Finish());
    EXPECT_FALSE(log.WriteFailed());
}

TEST(KelcliReasons, APortThatCannotBeOpenedIsWordedFromErrno) {
    const struct {
        int error;
        const char* fragment;
    } cases[] = {
        {ENOENT, "이 컴퓨터에 없습니다 (시스템 오류 2)"},
        {EBUSY, "다른 프로그램이 쓰고 있습니다 (시스템 오류 16)"},
        {EACCES, "열 권한이 없습니다 (시스템 오류 13)"},
        {EIO, "열거나 설정할 수 없습니다 (시스템 오류 5)"},
    };
    for (const auto& c : cases) {
        const std::string reason = DescribePortNotOpened("/dev/ttyUSB0", c.error);
        EXPECT_NE(reason.find("/dev/ttyUSB0"), std::string::npos) << reason;
        // Looks for a fragment, so the words around it may change; the number in it is the row's
        // errno, such as 16 for EBUSY.
        EXPECT_NE(reason.find(c.fragment), std::string::npos) << reason;
    }
}

// One device under two names (a symbolic link such as a /dev/serial/by-id
// name beside its ttyUSB0) is one port, found by its device number; two
// paths that differ only in case are two.
TEST(StationPorts, OneDeviceUnderTwoNamesIsRepeated) {
    char folder[] = "/tmp/kel-ports-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string byId = std::string(folder) + "/usb-FTDI_A1";
    const std::string other = std::string(folder) + "/usb-FTDI_B2";
    // The null and zero devices serve as two distinct devices that need no hardware; each link
    // resolves to the device number of its target.
    ASSERT_EQ(symlink("/dev/null", byId.c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", other.c_str()), 0);
    struct Case {
        std::string list;
        // What SplitPortList must return: true when no port repeats. The same path twice is a
        // repeat whether or not the device exists.
        bool separate;
    };
    const Case cases[] = {
        {"/dev/null," + byId, false},
        {byId + ",null", false},                       // a bare name is taken from /dev
        {"/dev/null,/dev/zero," + other, false},
        {"/dev/null," + other, true},
        {"/dev/ttyACM0,/dev/TTYACM0", true},           // no such devices: two paths
        {"/dev/ttyS0,/dev/ttyS0", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ports;
        EXPECT_EQ(SplitPortList(c.list, ports), c.separate) << c.list;
    }
    std::vector<std::string> ports = {"/dev/null", "/dev/zero", byId};
    std::string first, second;
    // False means a repeat was found. The two names come back as the list spells them, earlier one
    // first, and need not be neighbours: here "/dev/zero" stands between them.
    EXPECT_FALSE(FindRepeatedPort(ports, first, second));
    EXPECT_EQ(first, "/dev/null");
    EXPECT_EQ(second, byId);
    // unlink removes the link, not the device behind it, and rmdir needs the folder empty, so the
    // links go first.
    unlink(byId.c_str());
    unlink(other.c_str());
    rmdir(folder);
}

}  // namespace
