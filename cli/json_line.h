// One JSON object on one line, for the programs that read kelcli (--json):
// fields in the order they are added, strings escaped so that any text,
// control characters and bytes that are no UTF-8 included, gives valid JSON.
#pragma once

#include <string>

// `text` (UTF-8) as a JSON string, quotes included: '"' and '\' escaped,
// control characters as \n, \r, \t or \u00XX, and every byte that does not
// belong to a well-formed UTF-8 sequence as U+FFFD.
std::string JsonString(const std::string& text);

class CJsonLine {
public:
    CJsonLine& Text(const char* name, const std::string& utf8);
    CJsonLine& Number(const char* name, long long value);
    CJsonLine& Seconds(const char* name, double seconds);  // three decimals
    CJsonLine& Null(const char* name);
    // The object, closed, with its line end.
    std::string Line() const;

private:
    CJsonLine& Field(const char* name, const std::string& json);
    std::string m_fields;
};
