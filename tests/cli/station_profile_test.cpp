// The station profile: good profiles become the station's options exactly as
// kelcli's command line would give them; every bad one is refused naming its
// line (or the key it lacks), before anything is opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/station/station_options.h"
#include "cli/station/station_profile.h"

namespace {

// A profile is UTF-8 on every platform, whatever the program's own texts are.
const std::string kLine3 = "\xEB\x9D\xBC\xEC\x9D\xB8" "3";  // 라인3
const std::string kOperator = "\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98";    // 김철수

const std::string kSha = "sha256 = " + std::string(64, 'a') + "\n";

bool Read(const std::string& text, StationOptions& options, std::string& problem, const std::string& folder = "",
          const std::string& operatorName = "", const std::string& lot = "") {
    ProfileOpenFacts open;
    return StationOptionsFromProfile(text, folder, operatorName, lot, options, open, problem);
}

TEST(StationProfile, FixedPortsWithTheKeyTrigger) {
    const std::string text =
        "\xEF\xBB\xBF# line 3, board A\n"
        "image = fw.bin\r\n" + kSha +
        "ports = COM3,COM4,COM5,COM6\n"
        "  trigger = key   \n"
        "speed = 57600\n"
        "record = line3.csv\n"
        "station = " + kLine3 + "\n"
        "timeout = 120\n"
        "serial = SN000100\n"
        "serial_at = 0x100:16\n"
        "expect_boot = ^BOOT OK\n"
        "boot_wait = 5\n"
        "log = /var/log/line3.log\n"
        "require_crc = yes\n";
    StationOptions options;
    std::string problem;
    ASSERT_TRUE(Read(text, options, problem, "/srv/line3/")) << problem;
    EXPECT_EQ(options.ports, (std::vector<std::string>{"COM3", "COM4", "COM5", "COM6"}));
    EXPECT_TRUE(options.triggerKey);
    EXPECT_FALSE(options.watch);
    EXPECT_EQ(options.speed, 57600);
    EXPECT_EQ(options.file, "/srv/line3/fw.bin");        // relative: beside the profile
    EXPECT_EQ(options.record, "/srv/line3/line3.csv");
    EXPECT_EQ(options.log, "/var/log/line3.log");        // absolute: as written
    EXPECT_EQ(options.expectSha256, std::string(64, 'a'));
    EXPECT_EQ(options.station, kLine3);
    EXPECT_EQ(options.timeout, 120u);
    EXPECT_EQ(options.serialFirst, "SN000100");
    EXPECT_EQ(options.serialAt.offset, 0x100u);
    EXPECT_EQ(options.serialAt.size, 16u);
    EXPECT_EQ(options.expectBoot, "^BOOT OK");
    EXPECT_EQ(options.bootWait, 5u);
    EXPECT_TRUE(options.requireCrc);
}

TEST(StationProfile, EveryPortThatAppearsAndTheOperatorsAnswers) {
    StationOptions options;
    std::string problem;
    ASSERT_TRUE(Read("image = C:\\fw\\a.bin\n" + kSha + "ports = *\n", options, problem, "D:\\p\\", kOperator, "L-7"))
        << problem;
    EXPECT_TRUE(options.watch);
    EXPECT_TRUE(options.ports.empty());
    EXPECT_EQ(options.file, "C:\\fw\\a.bin");
    EXPECT_EQ(options.operatorName, kOperator);
    EXPECT_EQ(options.lot, "L-7");
    EXPECT_EQ(options.speed, 115200);
    EXPECT_FALSE(options.requireCrc);

    // A listed port set without a trigger: each listed port as it arrives.
    StationOptions listed;
    ASSERT_TRUE(Read("image = a.bin\n" + kSha + "ports = COM7,COM8\ntrigger = arrival\n", listed, problem)) << problem;
    EXPECT_TRUE(listed.watch);
    EXPECT_EQ(listed.ports, (std::vector<std::string>{"COM7", "COM8"}));
}

TEST(StationProfile, OperatorAndLotOpenOrFixed) {
    ProfileOpenFacts open;
    StationOptions options;
    std::string problem;
    ASSERT_TRUE(StationOptionsFromProfile("image = a\n" + kSha + "ports = *\nlot = L1\n", "", "", "", options, open,
                                          problem));
    EXPECT_TRUE(open.operatorOpen);
    EXPECT_FALSE(open.lotOpen);
    EXPECT_EQ(options.lot, "L1");
    // The operator cannot change what the engineer fixed.
    EXPECT_FALSE(StationOptionsFromProfile("image = a\n" + kSha + "ports = *\nlot = L1\n", "", "", "L2", options, open,
                                           problem));
    EXPECT_NE(problem.find("lot"), std::string::npos) << problem;
}

TEST(StationProfile, BadProfilesAreRefusedNamingTheLine) {
    struct Case {
        std::string text;
        const char* words;  // what the refusal must say
    };
    const std::string base = "image = a.bin\n" + kSha + "ports = COM3,COM4\n";  // lines 1-3
    const Case cases[] = {
        {base + "colour = red\n", "4번째 줄"},
        {base + "colour = red\n", "colour"},
        {base + "speed = 12345\n", "4번째 줄"},
        {base + "speed = 12345\n", "9600"},
        {base + "timeout = 0\n", "4번째 줄"},
        {base + "boot_wait = 4000\n", "4번째 줄"},
        {base + "serial_at = 12\n", "OFFSET:SIZE"},
        {base + "expect_boot = (\n", "4번째 줄"},
        {base + "trigger = sometimes\n", "arrival"},
        {base + "require_crc = maybe\n", "4번째 줄"},
        {base + "speed = 9600\nspeed = 19200\n", "5번째 줄"},
        {base + "just words\n", "4번째 줄"},
        {base + "station =\n", "4번째 줄"},
        {base + "station = \xC0\xAF\n", "UTF-8"},   // CP949 or another code page
        {"image = a.bin\nsha256 = 1234\nports = COM3\n", "2번째 줄"},
        {"image = a.bin\nports = COM3\n", "sha256"},
        {kSha + "ports = COM3\n", "image"},
        {"image = a.bin\n" + kSha, "ports"},
        {"image = a.bin\n" + kSha + "ports = COM3,,COM4\n", "3번째 줄"},
        {"image = a.bin\n" + kSha + "ports = COM3,USB\n", "3번째 줄"},
        {"image = a.bin\n" + kSha + "ports = *\ntrigger = key\n", "4번째 줄"},
        // Together, as kelcli refuses them on its command line.
        {base + "serial_at = 0:8\n", "--serial-at"},
        {base + "serial = SN1\nserial_list = sn.txt\nrecord = r.csv\n", "--serial-list"},
        {"image = a.bin\n" + kSha + "ports = *\nserial = SN1\n", "--record"},
    };
    for (const Case& c : cases) {
        StationOptions options;
        std::string problem;
        EXPECT_FALSE(Read(c.text, options, problem)) << c.text;
        EXPECT_NE(problem.find(c.words), std::string::npos) << c.text << "\n-> " << problem;
    }
}

TEST(StationProfile, FolderOfTheProfile) {
    EXPECT_EQ(ProfileFolderOf("/srv/line3/a.kelstation"), "/srv/line3/");
    EXPECT_EQ(ProfileFolderOf("C:\\lines\\a.kelstation"), "C:\\lines\\");
    EXPECT_EQ(ProfileFolderOf("a.kelstation"), "");
}

}  // namespace
