// The boot check (--expect-boot REGEX): after a download that succeeded and
// its closing bytes, the port stays open at the user's speed and the
// device's output is read line by line until a line matches (the new image
// runs) or the time is up (it does not, or it says something else). A line
// is its bytes as text: UTF-8 as it is, any other byte as \xNN.
#pragma once

#include <functional>
#include <regex>
#include <string>

// `text` as an ECMAScript expression; false, with the library's words in
// `problem`, when it is none.
bool CompileBootPattern(const std::string& text, std::regex& pattern, std::string& problem);

enum class BootCheckEnd { kMatched, kTimeUp, kStopped, kLineLost };

struct BootCheckResult {
    BootCheckEnd end = BootCheckEnd::kTimeUp;
    std::string line;  // the line that matched, or the last one heard (empty: none)
};

// The device's bytes as a line's text (its line break not included).
std::string BootLineText(const std::string& bytes);

// Reads the open port until a line matches `pattern` (searched in it), at
// most `seconds`; once `stopAsked` says so (Ctrl+C, the time limit) it ends at once.
BootCheckResult WaitForBootLine(const std::regex& pattern, unsigned seconds, const std::function<bool()>& stopAsked);

// The reason of a check that did not match, in the user's words: the time,
// and the last line heard or that nothing came.
std::string BootLineMissing(unsigned seconds, const std::string& lastLine);
