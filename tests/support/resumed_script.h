// A script run to its end past the lines that fail: zqhost ends a script at its first failing
// command, so the rest is run again from the line after it, as often as lines fail. For tests
// that compare everything two ways of running the same script answer, failures included.
#pragma once

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace zqtest {

struct ResumedRun {
    std::string out, err;  // every run's, in order
    std::vector<int> statuses;
    bool complete = false;  // every line was run
};

// `run` takes a script's text and runs it; the script's lines are `lines`. A failure's message
// names its line as NAME:LINE: (the script's name, which may hold no colon).
inline ResumedRun runResumed(const std::vector<std::string>& lines,
                             const std::function<ProcessResult(const std::string&)>& run) {
    ResumedRun all;
    size_t from = 0;
    const std::regex failedLine(R"((?:^|\n)[^:\n]*:(\d+): [^\n]*\n?$)");
    while (from < lines.size()) {
        std::string script;
        for (size_t i = from; i < lines.size(); ++i) script += lines[i] + "\n";
        ProcessResult r = run(script);
        all.out += r.out;
        all.err += r.err;
        all.statuses.push_back(r.status);
        if (r.status == 0) {
            all.complete = true;
            return all;
        }
        std::smatch m;
        if (!std::regex_search(r.err, m, failedLine)) return all;
        size_t line = std::stoul(m[1].str());
        if (line == 0 || from + line > lines.size()) return all;
        from += line;
    }
    all.complete = true;
    return all;
}

}  // namespace zqtest
