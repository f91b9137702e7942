// The target-file tests' shared table: a file refused with its whole message.
// targetfile_fields_test.cpp (which holds its TEST_P) and targetfile_messages_test.cpp give it
// rows; the cross-checks' test reads its files' errors with errorOf too.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/debuggee/targetfile.h"

namespace zqtest::targetfile {

inline std::string errorOf(const std::string& text, const std::string& directory = ".") {
    try {
        zqhost::parseTarget(text, "t.toml", directory);
    } catch (const zqhost::InputError& e) {
        return e.what();
    }
    return "(accepted)";
}

struct ErrorRow {
    const char* name;
    const char* text;
    const char* error;  // the whole message: "t.toml:LINE: ..."
};

class TargetErrors : public ::testing::TestWithParam<ErrorRow> {};

}  // namespace zqtest::targetfile
