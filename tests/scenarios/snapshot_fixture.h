// A zqhost scenario for each build, with a folder of its own and the snapshots it writes:
// NAME.txt (UTF-8 characters) and NAME.attr (attribute bytes in hexadecimal), row by row.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace zqtest {

// The folder and its snapshots, whatever the test's parameter.
class SnapshotFiles : public ::testing::Test {
  protected:
    std::string shot(const std::string& name, const char* kind = "txt") {
        return readFile(dir.file("shots/" + name + "." + kind));
    }
    // Row y (1-based) of a snapshot's text or attributes.
    std::string row(const std::string& name, int y, const char* kind = "txt") {
        std::string all = shot(name, kind);
        size_t at = 0;
        for (int i = 1; i < y; ++i) at = all.find('\n', at) + 1;
        return all.substr(at, all.find('\n', at) - at);
    }
    // Row y of a snapshot's text after its first double vertical line: a window's client row
    // from its first column.
    std::string inside(const std::string& name, int y) {
        const std::string bar = "\u2551";
        std::string text = row(name, y);
        size_t at = text.find(bar);
        return at == std::string::npos ? "" : text.substr(at + bar.size());
    }

    TempDir dir;
};

// A scenario of one build, the parameter.
class SnapshotScenario : public SnapshotFiles, public ::testing::WithParamInterface<int> {};

}  // namespace zqtest
