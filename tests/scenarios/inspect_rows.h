// What the tests of zqhost's print commands read: lines and words of its output, and a
// `print ldt` row as the Selector Window would show it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zqtest {

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Each row of `print ldt` by its selector, as the Selector Window writes a row:
// "SEL:[BASE](LIMIT)<ACC>" and, in the 16-bit build (`wide` false), a blank and the owner; or
// "SEL:<Invalid Selector>" where the DPMI host refuses the selector.
inline std::map<std::string, std::string> windowRowsOf(const std::string& printed, bool wide) {
    std::map<std::string, std::string> rows;
    auto lines = linesOf(printed);
    for (size_t i = 1; i < lines.size(); ++i) {
        auto w = wordsOf(lines[i]);
        if (w.size() < 8) continue;
        std::string row = w[1] == "--------" ? w[0] + ":<Invalid Selector>"
                                             : w[0] + ":[" + w[1] + "](" + w[2] + ")<" + w[3] + ">";
        if (!wide && w[1] != "--------") {
            // The owner is the rest of the line after the type column.
            size_t at = lines[i].find(w[7], 40) + w[7].size() + 1;
            row += " " + lines[i].substr(at);
        }
        rows[w[0]] = row;
    }
    return rows;
}

// The Selector Window's rows (`shown`, by selector) against `print`'s (`printed`, as
// windowRowsOf gives them): each row shown is the one printed, or "SEL:<Invalid Selector>" for
// a selector not printed; each row printed is shown.
inline void expectSameRows(const std::map<std::string, std::string>& shown,
                           const std::map<std::string, std::string>& printed) {
    for (const auto& [selector, row] : shown) {
        auto it = printed.find(selector);
        if (it == printed.end()) {
            EXPECT_EQ(row, selector + ":<Invalid Selector>") << "not printed";
        } else {
            EXPECT_EQ(it->second, row) << selector;
        }
    }
    for (const auto& [selector, row] : printed)
        EXPECT_TRUE(shown.count(selector)) << selector << " printed but not in the window";
}

// The first `count` characters of a UTF-8 line.
inline std::string leading(const std::string& line, size_t count) {
    size_t at = 0;
    for (size_t n = 0; at < line.size() && n < count; ++n) {
        ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
    }
    return line.substr(0, at);
}

}  // namespace zqtest
