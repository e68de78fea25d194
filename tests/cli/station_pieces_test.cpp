// The station's pieces that hold no platform: the image digest, the unit
// event channel, the port list and a unit's command line, the port watch,
// the record's lines, the operator's texts and the stop request passed on to
// a unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/console_text.h"
#include "cli/image_check.h"
#include "cli/sha256.h"
#include "cli/station/port_watch.h"
#include "cli/station/record_csv.h"
#include "cli/station/station_clock.h"
#include "cli/station/station_display.h"
#include "cli/station/station_options.h"
#include "cli/station/trigger_keys.h"
#include "cli/station/unit_status.h"
#include "cli/stop_request_byte.h"
#include "cli/unit_events.h"

namespace {

using Names = std::vector<std::string>;

TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits in the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.input.data(), c.input.size()), c.digest) << c.input.size();
}

TEST(Sha256, PiecesOfAnySizeGiveTheWholeDigest) {
    const std::string input = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    for (size_t piece : {1u, 3u, 7u, 55u, 64u}) {
        CSha256 hash;
        for (size_t at = 0; at < input.size(); at += piece) hash.Update(input.data() + at, std::min(piece, input.size() - at));
        EXPECT_EQ(hash.FinishHex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1") << piece;
    }
}

TEST(UnitEvents, LinesGoThroughTheChannelUnchanged) {
    UnitProgressEvent progress{41984, 102400, 3};
    UnitProgressEvent readProgress;
    UnitEndEvent readEnd;
    std::string line = FormatUnitProgressLine(progress);
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    ASSERT_EQ(ParseUnitLine(line, readProgress, readEnd), UnitLineKind::kProgress);
    EXPECT_EQ(readProgress.bytesAcknowledged, 41984);
    EXPECT_EQ(readProgress.imageSize, 102400);
    EXPECT_EQ(readProgress.resends, 3);

    UnitEndEvent end;
    end.exitStatus = 1;
    end.result = -4;
    end.progress = progress;
    end.reason = "블록 3을 10번 보냈지만\r\n응답이 없습니다";  // a break inside stays on the line
    line = FormatUnitEndLine(end);
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    line.pop_back();
    ASSERT_EQ(ParseUnitLine(line, readProgress, readEnd), UnitLineKind::kEnd);
    EXPECT_EQ(readEnd.exitStatus, 1);
    EXPECT_EQ(readEnd.result, -4);
    EXPECT_EQ(readEnd.progress.bytesAcknowledged, 41984);
    EXPECT_EQ(readEnd.reason, "블록 3을 10번 보냈지만  응답이 없습니다");

    // The bytes a unit read and sends, by size and digest.
    std::string image = FormatUnitImageLine(5000, std::string(64, 'c'));
    image.pop_back();
    ASSERT_EQ(ParseUnitLine(image, readProgress, readEnd), UnitLineKind::kImage);
    UnitImageEvent readImage;
    ASSERT_TRUE(ParseUnitImageLine(image, readImage));
    EXPECT_EQ(readImage.size, 5000);
    EXPECT_EQ(readImage.sha256, std::string(64, 'c'));

    std::string opened = FormatUnitOpenedLine();
    opened.pop_back();
    EXPECT_EQ(ParseUnitLine(opened, readProgress, readEnd), UnitLineKind::kOpened);

    // The block check, and the unit's own times, as the record takes them.
    for (const char* mode : {"crc", "checksum"}) {
        std::string modeLine = FormatUnitCheckModeLine(mode);
        modeLine.pop_back();
        ASSERT_EQ(ParseUnitLine(modeLine, readProgress, readEnd), UnitLineKind::kCheckMode) << mode;
        std::string readMode;
        ASSERT_TRUE(ParseUnitCheckModeLine(modeLine + "\r", readMode));  // a CR of the pipe's line end too
        EXPECT_EQ(readMode, mode);
    }
    UnitTimesEvent times;
    times.startUnixMs = 1797000000123LL;  // beyond 32 bits, as every such time is
    times.endUnixMs = 1797000012368LL;
    times.durationUs = 12245001;
    std::string timesLine = FormatUnitTimesLine(times);
    timesLine.pop_back();
    ASSERT_EQ(ParseUnitLine(timesLine, readProgress, readEnd), UnitLineKind::kTimes);
    UnitTimesEvent readTimes;
    ASSERT_TRUE(ParseUnitTimesLine(timesLine, readTimes));
    EXPECT_EQ(readTimes.startUnixMs, times.startUnixMs);
    EXPECT_EQ(readTimes.endUnixMs, times.endUnixMs);
    EXPECT_EQ(readTimes.durationUs, 12245001);
    // kelcli's own texts, and a mark with broken numbers, are no events.
    for (const char* other : {" 42%", "다운로드 성공!", "@kel-unit progress x y z", "@kel-unit end 1",
                              "@kel-unit image 12 abc", "@kel-unit check-mode crc16", "@kel-unit times 5 4 1",
                              "@kel-unit times 1 2 -3", "@kel-unit times 1 2"})
        EXPECT_EQ(ParseUnitLine(other, readProgress, readEnd), UnitLineKind::kOther) << other;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// A unit's moment, handed to the station as milliseconds, comes back as the
// same moment on the station's clock: its local time less its offset is it.
TEST(StationClock, AUnitsMomentIsTheSameMomentInTheRecord) {
    for (long long unixMs : {1797000000123LL, 1782864000999LL, UnixMilliseconds()}) {
        const LocalTime local = LocalTimeAt(unixMs);
        const long long seconds = DaysFromCivil(local.year, local.month, local.day) * 86400 + local.hour * 3600 +
                                  local.minute * 60 + local.second - local.utcOffsetMinutes * 60LL;
        EXPECT_EQ(seconds, unixMs / 1000) << FormatIso8601(local);
        EXPECT_EQ(local.millisecond, unixMs % 1000) << FormatIso8601(local);
    }
}

TEST(StationOptions, PortLists) {
    struct Case {
        const char* text;
        bool ok;
        Names ports;
    };
    const Case cases[] = {
        {"COM3,COM4,COM7", true, {"COM3", "COM4", "COM7"}},
        {"COM3", true, {"COM3"}},
        {"COM3,,COM4", false, {}},
        {"COM3,", false, {}},
        {",COM3", false, {}},
        {"COM3,USB", false, {}},
    };
    for (const Case& c : cases) {
        Names ports;
        EXPECT_EQ(SplitPortList(c.text, ports), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ports, c.ports) << c.text;
        }
    }
}

TEST(StationOptions, ArgumentsComeBackUnchanged) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM3", "COM3"},
        {"Z:\\tmp\\a b.bin", "\"Z:\\tmp\\a b.bin\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        // Backslashes before the closing quote are doubled, others stay.
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.first), c.second) << c.first;

    StationOptions options;
    options.speed = 38400;
    options.file = "Z:\\images\\펌웨어 1.bin";
    options.log = "Z:\\logs\\run.log";
    options.timeout = 90;
    EXPECT_EQ(UnitCommandLine("C:\\kel\\kelcli.exe", options, "COM7", std::string(64, 'a')),
              "C:\\kel\\kelcli.exe --unit-events --speed 38400 --log Z:\\logs\\run.log --timeout 90 "
              "--expect-sha256 " + std::string(64, 'a') + " COM7 \"Z:\\images\\펌웨어 1.bin\"");
}

TEST(PortWatch, EveryNewPortOnceUntilItGoes) {
    CPortWatch watch({}, {"COM1", "COM3"});
    // (ports there now, ports to flash now)
    const std::pair<Names, Names> steps[] = {
        {{"COM1", "COM3"}, {}},                       // there before the start: no units
        {{"COM1", "COM3", "COM21"}, {"COM21"}},       // a new one
        {{"COM1", "COM3", "COM21"}, {}},              // still plugged in after it is done
        {{"COM1", "COM3", "COM21", "COM22", "COM23"}, {"COM22", "COM23"}},
        {{"COM1", "COM22", "COM23"}, {}},             // COM3 and COM21 go
        {{"COM1", "COM3", "com21", "COM22", "COM23"}, {"COM3", "com21"}},  // and come back: new units
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i)
        EXPECT_EQ(watch.Update(steps[i].first), steps[i].second) << "step " << i;
}

TEST(PortWatch, OnlyListedPortsAndOnesThereAtTheStartAtOnce) {
    CPortWatch watch({"COM5", "COM6"}, {"COM1", "COM5"});
    EXPECT_EQ(watch.Update({"COM1", "COM5"}), Names({"COM5"}));
    EXPECT_EQ(watch.Update({"COM1", "COM5", "COM6", "COM7"}), Names({"COM6"}));
    // One try per arrival, whatever came of it (a port held by another
    // program fails once): again only after the port has gone and come back.
    EXPECT_EQ(watch.Update({"COM1", "COM5", "COM6", "COM7"}), Names());
    EXPECT_EQ(watch.Update({"COM1", "COM5", "COM7"}), Names());
    EXPECT_EQ(watch.Update({"COM1", "COM5", "COM6", "COM7"}), Names({"COM6"}));
}

TEST(RecordCsv, OneLinePerUnitWithEveryField) {
    const std::string header =
        "start,end,port,image,image_size,image_sha256,speed,result,outcome,reason,duration_s,"
        "bytes_acknowledged,resends,kelcli_version,station,image_path,check_mode,run_id,serial,operator,lot,slot,"
        "image_file_sha256,boot_line,computer\r\n";
    EXPECT_EQ(RecordHeaderLine(), header);
    EXPECT_EQ(NewRecordStart(), "\xEF\xBB\xBF" + header);
    RecordEntry entry;
    entry.start = LocalTime{2026, 12, 16, 19, 53, 57, 5, 540};
    entry.end = LocalTime{2026, 12, 16, 19, 54, 9, 250, 540};
    entry.port = "COM3";
    entry.image = "fw, \"v2\".bin";
    entry.imagePath = "Z:\\line\\fw, \"v2\".bin";
    entry.imageSize = 5000;
    entry.imageSha256 = std::string(64, 'a');
    entry.speed = 38400;
    entry.hasResult = true;
    entry.result = -4;
    entry.outcome = RecordOutcome::kFail;
    entry.reason = AnsiToUtf8("블록 3을 10번 보냈습니다");  // the station's texts reach the record in UTF-8
    entry.seconds = 12.245;
    entry.bytesAcknowledged = 2048;
    entry.resends = 9;
    entry.version = "1.0.0.1";
    entry.station = "LINE3-PC";
    entry.checkMode = "checksum";
    entry.computer = "BENCH, 2";
    entry.runId = std::string(32, 'f');
    entry.serial = "L3-000998";
    entry.operatorName = "Kim, Minsu";
    entry.lot = "WO-7";
    entry.slot = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0";
    entry.imageFileSha256 = std::string(64, 'b');
    entry.bootLine = "boot \"v2\" ok";
    const std::string identityPart = "," + std::string(32, 'f') + ",L3-000998,\"Kim, Minsu\",WO-7,"
                                     "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0," +
                                     std::string(64, 'b') + ",\"boot \"\"v2\"\" ok\"";
    const std::string earlierPart = "2026-12-16T19:53:57.005+09:00,2026-12-16T19:54:09.250+09:00,COM3,"
                                    "\"fw, \"\"v2\"\".bin\",5000," + std::string(64, 'a') +
                                    ",38400,-4,FAIL," + AnsiToUtf8("블록 3을 10번 보냈습니다") +
                                    ",12.245,2048,9,1.0.0.1";
    EXPECT_EQ(FormatRecordLine(entry, RecordColumns()),
              earlierPart + ",LINE3-PC,\"Z:\\line\\fw, \"\"v2\"\".bin\",checksum" + identityPart + ",\"BENCH, 2\"\r\n");
    // A record begun before the computer was recorded keeps its 24 columns.
    std::vector<std::string> twentyFour;
    ASSERT_TRUE(ColumnsOfRecordHeader(header.substr(0, header.find(",computer")) + "\r\n", twentyFour));
    EXPECT_EQ(FormatRecordLine(entry, twentyFour),
              earlierPart + ",LINE3-PC,\"Z:\\line\\fw, \"\"v2\"\".bin\",checksum" + identityPart + "\r\n");
    // A record begun before the check mode was recorded keeps its 16 columns.
    std::vector<std::string> sixteen;
    ASSERT_TRUE(ColumnsOfRecordHeader(header.substr(0, header.find(",check_mode")) + "\r\n", sixteen));
    EXPECT_EQ(FormatRecordLine(entry, sixteen), earlierPart + ",LINE3-PC,\"Z:\\line\\fw, \"\"v2\"\".bin\"\r\n");
    // One begun before the run ids keeps its 17.
    std::vector<std::string> seventeen;
    ASSERT_TRUE(ColumnsOfRecordHeader(header.substr(0, header.find(",run_id")) + "\r\n", seventeen));
    EXPECT_EQ(FormatRecordLine(entry, seventeen),
              earlierPart + ",LINE3-PC,\"Z:\\line\\fw, \"\"v2\"\".bin\",checksum\r\n");
    // A record begun by an earlier kelcli is appended to in its own shape.
    std::vector<std::string> earlier;
    ASSERT_TRUE(ColumnsOfRecordHeader(header.substr(0, header.find(",station")) + "\r\n2026-...", earlier));
    EXPECT_EQ(FormatRecordLine(entry, earlier), earlierPart + "\r\n");
    entry.hasResult = false;
    entry.imageSize = -1;  // the unit read no image: nothing to say of one
    entry.outcome = RecordOutcome::kStopped;
    entry.start.utcOffsetMinutes = -210;  // west of UTC, and not whole hours
    const std::string line = FormatRecordLine(entry, RecordColumns());
    EXPECT_EQ(line.substr(0, 29), "2026-12-16T19:53:57.005-03:30");
    EXPECT_NE(line.find(",COM3,\"fw, \"\"v2\"\".bin\",,,38400,,STOPPED,"), std::string::npos) << line;
}

TEST(RecordCsv, OnlyKelcliHeadersMakeARecord) {
    const std::string header = RecordHeaderLine();
    const std::string earlier = header.substr(0, header.find(",station")) + "\r\n";
    const std::string withStation = header.substr(0, header.find(",image_path")) + "\r\n";
    const std::string beforeCheckMode = header.substr(0, header.find(",check_mode")) + "\r\n";
    const std::string beforeComputer = header.substr(0, header.find(",computer")) + "\r\n";
    const std::string beforeRunId = header.substr(0, header.find(",run_id")) + "\r\n";
    struct Case {
        std::string start;
        bool record;
        size_t columns;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" + header, true, 25},
        {header + "2026-12-16T19:53:57.005+09:00,", true, 25},
        {"\xEF\xBB\xBF" + beforeComputer, true, 24},          // kelcli before the computer's column
        {"\xEF\xBB\xBF" + beforeCheckMode, true, 16},         // kelcli before the check mode
        {"\xEF\xBB\xBF" + withStation, true, 15},             // any prefix of the later columns
        {"\xEF\xBB\xBF" + beforeRunId, true, 17},             // kelcli before the run ids
        {header.substr(0, header.find(",lot")) + "\r\n", true, 20},
        {header.substr(0, header.find(",resends")) + "\r\n", false, 0},  // short of kelcli_version
        {earlier, true, 14},                                   // no byte-order mark: an earlier kelcli's
        {"\xEF\xBB\xBF" + earlier, true, 14},
        {"start,end,port\n", false, 0},                         // fewer than the earliest record's
        {header.substr(0, header.find(",kelcli_version")) + "\r\n", false, 0},
        {"part,qty\r\nR12,400\r\n", false, 0},
        {header.substr(0, 20), false, 0},                      // a header without its end
        {header.substr(0, header.find(",duration_s")) + "\r\n", false, 0},  // short of kelcli_version
        {header.substr(0, header.size() - 2) + ",notes\r\n", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> columns;
        EXPECT_EQ(ColumnsOfRecordHeader(c.start, columns), c.record) << c.start;
        if (c.record) {
            EXPECT_EQ(columns.size(), c.columns) << c.start;
        }
    }
}

TEST(RecordCsv, EveryTextStaysOnItsLineAndInUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {AnsiToUtf8("kelcli를 시작하지 못했습니다\n"), AnsiToUtf8("kelcli를 시작하지 못했습니다")},
        {"line one\r\nline two", "line one  line two"},
        {"tab\there", "tab here"},
        {"/dev/serial/by-id/usb-\xFF\xFEname", "/dev/serial/by-id/usb-\\xFF\\xFEname"},
        {"caf\xC3\xA9.bin", "caf\xC3\xA9.bin"},             // é as UTF-8: kept
        {"caf\xE9.bin", "caf\\xE9.bin"},                     // é in Latin-1: escaped
        {"\xC0\xAF", "\\xC0\\xAF"},                        // an overlong slash
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                 // a surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // an emoji: kept
        {"\xE2\x82", "\\xE2\\x82"},                        // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(RecordText(c.first), c.second) << c.first;
}

TEST(ImageCheck, ExpectedDigests) {
    std::string digest;
    EXPECT_TRUE(ParseSha256Hex(std::string(32, 'A') + std::string(32, '9'), digest));
    EXPECT_EQ(digest, std::string(32, 'a') + std::string(32, '9'));
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                   std::string(), std::string(62, 'a') + "0x"})
        EXPECT_FALSE(ParseSha256Hex(bad, digest)) << bad;
    ImageDigest image;
    image.size = 3000;
    image.sha256 = std::string(64, 'b');
    EXPECT_EQ(ImageMismatch("", image, false), "");
    EXPECT_EQ(ImageMismatch(std::string(64, 'b'), image, true), "");
    // Both digests, and for a station's unit that the image changed since it started.
    const std::string pinned = ImageMismatch(std::string(64, 'a'), image, false);
    EXPECT_NE(pinned.find(std::string(64, 'a')), std::string::npos) << pinned;
    EXPECT_NE(pinned.find(std::string(64, 'b')), std::string::npos) << pinned;
    const std::string changed = ImageMismatch(std::string(64, 'a'), image, true);
    EXPECT_NE(changed.find("스테이션을 시작한 뒤에 바뀌었습니다"), std::string::npos) << changed;
}

TEST(UnitTexts, WhatTheOperatorSees) {
    UnitStatus unit;
    unit.port = "COM3";
    unit.startMs = 1000;
    ApplyProgress(unit, UnitProgressEvent{1024, 10240, 0}, 2001);
    ApplyProgress(unit, UnitProgressEvent{5120, 10240, 1}, 3001);
    // 4096 B in 1 s since the first block: 4.1 KB/s, 5120 B left.
    EXPECT_EQ(UnitScreenLine(unit, 3001), "COM3   50%  5120/10240 B  4.1 KB/s  남은 시간 0:01");
    EXPECT_EQ(UnitPercentLine(unit), "COM3  50%\n");
    ApplyEnd(unit, UnitEndEvent{0, 0, UnitProgressEvent{10240, 10240, 1}, ""}, 4500);
    EXPECT_EQ(UnitEndLine(unit), "COM3 PASS  10240 B  3.5 s\n");

    UnitStatus failed;
    failed.port = "COM9";
    failed.startMs = 0;
    ApplyEnd(failed, UnitEndEvent{2, kNoDownloadResult, UnitProgressEvent{}, "COM9 포트가 없습니다"}, 300);
    EXPECT_EQ(UnitEndLine(failed), "COM9 FAIL  0.3 s  COM9 포트가 없습니다\n");

    UnitStatus stopped;
    stopped.port = "COM4";
    ApplyEnd(stopped, UnitEndEvent{1, kNoDownloadResult, UnitProgressEvent{}, "Ctrl+C로 중단되었습니다."}, 2000, true);
    EXPECT_EQ(UnitEndLine(stopped), "COM4 STOPPED  2.0 s  Ctrl+C로 중단되었습니다.\n");
    // After the operator's stop, a unit that the device failed still failed.
    UnitStatus failedAfterStop;
    ApplyEnd(failedAfterStop, UnitEndEvent{1, -4, UnitProgressEvent{}, "블록"}, 2000, true);
    EXPECT_EQ(failedAfterStop.phase, UnitPhase::kFailed);

    // Units per hour: the passes over the time they took, once that is a minute.
    StationTotals totals;
    CountUnit(totals, failed, 0);
    CountUnit(totals, stopped, 0);
    EXPECT_EQ(TotalsLine(totals), "통과 0  실패 1  중단 1");
    CountUnit(totals, unit, 1000);
    EXPECT_EQ(TotalsLine(totals), "통과 1  실패 1  중단 1");  // 3.5 s says nothing of an hour
    UnitStatus later = unit;
    later.endMs = 61000;
    CountUnit(totals, later, 1000);
    EXPECT_EQ(TotalsLine(totals), "통과 2  실패 1  중단 1  시간당 120대");
    const std::vector<std::string> summary = SummaryLines({unit, failed, stopped, later}, totals);
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(summary[0], "요약: 4대 중 통과 2  실패 1  중단 1  시간당 120대");
    EXPECT_EQ(summary[1], "  COM9  FAIL  0.3 s  COM9 포트가 없습니다");
    EXPECT_EQ(summary[2], "  COM4  STOPPED  2.0 s  Ctrl+C로 중단되었습니다.");
}

TEST(UnitTexts, LinesFitTheConsoleWithoutSplittingACharacter) {
    EXPECT_EQ(FitToColumns("COM3 PASS", 12), "COM3 PASS   ");
    EXPECT_EQ(FitToColumns("COM3 PASS", 4), "COM3");
    // Hangul takes two columns; one that no longer fits whole is left out.
    EXPECT_EQ(FitToColumns("통과 3", 3), "통 ");
    EXPECT_EQ(FitToColumns("통과 3", 6), "통과 3");
    // A final line is wrapped whole, never cut.
    EXPECT_EQ(WrapToColumns("SHA-256 0123456789", 8), std::vector<std::string>({"SHA-256 ", "01234567", "89      "}));
    EXPECT_EQ(WrapToColumns("이미지: a", 5), std::vector<std::string>({"이미 ", "지: a"}));
    EXPECT_EQ(WrapToColumns("", 3), std::vector<std::string>({"   "}));
}

TEST(UnitVerdict, AUnitThatNeverToldItsEndHasNotPassed) {
    struct Case {
        bool endReported;
        int exitStatus;
        UnitPhase phase;
    };
    const Case cases[] = {
        {true, 0, UnitPhase::kPassed},   {true, 1, UnitPhase::kFailed},
        {false, 0, UnitPhase::kFailed},  // ended from outside with 0 (Wine's kill)
        {false, 1, UnitPhase::kFailed},  {false, 137, UnitPhase::kFailed},
    };
    for (const Case& c : cases) {
        UnitStatus unit;
        UnitEndEvent end;
        end.result = 0;
        end.exitStatus = JudgedExitStatus(c.endReported, c.exitStatus);
        ApplyEnd(unit, end, 1000);
        EXPECT_EQ(unit.phase, c.phase) << c.endReported << " " << c.exitStatus;
    }
}

TEST(StopRequestByte, EveryRequestReachesTheUnitAsItself) {
    const StopRequest requests[] = {StopRequest::kInterrupt, StopRequest::kTerminate, StopRequest::kHangUp,
                                    StopRequest::kClose,     StopRequest::kLogOff,    StopRequest::kShutDown};
    std::string bytes;
    for (StopRequest request : requests) {
        const char byte = StopRequestByte(request);
        EXPECT_EQ(StopRequestFromByte(static_cast<unsigned char>(byte)), request) << byte;
        // One byte for one request: no two share it, and none is a newline.
        EXPECT_EQ(bytes.find(byte), std::string::npos) << byte;
        EXPECT_NE(byte, '\n');
        bytes += byte;
    }
    // A newline (typed at a unit), a byte not known, the end of the input:
    // each is a Ctrl+C.
    for (int other : {int{'\n'}, int{'x'}, 0, 0xFF, -1})
        EXPECT_EQ(StopRequestFromByte(other), StopRequest::kInterrupt) << other;
}

}  // namespace

TEST(TriggerKeys, EnterStartsAllADigitItsSlotFromAConsoleOrAsLines) {
    struct Case {
        bool console;
        std::vector<std::string> chunks;  // as the reads gave them
        std::vector<int> starts;
    };
    const Case cases[] = {
        {true, {"\r"}, {kAllSlots}},
        {true, {"3", "\n", "0x9"}, {3, kAllSlots, 9}},       // 0 and letters are no keys
        {false, {"\n", "2\r\n", " 5 \n"}, {kAllSlots, 2, 5}},
        {false, {"1", "\n"}, {1}},                          // a line cut across two reads
        {false, {"12\n", "go\n", "0\n", "4"}, {}},         // not one slot; a line not yet ended
    };
    for (const Case& c : cases) {
        CTriggerKeys keys(c.console);
        std::vector<int> starts;
        for (const std::string& chunk : c.chunks)
            for (int start : keys.Feed(chunk)) starts.push_back(start);
        EXPECT_EQ(starts, c.starts) << c.console << " " << c.chunks.size();
    }
}
