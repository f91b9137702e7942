#include "host/debuggee/targetfile_messages.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "host/common/peertext.h"

namespace zqhost::targetfile {
namespace {

// The value written after `=` on line `line` of `text` (1-based), without a comment.
std::string valueOnLine(const std::string& text, long line) {
    size_t start = 0;
    for (long i = 1; i < line && start != std::string::npos; ++i) {
        start = text.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    std::string row = text.substr(start, text.find('\n', start) - start);
    size_t equals = row.find('=');
    if (equals == std::string::npos) return "";
    std::string value = row.substr(equals + 1);
    auto trim = [](std::string& t) {
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
        size_t first = 0;
        while (first < t.size() && std::isspace(static_cast<unsigned char>(t[first]))) ++first;
        t.erase(0, first);
    };
    trim(value);
    // A comment after a bare value is no part of it; a quoted one may hold '#'.
    if (!value.empty() && value.front() != '"' && value.front() != '\'') {
        value = value.substr(0, value.find('#'));
        trim(value);
    }
    return value;
}

// The tables a file gives as lists, each item under its own [[NAME]] header.
constexpr std::string_view kListTables[] = {"descriptor", "global_descriptor", "memory", "symbol",
                                            "module"};

// A table header of the file: its line, its name, and whether it has two brackets.
struct Header {
    long line = 0;
    std::string name;
    bool list = false;
};

// The table headers of `text`, in order ([name] and [[name]], blanks inside allowed).
std::vector<Header> headersOf(const std::string& text) {
    std::vector<Header> headers;
    std::istringstream in(text);
    long line = 0;
    for (std::string row; std::getline(in, row);) {
        ++line;
        size_t at = row.find_first_not_of(" \t");
        if (at == std::string::npos || row[at] != '[') continue;
        bool list = row.compare(at, 2, "[[") == 0;
        size_t start = at + (list ? 2 : 1);
        size_t end = row.find(']', start);
        if (end == std::string::npos) continue;
        std::string name = row.substr(start, end - start);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        headers.push_back({line, name, list});
    }
    return headers;
}

// A table header the parser refuses because the table is there already ("cannot redefine
// existing table"): one of the lists written [NAME], or a table given twice. The message, and
// `line` moved to the header that is wrong where that is another.
std::string redefinedTableText(const std::string& text, long& line, const std::string& said) {
    auto headers = headersOf(text);
    auto here = std::find_if(headers.begin(), headers.end(),
                             [line](const Header& h) { return h.line == line; });
    if (here == headers.end()) return said;
    const std::string name = here->name;
    bool isList =
        std::find(std::begin(kListTables), std::end(kListTables), name) != std::end(kListTables);
    auto first =
        std::find_if(headers.begin(), here, [&](const Header& h) { return h.name == name; });
    if (first == here) return said;
    std::string twice = "[[" + name + "]]";
    if (!isList)
        return "[" + name + "] is given twice (first at line " + std::to_string(first->line) +
               "): write all its keys under one [" + name + "]";
    if (here->list) {
        // [[NAME]] after a [NAME]: the single brackets are the mistake.
        line = first->line;
        return "write " + twice + ", with two brackets, as at line " + std::to_string(here->line) +
               ": each " + name + " is one table of the " + twice + " list";
    }
    return "write " + twice + ", with two brackets" +
           (first->list ? ", as at line " + std::to_string(first->line)
                        : " (here and at line " + std::to_string(first->line) + ")") +
           ": each " + name + " is one table of the " + twice + " list";
}

}  // namespace

std::string parseErrorText(const std::string& text, long& line, const std::string& description) {
    if (description.find("cannot redefine existing") != std::string::npos)
        return redefinedTableText(text, line, description);
    std::string value = valueOnLine(text, line);
    std::string shown = peerText(value, 60);
    if (description.find("integer") != std::string::npos && value.size() >= 2 &&
        (value.back() == 'h' || value.back() == 'H')) {
        std::string digits = value.substr(0, value.size() - 1);
        bool hex = std::all_of(digits.begin(), digits.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        if (hex)
            return "'" + shown + "' is no TOML number: write hexadecimal numbers as 0x" +
                   peerText(digits, 60);
    }
    if (description.find("escape sequence") != std::string::npos && value.size() >= 2 &&
        value.front() == '"') {
        std::string inside = value.substr(1, value.rfind('"') > 0 ? value.rfind('"') - 1 : 0);
        return "in double quotes a backslash starts an escape: write '" + peerText(inside, 60) +
               "' in single quotes";
    }
    if (description.find("control characters") != std::string::npos && !value.empty() &&
        (value.front() == '"' || value.front() == '\'')) {
        return "the text " + shown + " has no closing quote (" + std::string(1, value.front()) +
               ") on its line";
    }
    if (description.find("could not determine value type") != std::string::npos && !value.empty())
        return "'" + shown + "' is no value: a text is written in quotes (\"" + shown +
               "\"), a number as 0x1F or 31, a flag as true or false";
    return description;
}

}  // namespace zqhost::targetfile
