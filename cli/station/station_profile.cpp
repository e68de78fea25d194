/*
 * Reads a station profile, a text of `key = value` lines, and turns it into the same
 * StationOptions a typed command line would give. ReadLines checks each line alone, CheckOwnKeys
 * checks the keys without a matching option and how they depend on each other, and
 * ProfileArguments then writes kelcli arguments. StationOptionsFromProfile adds the operator and
 * lot typed at opening and runs everything through ParseKelcliArguments and StationOptionsFrom.
 * The first problem met ends the work with its words in `problem`, naming the profile line where
 * there is one.
 */
#include "cli/station/station_profile.h"

#include <cstring>

#include "cli/console_text.h"
#include "cli/utf8_sequence.h"

namespace {

// A profile's keys and kelcli's option of the same meaning. `path`: a file
// name, taken from the profile's folder when relative (the profile is opened
// by a double-click, from any working folder).
struct ProfileKey {
    const char* key;
    const char* option;  // null: handled by the reader itself (image, ports, trigger, require_crc)
    bool path;
};
const ProfileKey kKeys[] = {
    {"image", nullptr, true},
    {"sha256", "--expect-sha256", false},
    {"ports", nullptr, false},
    {"trigger", nullptr, false},
    {"speed", "--speed", false},
    {"record", "--record", true},
    {"station", "--station", false},
    {"serial", "--serial", false},
    {"serial_list", "--serial-list", true},
    {"serial_journal", "--serial-journal", true},
    {"serial_at", "--serial-at", false},
    {"expect_boot", "--expect-boot", false},
    {"boot_wait", "--boot-wait", false},
    {"log", "--log", true},
    {"timeout", "--timeout", false},
    {"require_crc", nullptr, false},
    {"operator", "--operator", false},
    {"lot", "--lot", false},
};

// Keys match exactly, case included. The pointer returned is into kKeys, which lives as long as
// the program, so ReadLines can keep it and compare pointers to find a repeated key.
const ProfileKey* FindKey(const std::string& key) {
    for (const ProfileKey& known : kKeys)
        if (key == known.key) return &known;
    return nullptr;
}

std::string Trimmed(const std::string& text) {
    // The carriage return is a blank here so that files with Windows line ends read the same: "
    // COM3 \r" has its first other character at 1 and its last at 4, giving 4 - 1 + 1 = 4
    // characters.
    const char* blanks = " \t\r";
    const size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

bool IsUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceAt(text, at);
        // A length of 0 must end the loop: `at` would no longer advance.
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// A path that names its place from the root (or a drive) stays as written.
bool IsAbsolutePath(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 2 && path[1] == ':';
}

std::string LineWords(int line) { return "프로파일 " + std::to_string(line) + "번째 줄: "; }

// One `key = value` of the profile, where it was.
struct ProfileLine {
    // Counted from 1 with blank and comment lines included, so that it matches what an editor
    // shows; later checks use it to name the line.
    int line;
    const ProfileKey* key;
    // Trimmed and not empty. ProfileArguments rewrites it in place when it is a relative path.
    std::string value;
};

// The profile's lines, each checked alone.
bool ReadLines(const std::string& text, std::vector<ProfileLine>& lines, std::string& problem) {
    size_t begin = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // Notepad's byte order mark
    // The test is <=, so a text ending in a line feed yields one more, empty line, which is
    // skipped: for "a\n", begin goes 0, 2, 3 against a size of 2. Setting begin to end + 1 also
    // ends the loop when no line feed is left.
    for (int number = 1; begin <= text.size(); ++number) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(begin, end - begin);
        begin = end + 1;
        if (!IsUtf8(raw)) {
            problem = LineWords(number) + "UTF-8이 아닙니다 (메모장: 다른 이름으로 저장, 인코딩 UTF-8)";
            return false;
        }
        const std::string content = Trimmed(raw);
        // A '#' starts a comment only at the beginning of a line; in "lot = A#1" it belongs to the
        // value.
        if (content.empty() || content[0] == '#') continue;
        // Splits at the first '=', so a value may itself contain one.
        const size_t equals = content.find('=');
        if (equals == std::string::npos) {
            problem = LineWords(number) + "key = value 꼴이 아닙니다: " + NameAsText(content);
            return false;
        }
        const std::string key = Trimmed(content.substr(0, equals));
        const std::string value = Trimmed(content.substr(equals + 1));
        const ProfileKey* known = FindKey(key);
        if (known == nullptr) {
            problem = LineWords(number) + "알 수 없는 키입니다: " + NameAsText(key);
            return false;
        }
        for (const ProfileLine& earlier : lines)
            if (earlier.key == known) {
                problem = LineWords(number) + NameAsText(key) + " 키가 " + std::to_string(earlier.line) +
                          "번째 줄에도 있습니다";
                return false;
            }
        if (value.empty()) {
            problem = LineWords(number) + NameAsText(key) + " 값이 없습니다";
            return false;
        }
        lines.push_back({number, known, value});
    }
    return true;
}

// Null when the profile does not set the key. There is at most one line to find, as ReadLines
// refuses a key given twice.
const ProfileLine* Find(const std::vector<ProfileLine>& lines, const char* key) {
    for (const ProfileLine& line : lines)
        if (strcmp(line.key->key, key) == 0) return &line;
    return nullptr;
}

// The keys kelcli has no option of the same spelling for, checked here.
bool CheckOwnKeys(const std::vector<ProfileLine>& lines, std::string& problem) {
    const ProfileLine* trigger = Find(lines, "trigger");
    if (trigger != nullptr && trigger->value != "arrival" && trigger->value != "key") {
        problem = LineWords(trigger->line) + "trigger " + NameAsText(trigger->value) + ": arrival이나 key가 아닙니다";
        return false;
    }
    const ProfileLine* crc = Find(lines, "require_crc");
    if (crc != nullptr && crc->value != "yes" && crc->value != "no") {
        problem = LineWords(crc->line) + "require_crc " + NameAsText(crc->value) + ": yes나 no가 아닙니다";
        return false;
    }
    const ProfileLine* ports = Find(lines, "ports");
    // The split names are dropped; this call only checks the list, so that the error can name its
    // line. StationOptionsFrom splits the text again later.
    std::vector<std::string> names;
    if (ports != nullptr && ports->value != "*" && !SplitPortList(ports->value, names)) {
        problem = LineWords(ports->line) + "포트 목록 " + NameAsText(ports->value) +
                  ": 빈 이름, 두 번 쓴 포트(어느 이름으로든) 또는 USB가 있습니다";
        return false;
    }
    // "*" names no port in advance, so there would be no fixed slots for the operator to start.
    if (trigger != nullptr && trigger->value == "key" && (ports == nullptr || ports->value == "*")) {
        problem = LineWords(trigger->line) + "trigger = key에는 고정된 포트 목록(ports = COM3,COM4,...)이 필요합니다";
        return false;
    }
    // Checked last and worded without a line number, since a key that is absent has no line.
    const char* required[] = {"image", "sha256", "ports"};
    for (const char* key : required)
        if (Find(lines, key) == nullptr) {
            problem = std::string("프로파일에 ") + key + " 키가 없습니다";
            return false;
        }
    return true;
}

}  // namespace

// The separator stays on the folder so that a file name can be appended directly: "C:\line\a.ini"
// gives "C:\line\". A bare file name gives an empty folder, which leaves relative paths unchanged.
std::string ProfileFolderOf(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool ProfileArguments(const std::string& text, const std::string& profileFolder, std::vector<std::string>& arguments,
                      ProfileOpenFacts& open, std::string& problem) {
    // `arguments` and `open` are written only once all checks have passed; a failure changes only
    // `problem`.
    std::vector<ProfileLine> lines;
    if (!ReadLines(text, lines, problem) || !CheckOwnKeys(lines, problem)) return false;
    std::vector<std::string> result;
    for (ProfileLine& line : lines) {
        // Must come before the skip below: image is a path but has no option, and its resolved
        // value is read back through Find at the end. With the folder "/srv/p/", "fw.bin" becomes
        // "/srv/p/fw.bin".
        if (line.key->path && !IsAbsolutePath(line.value)) line.value = profileFolder + line.value;
        if (line.key->option == nullptr) continue;
        // Each value through kelcli's own check of its option, so the words
        // are kelcli's and the line is named.
        if (!CheckOptionValue(line.key->option, line.value, problem)) {
            problem = LineWords(line.line) + problem;
            return false;
        }
        result.insert(result.end(), {line.key->option, line.value});
    }
    const ProfileLine* crc = Find(lines, "require_crc");
    if (crc != nullptr && crc->value == "yes") result.push_back("--require-crc");
    const ProfileLine* trigger = Find(lines, "trigger");
    if (trigger != nullptr && trigger->value == "key") result.insert(result.end(), {"--trigger", "key"});
    else result.push_back("--watch");  // arrival, the default: each port as it appears
    result.push_back("--");  // a port or image name that begins with '-' stays a name
    const ProfileLine* ports = Find(lines, "ports");
    // CheckOwnKeys has refused a profile without ports or image, so Find returns a line for both.
    // For "*" no port is written and the image alone follows "--".
    if (ports->value != "*") result.push_back(ports->value);
    result.push_back(Find(lines, "image")->value);
    // Open means the profile leaves the value to whoever opens it; StationOptionsFromProfile
    // refuses a typed value for a key that is not open.
    open.operatorOpen = Find(lines, "operator") == nullptr;
    open.lotOpen = Find(lines, "lot") == nullptr;
    arguments = result;
    return true;
}

bool StationOptionsFromProfile(const std::string& text, const std::string& profileFolder,
                               const std::string& operatorName, const std::string& lot, StationOptions& options,
                               ProfileOpenFacts& open, std::string& problem) {
    std::vector<std::string> arguments;
    if (!ProfileArguments(text, profileFolder, arguments, open, problem)) return false;
    if ((!operatorName.empty() && !open.operatorOpen) || (!lot.empty() && !open.lotOpen)) {
        // When both typed values clash with the profile, only operator is named.
        problem = std::string("프로파일이 정한 ") + (!open.operatorOpen && !operatorName.empty() ? "operator" : "lot") +
                  "는 바꿀 수 없습니다";
        return false;
    }
    // The first element stands in the program's place, as in a real argv. The typed options go
    // before the profile's arguments because those contain "--", after which a text counts as a
    // name and not as an option.
    std::vector<std::string> given = {"kelcli"};
    if (!operatorName.empty()) given.insert(given.end(), {"--operator", operatorName});
    if (!lot.empty()) given.insert(given.end(), {"--lot", lot});
    given.insert(given.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `given`, so `given` must not grow or change from here until
    // parsing is done.
    for (std::string& argument : given) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    KelcliArguments args;
    if (!ParseKelcliArguments(static_cast<int>(given.size()), argv.data(), args, problem) ||
        !StationOptionsFrom(args, options, problem)) {
        problem = "프로파일: " + problem;
        return false;
    }
    return true;
}
