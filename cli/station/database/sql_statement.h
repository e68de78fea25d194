// A statement and the values for its '?' markers, in order. Outside input
// (port and file names, operator, lot, reasons, serials) always travels as a
// bound value, never inside the statement's text: no setting of the server
// (a backslash escape, a code page) can make a value change what it does.
#pragma once

#include <string>
#include <vector>

struct SqlValue {
    std::string text;   // UTF-8, bound as UTF-16 text
    bool null = false;  // bound as NULL
};

struct SqlStatement {
    std::string text;
    std::vector<SqlValue> values;
};
