// What the tests of zqhost's print commands read: lines and words of its output, and a
// `print ldt` row as the Selector Window would show it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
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

// The tables that a run of `print ldt` and `print gdt` commands printed, one from each header
// line ("SEL ...") on; anything before the first header is a failure.
inline std::vector<std::string> printedTables(const std::string& out) {
    std::vector<std::string> tables;
    for (const auto& line : linesOf(out)) {
        if (line.rfind("SEL ", 0) == 0) tables.emplace_back();
        if (tables.empty()) {
            ADD_FAILURE() << "a line before the first table: " << line;
            continue;
        }
        tables.back() += line + "\n";
    }
    return tables;
}

// Each row of `print ldt` by its selector, as the Selector Window writes a row:
// "SEL:[BASE](LIMIT)<ACC>" and, in the 16-bit build (`wide` false), a blank and the owner; or
// "SEL:<Invalid Selector>" where the DPMI host refuses the selector.
inline std::map<std::string, std::string> windowRowsOf(const std::string& printed, bool wide) {
    std::map<std::string, std::string> rows;
    auto lines = linesOf(printed);
    for (size_t i = 1; i < lines.size(); ++i) {
        auto w = wordsOf(lines[i]);
        if (w.size() < 9) continue;
        std::string row = w[1] == "--------" ? w[0] + ":<Invalid Selector>"
                                             : w[0] + ":[" + w[1] + "](" + w[2] + ")<" + w[3] + ">";
        if (!wide && w[1] != "--------") {
            // The owner is the rest of the line after the OWN column, which follows TYPE.
            size_t at = lines[i].find(" " + w[8] + " ", lines[i].find(w[7], 40) + w[7].size());
            row += " " + lines[i].substr(at + w[8].size() + 2);
        }
        rows[w[0]] = row;
    }
    return rows;
}

// The selectors `print ldt` or `print gdt` marks as the debugger's own (OWN "own" or "own!"),
// with the mark, as the screen's `Own selectors` line writes them ("FFFF", "FFD7!").
inline std::set<std::string> ownOf(const std::string& printed) {
    std::set<std::string> own;
    auto lines = linesOf(printed);
    for (size_t i = 1; i < lines.size(); ++i) {
        auto w = wordsOf(lines[i]);
        if (w.size() < 9 || w[8] == "-") continue;
        own.insert(w[0] + (w[8] == "own!" ? "!" : ""));
    }
    return own;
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

// The selectors of the debugger's screen's `Own selectors` line (rows 21 and 22 of `screen`,
// its UTF-8 text, from column 41 on), none left out ("..." fails the test).
inline std::set<std::string> ownOnScreen(const std::string& screen) {
    auto rows = linesOf(screen);
    std::set<std::string> own;
    if (rows.size() < 22) return own;
    auto right = [](const std::string& row) { return row.substr(leading(row, 40).size()); };
    std::string first = right(rows[20]);
    EXPECT_EQ(first.rfind("Own selectors:", 0), 0u) << screen;
    std::string text = first.substr(first.find(':') + 1);
    std::string second = right(rows[21]);
    if (second.rfind(std::string(14, ' '), 0) == 0) text += " " + second;
    for (const std::string& word : wordsOf(text)) {
        EXPECT_NE(word, "...") << screen;
        own.insert(word);
    }
    return own;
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

}  // namespace zqtest
