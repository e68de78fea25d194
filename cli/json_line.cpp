#include "cli/json_line.h"

#include <cstdio>

namespace {

const char kReplacement[] = "\\ufffd";

// The length of the well-formed UTF-8 sequence at `at`, or 0 when none
// begins there (overlong forms, surrogates and values past U+10FFFF are none).
size_t Utf8SequenceAt(const std::string& text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[at + i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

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
