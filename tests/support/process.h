// Runs a program and collects what it wrote, for tests that drive zqhost from outside.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zqtest {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// `environment` entries are set (an empty optional-like value "\x01" removes the variable:
// see unsetValue); the rest of the environment is inherited.
inline const std::string kUnset = std::string(1, '\x01');

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& input = "");

}  // namespace zqtest
