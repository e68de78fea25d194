/*
 * Builds one JSON object as text: each typed adder turns its value into JSON and passes it to
 * Field, which joins the fields in call order, and Line closes the object. Strings are walked one
 * UTF-8 sequence at a time so that broken input still gives valid JSON.
 */
#include "cli/json_line.h"

#include "cli/utf8_sequence.h"

#include <cstdio>

namespace {

const char kReplacement[] = "\\ufffd";

void AppendEscapedAscii(std::string& json, char c) {
    switch (c) {
        case '"': json += "\\\""; return;
        case '\\': json += "\\\\"; return;
        case '\n': json += "\\n"; return;
        case '\r': json += "\\r"; return;
        case '\t': json += "\\t"; return;
        default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
        json += escaped;
        return;
    }
    json += c;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceAt(text, at);
        if (length == 0) {
            // Steps over one byte only, so a valid character right after a bad byte is kept.
            json += kReplacement;
            ++at;
        } else if (length == 1) {
            AppendEscapedAscii(json, text[at++]);
        } else {
            json.append(text, at, length);
            at += length;
        }
    }
    return json + "\"";
}

// `json` must already be valid JSON, as it goes in unescaped; only the name is quoted here.
CJsonLine& CJsonLine::Field(const char* name, const std::string& json) {
    m_fields += (m_fields.empty() ? "" : ",") + JsonString(name) + ":" + json;
    return *this;
}

CJsonLine& CJsonLine::Text(const char* name, const std::string& utf8) { return Field(name, JsonString(utf8)); }

CJsonLine& CJsonLine::Number(const char* name, long long value) { return Field(name, std::to_string(value)); }

CJsonLine& CJsonLine::Seconds(const char* name, double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", seconds);
    return Field(name, text);
}

CJsonLine& CJsonLine::Null(const char* name) { return Field(name, "null"); }

std::string CJsonLine::Line() const { return "{" + m_fields + "}\n"; }
