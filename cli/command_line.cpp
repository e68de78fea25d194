#include "cli/command_line.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/boot_check.h"
#include "cli/console_text.h"
#include "cli/image_check.h"
#include "cli/station/database/unit_table.h"


namespace {

// The speeds the serial link knows; anything else would silently become 115200.
const int kSpeeds[] = {9600, 19200, 38400, 57600, 115200};

// The whole text must be one of the link's speeds, in plain decimal.
bool ParseSpeed(const char* text, int& speed) {
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    // No digits at all leaves `end` at the start, and trailing text leaves it short of the
    // terminator: "9600x" stops at the x and is refused.
    if (end == text || *end != '\0') return false;
    for (int known : kSpeeds) {
        if (value == known) {
            // Written only on a match, so a refused text leaves the caller's speed as it was.
            speed = known;
            return true;
        }
    }
    return false;
}

// A whole number of seconds, 1 to a day: a longer run is no run of a station.
bool ParseTimeout(const char* text, unsigned& seconds) {
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    // An overflowing number comes back from strtol as LONG_MAX or LONG_MIN and fails the range
    // test. Zero is refused because a timeout of 0 in KelcliArguments means no limit, and
    // negatives are gone before the cast to unsigned.
    if (end == text || *end != '\0' || value < 1 || value > 86400) return false;
    seconds = static_cast<unsigned>(value);
    return true;
}

// The boot check's wait: a whole number of seconds, 1 to an hour.
bool ParseBootWait(const char* text, unsigned& seconds) {
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 3600) return false;
    seconds = static_cast<unsigned>(value);
    return true;
}

// kelcli's options, the one list of them: the parser takes a run's options
// from kRunOptions and --help explains every option from both lists, in their
// order. tests/cli/test_kelcli_documents.py reads both lists and fails when
// --help, a manual page, docs/reference.md or the Korean guide lacks one: a
// new option comes with its --help line and its words in those documents.
// A run's options are taken as GNU tools take them: "--name VALUE" or
// "--name=VALUE", and any unambiguous beginning of a name ("--sp 9600").
struct LongOption {
    const char* name;
    bool takesValue;
    const char* valueName;  // the value as --help shows it ("N", "LOGFILE"); null for a flag
    const char* help;       // --help's words (a line after the first begins with kHelpColumn blanks)
    bool unitsOnly = false;  // given by a station to its units only: not in --help, nor in the manual pages
};
const LongOption kRunOptions[] = {
    {"--speed", true, "N",
     "다운로드 모드 프레임을 보내는 속도: 9600, 19200, 38400, 57600, 115200 (기본값 115200).\n"
     "               이미지는 언제나 115200으로 보냅니다"},
    {"--log", true, "LOGFILE", "실행마다 시각이 찍힌 기록을 LOGFILE에 덧붙입니다"},
    {"--timeout", true, "SECONDS", "SECONDS(1~86400)가 지나도 끝나지 않은 실행(스테이션은 한 대마다)을 멈춥니다"},
    {"--expect-sha256", true, "HEX", "FILE의 SHA-256이 이 값(16진수 64자리)이어야 하며, 아니면 아무것도 보내지 않습니다"},
    {"--json", false, nullptr, "표준 출력에 사건마다 JSON 객체를 한 줄씩 씁니다. 사람이 읽는 출력은 표준 오류로 갑니다"},
    {"--record", true, "CSVFILE",
     "스테이션이 한 대마다 CSVFILE(UTF-8)에 한 줄을 덧붙입니다. PORT가 하나면 한 대짜리 스테이션입니다"},
    {"--station", true, "NAME", "기록의 줄마다 적는 스테이션 이름 (주지 않으면 이 컴퓨터의 이름)"},
    {"--watch", false, nullptr,
     "자동 모드 스테이션: 새로 나타나는 포트(목록을 주면 그 포트만)마다 한 번 다운로드하고,\n"
     "               포트가 빠졌다가 다시 나타나야 또 다운로드합니다. Ctrl+C로 끝납니다"},
    {"--database", true, "CONNECTION",
     "스테이션이 기록의 줄마다 데이터베이스(ODBC)에 한 행을 넣습니다. CONNECTION은 ODBC 연결 문자열,\n"
     "               DSN=NAME 또는 @FILE(연결 문자열이 든 파일, 주인만 읽을 수 있어야 함). 비밀번호는 명령줄에 쓰지 않습니다"},
    {"--database-table", true, "NAME", "데이터베이스의 표 이름: NAME 또는 SCHEMA.NAME (주지 않으면 kel_units)"},
    {"--database-create", false, nullptr, "데이터베이스에 표가 없으면 만듭니다"},
    {"--forward", false, nullptr,
     "기록 파일에서 아직 데이터베이스에 들어가지 않은 줄을 보냅니다 (남은 줄이 없으면 종료 상태 0)"},
    {"--require-crc", false, nullptr,
     "장치가 8비트 체크섬 모드를 요청하면 블록을 보내기 전에 실패로 끝냅니다 (CRC-16만 씁니다)"},
    {"--unit-events", false, nullptr, nullptr, true},
    {"--serial", true, "FIRST",
     "스테이션: 한 대마다 다음 일련번호 (FIRST의 끝 숫자를 자릿수 그대로 셉니다; --database와 함께면\n"
     "               데이터베이스의 카운터 kel_serials에서 받습니다). 한 번 다운로드: 그 번호"},
    {"--serial-list", true, "FILE", "스테이션: FILE의 일련번호를 한 줄에 하나씩 차례로 (빈 줄과 #줄은 건너뜁니다)"},
    {"--serial-journal", true, "FILE",
     "쓴 일련번호의 기록부 (주지 않으면 기록 파일 옆 CSVFILE.serials): 한 번호를 두 번 주지 않습니다"},
    {"--serial-at", true, "OFFSET:SIZE",
     "일련번호를 이미지 사본의 OFFSET에 SIZE바이트(NUL로 채움)로 씁니다.\n"
     "               그 자리는 이미지 파일에서 0xFF나 0x00뿐이어야 합니다"},
    {"--operator", true, "NAME", "기록과 JSON에 적는 작업자"},
    {"--lot", true, "TEXT", "기록과 JSON에 적는 작업 지시(로트)"},
    {"--expect-boot", true, "REGEX",
     "다운로드 뒤 장치가 보내는 줄 중 REGEX(ECMAScript)에 맞는 줄을 기다립니다. 없으면 실패입니다"},
    {"--boot-wait", true, "SECONDS", "--expect-boot가 기다리는 시간 (1~3600초, 기본 10초)"},
    {"--trigger", true, "key",
     "고정 어댑터 스테이션: Enter는 쉬는 자리 모두, 숫자 1-9는 그 자리를 시작합니다\n"
     "               (콘솔이 아니면 표준 입력의 줄: 빈 줄은 Enter)"},
    {"--profile", true, "FILE",
     "스테이션 프로파일 FILE(NAME.kelstation)의 스테이션을 돌립니다. 함께 쓸 수 있는 것은\n"
     "               --operator, --lot(프로파일이 정하지 않았을 때)과 --json뿐입니다"},
    {"--run-id", true, "HEX", nullptr, true},
    {"--slot", true, "TEXT", nullptr, true},
};
// The options that stand alone as the only argument (kelcli_main.cpp takes
// them before the parser; they are no run's options, so "--l" stays --log).
const LongOption kAloneOptions[] = {
    {"--list", false, nullptr, "시스템이 아는 직렬 포트를 보여 줍니다"},
    {"--version", false, nullptr, "kelcli의 버전을 보여 줍니다"},
    {"--help", false, nullptr, "이 도움말을 보여 줍니다 (-h도 같습니다)"},
};
// Where --help's words begin: past the widest of the forms' names.
const size_t kHelpColumn = 15;

// One option's --help line: its name and value, then its words.
std::string HelpLine(const LongOption& option) {
    std::string line = option.name;
    if (option.valueName != nullptr) line += std::string(" ") + option.valueName;
    line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : std::string("  ");
    return line + (option.help != nullptr ? option.help : "") + "\n";
}

// The option `written` (without any "=VALUE") names: an exact name, or the
// only one it begins. Null when none or several do; `problem` says which.
const LongOption* FindOption(const std::string& written, std::string& problem) {
    const LongOption* found = nullptr;
    int matches = 0;
    for (const LongOption& option : kRunOptions) {
        // An exact name wins at once, even if it were also the beginning of a longer one.
        if (written == option.name) return &option;
        // More than the two dashes is required: "--=x" arrives here as "--", which would otherwise
        // begin every name and be reported as ambiguous instead of unknown.
        if (written.size() > 2 && strncmp(option.name, written.c_str(), written.size()) == 0) {
            found = &option;
            ++matches;
        }
    }
    if (matches == 1) return found;
    problem = (matches == 0 ? "알 수 없는 옵션입니다: " : "뜻이 여럿인 옵션입니다: ") + NameAsText(written);
    return nullptr;
}

bool TakeValue(const std::string& name, const std::string& value, KelcliArguments& args, std::string& problem) {
    if (value.empty()) {
        problem = name + " 값이 없습니다";
        return false;
    }
    if (name == "--speed" && !ParseSpeed(value.c_str(), args.speed)) {
        problem = name + " " + NameAsText(value) + ": 9600, 19200, 38400, 57600, 115200 중 하나가 아닙니다";
        return false;
    }
    if (name == "--timeout" && !ParseTimeout(value.c_str(), args.timeout)) {
        problem = name + " " + NameAsText(value) + ": 1에서 86400까지의 정수(초)가 아닙니다";
        return false;
    }
    if (name == "--expect-sha256" && !ParseSha256Hex(value.c_str(), args.expectSha256)) {
        problem = name + " " + NameAsText(value) + ": 16진수 64자리가 아닙니다";
        return false;
    }
    if (name == "--database-table" && !ValidTableName(value)) {
        problem = name + " " + NameAsText(value) + ": 표 이름은 NAME 또는 SCHEMA.NAME (영문자, 숫자, _)입니다";
        return false;
    }
    if (name == "--database-table") args.databaseTable = value;
    if (name == "--database") args.database = value;
    if (name == "--serial-at" && !ParseSerialField(value, args.serialAt)) {
        problem = name + " " + NameAsText(value) + ": OFFSET:SIZE가 아닙니다 (OFFSET은 10진수나 0x 16진수, SIZE는 1~256)";
        return false;
    }
    if (name == "--boot-wait" && !ParseBootWait(value.c_str(), args.bootWait)) {
        problem = name + " " + NameAsText(value) + ": 1에서 3600까지의 정수(초)가 아닙니다";
        return false;
    }
    std::regex pattern;
    std::string why;
    if (name == "--expect-boot" && !CompileBootPattern(value, pattern, why)) {
        problem = name + " " + NameAsText(value) + ": 정규식이 아닙니다 (" + why + ")";
        return false;
    }
    if (name == "--trigger" && value != "key") {
        problem = name + " " + NameAsText(value) + ": key만 씁니다 (--trigger key)";
        return false;
    }
    if (name == "--trigger") args.triggerKey = true;
    if (name == "--expect-boot") args.expectBoot = value;
    if (name == "--serial") args.serial = value;
    if (name == "--serial-list") args.serialList = value;
    if (name == "--serial-journal") args.serialJournal = value;
    if (name == "--operator") args.operatorName = value;
    if (name == "--lot") args.lot = value;
    if (name == "--run-id") args.runId = value;
    if (name == "--slot") args.slot = value;
    if (name == "--station") args.station = value;
    if (name == "--log") args.log = value;
    if (name == "--record") args.record = value;
    if (name == "--profile") args.profile = value;
    return true;
}

void TakeFlag(const std::string& name, KelcliArguments& args) {
    if (name == "--watch") args.watch = true;
    if (name == "--json") args.json = true;
    if (name == "--unit-events") args.unitEvents = true;
    if (name == "--require-crc") args.requireCrc = true;
    if (name == "--database-create") args.databaseCreate = true;
    if (name == "--forward") args.forward = true;
}

// --forward takes its record and database and nothing else; --database
// needs the local record it forwards from.
bool CheckDatabaseForms(int positionalCount, const KelcliArguments& args, std::string& problem) {
    if (args.forward) {
        if (positionalCount != 0) problem = "--forward에는 PORT와 FILE을 주지 않습니다";
        else if (args.record.empty() || args.database.empty()) problem = "--forward에는 --record와 --database가 필요합니다";
        return problem.empty();
    }
    if (!args.database.empty() && args.record.empty()) {
        problem = "--database에는 --record가 필요합니다 (기록 파일이 먼저이고, 데이터베이스는 그 다음입니다)";
        return false;
    }
    return true;
}

// One option at argv[i], with its value from "=VALUE" or the next argument.
bool TakeOption(int argc, char** argv, int& i, KelcliArguments& args, std::vector<std::string>& given,
                std::string& problem) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    const LongOption* option = FindOption(argument.substr(0, equals), problem);
    if (option == nullptr) return false;
    const std::string name = option->name;
    given.push_back(name);
    if (!option->takesValue) {
        if (equals != std::string::npos) {
            problem = name + "에는 값을 주지 않습니다: " + NameAsText(argument);
            return false;
        }
        TakeFlag(name, args);
        return true;
    }
    if (equals != std::string::npos) return TakeValue(name, argument.substr(equals + 1), args, problem);
    if (i + 1 >= argc) return TakeValue(name, std::string(), args, problem);
    return TakeValue(name, argv[++i], args, problem);
}

// The serial number's options go together: a field needs a number, a station
// takes a counter or a list (not both) and keeps its journal, a single run
// one number that fits its field.
bool SerialOptionsFit(const KelcliArguments& args, std::string& problem) {
    if (!args.serial.empty() && !args.serialList.empty()) {
        problem = "--serial과 --serial-list는 함께 쓰지 않습니다";
        return false;
    }
    const bool numbered = !args.serial.empty() || !args.serialList.empty();
    if (args.serialAt.Given() && !numbered) {
        problem = "--serial-at에는 --serial이나 --serial-list가 필요합니다";
        return false;
    }
    if (!args.StationForm()) {
        if (!args.serialList.empty() || !args.serialJournal.empty()) {
            problem = std::string(args.serialList.empty() ? "--serial-journal" : "--serial-list") +
                      "은 스테이션에만 씁니다";
            return false;
        }
        if (args.serial.empty()) return true;
        problem = SerialTextProblem(args.serial, args.serialAt);
        return problem.empty();
    }
    if (numbered && args.record.empty() && args.serialJournal.empty()) {
        problem = "스테이션의 일련번호에는 기록(--record)이나 --serial-journal이 필요합니다 (쓴 번호를 다시 주지 않으려면)";
        return false;
    }
    if (!numbered && !args.serialJournal.empty()) {
        problem = "--serial-journal에는 --serial이나 --serial-list가 필요합니다";
        return false;
    }
    return true;
}

// A profile is the whole station: beside it only what the operator may
// add (who and which lot, when the profile leaves them open) and --json.
bool ProfileFormFits(int positionalCount, const std::vector<std::string>& given, std::string& problem) {
    if (positionalCount != 0) {
        problem = "--profile에는 PORT와 FILE을 주지 않습니다 (프로파일의 ports와 image)";
        return false;
    }
    for (const std::string& name : given)
        if (name != "--profile" && name != "--operator" && name != "--lot" && name != "--json") {
            problem = "--profile과 " + name + "은 함께 쓰지 않습니다 (프로파일의 키로 씁니다)";
            return false;
        }
    return true;
}

// What a station tells its unit alone.
bool UnitOptionsFit(const KelcliArguments& args, std::string& problem) {
    if (args.unitEvents || (args.runId.empty() && args.slot.empty())) return true;
    problem = std::string(args.runId.empty() ? "--slot" : "--run-id") + "은 스테이션이 제 장치에 주는 옵션입니다";
    return false;
}

}  // namespace

std::string KelcliUsage(bool usbForm) {
    std::string text =
        "사용법: kelcli [--speed 9600|19200|38400|57600|115200] [--log LOGFILE] [--timeout SECONDS]\n"
        "              [--expect-sha256 HEX] [--require-crc] [--json] PORT FILE\n";
    if (usbForm)
        text += "       kelcli [--log LOGFILE] [--timeout SECONDS] [--expect-sha256 HEX] [--json] USB FILE\n";
    text +=
        "       kelcli [--speed N] [--log LOGFILE] [--timeout SECONDS] [--expect-sha256 HEX] [--record CSVFILE]\n"
        "              [--station NAME] [--require-crc] [--json] [--trigger key]\n"
        "              [--database CONNECTION [--database-table NAME] [--database-create]] PORT,PORT,... FILE\n"
        "       kelcli --watch [--speed N] [--log LOGFILE] [--timeout SECONDS] [--expect-sha256 HEX] [--record CSVFILE]\n"
        "              [--station NAME] [--require-crc] [--json] [PORT,PORT,...] FILE\n"
        "       (한 대마다: [--serial FIRST|--serial-list FILE] [--serial-journal FILE] [--serial-at OFFSET:SIZE]\n"
        "                   [--operator NAME] [--lot TEXT] [--expect-boot REGEX] [--boot-wait SECONDS])\n"
        "       kelcli --forward --record CSVFILE --database CONNECTION [--database-table NAME] [--database-create]\n"
        "       kelcli --list\n"
        "       kelcli --version\n"
        "       kelcli --help\n";
    return text;
}

std::string KelcliHelpDetails(bool usbForm) {
    std::string text =
        "\n"
        "PORT FILE      한 번 다운로드: 지정한 속도로 다운로드 모드 프레임을 보낸 뒤, 115200에서 FILE을 XMODEM-1K로 보냅니다\n";
    if (usbForm) text += "USB FILE       USB 로더 라이브러리로 한 번 다운로드합니다\n";
    text +=
        "PORT,PORT,...  스테이션: 포트마다 한 대씩 동시에 다운로드합니다 (각각 따로 실행되는 kelcli)\n";
    for (const LongOption& option : kRunOptions) {
        if (!option.unitsOnly) text += HelpLine(option);
    }
    for (const LongOption& option : kAloneOptions) text += HelpLine(option);
    text +=
        "옵션은 --speed=9600처럼 = 뒤에 값을 붙여도 되고, 뜻이 하나뿐이면 이름의 앞부분만 써도 됩니다.\n"
        "종료 상태: 0 성공 (스테이션은 모든 대가 통과), 1 다운로드 실패, 2 시작하지 못함\n";
    return text;
}

bool CheckOptionValue(const std::string& name, const std::string& value, std::string& problem) {
    KelcliArguments scratch;
    return TakeValue(name, value, scratch, problem);
}

bool ParseKelcliArguments(int argc, char** argv, KelcliArguments& args, std::string& problem) {
    std::string positional[2];
    int positionalCount = 0;
    std::vector<std::string> given;  // the options' names, as found
    bool optionsEnded = false;  // after "--" every argument is a PORT or a FILE
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (!TakeOption(argc, argv, i, args, given, problem)) return false;
        } else {
            if (positionalCount == 2) {
                problem = "인수가 하나 더 있습니다: " + NameAsText(argument);
                return false;
            }
            positional[positionalCount++] = argument;
        }
    }
    if (!args.profile.empty()) return ProfileFormFits(positionalCount, given, problem);
    if (!CheckDatabaseForms(positionalCount, args, problem)) return false;
    if (args.forward) return true;
    // --watch without a list takes FILE alone.
    if (args.watch && positionalCount == 1) {
        args.file = positional[0];
    } else if (positionalCount != 2) {
        problem = positionalCount == 0 ? "PORT와 FILE이 없습니다" : "FILE이 없습니다";
        return false;
    } else {
        args.port = positional[0];
        args.file = positional[1];
    }
    if (args.triggerKey && (args.watch || args.unitEvents)) {
        problem = "--trigger key는 고정된 포트 목록의 스테이션에만 씁니다 (--watch와 함께 쓰지 않습니다)";
        return false;
    }
    if (args.StationForm() && args.unitEvents) {
        problem = "--unit-events는 한 번 다운로드에만 씁니다";
        return false;
    }
    return SerialOptionsFit(args, problem) && UnitOptionsFit(args, problem);
}
