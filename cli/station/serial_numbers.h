// The serial numbers a station's options give, in the order they are taken:
// a counter from FIRST (--serial FIRST: its trailing decimal digits counted
// up, their width kept: L3-000998, L3-000999, L3-001000) or the lines of a
// list (--serial-list FILE). The n-th number of either is the same on every
// start, so that a journal of the numbers taken says which comes next.
#pragma once

#include <string>
#include <vector>

class CSerialSequence {
public:
    // False, with `problem`, for a FIRST that does not end in a decimal digit.
    bool CountFrom(const std::string& first, std::string& problem);
    // The list's text (the file's bytes): one number a line, blank lines and
    // lines beginning with '#' skipped, spaces around a number dropped. False,
    // with `problem`, for an empty list or a number given twice.
    bool TakeList(const std::string& text, std::string& problem);

    // The number at `index` (0: the first); false past the end (a counter
    // whose digits would outgrow their width, the list's end).
    bool At(unsigned long long index, std::string& serial) const;
    // What the sequence is, for a journal's header: "counter FIRST" or "list
    // N SHA256" (the count and digest of the list's numbers): a journal
    // begun with another sequence is not this one's.
    std::string Identity() const;
    // The longest number it can give, of the first `count` (a counter's
    // width is kept; a list's longest number).
    size_t LongestOf(unsigned long long count) const;

private:
    bool m_bList = false;
    std::string m_prefix;  // a counter's text before its digits
    std::string m_digits;  // its first number's digits
    std::vector<std::string> m_list;
};
