// What the clean-up tests share: zqhost's environment and a wait for a condition.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/support/process.h"

namespace zqtest {

inline const std::map<std::string, std::string> kCleanupEnvironment = {
    {"ZQUSER", kUnset}, {"ZQUSEROPT", kUnset}, {"ZQUSERLOG", kUnset}};

// Until `done` holds, or false after `limit`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace zqtest
