// `find` against the plug-in's own search: the dump window's Ctrl-N from the same offset and
// Ctrl-L after each match, until it says there is no further one, must stop at exactly the
// offsets find lists, in both builds, over segments of every kind.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

struct FindRow {
    const char* name;
    const char* selector;
    const char* offset;
    const char* pattern;           // as typed into the search dialog
    const char* target = nullptr;  // a target file of tests/scenarios; the sample without one
    int hits = -1;                 // how many there must be; -1: as many as the plug-in finds
};

class FindAgainstThePlugin : public ::testing::Test, public zqtest::BuildTable<FindRow> {
  protected:
    zqtest::ProcessResult run(const std::string& script) {
        std::string path = dir.write("s.zq", script);
        std::vector<std::string> args = {ZQ_HOST_BINARY,   "--build", std::to_string(buildParam()),
                                         "--script",       path,      "--snapshots",
                                         dir.file("shots")};
        if (rowParam().target) {
            args.push_back("--target");
            args.push_back(std::string(ZQ_TEST_DATA) + "/scenarios/" + rowParam().target);
        }
        return zqtest::runProcess(args, {{"ZQUSER", zqtest::kUnset},
                                         {"ZQUSERLOG", zqtest::kUnset},
                                         {"ZQUSEROPT", zqtest::kUnset}});
    }

    // The offsets `find` lists.
    std::vector<uint32_t> found(const FindRow& row) {
        auto r =
            run(std::string("find ") + row.selector + ":" + row.offset + " " + row.pattern + "\n");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<uint32_t> hits;
        std::istringstream in(r.out);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "ADDRESS");
        size_t count = 0;
        while (std::getline(in, line)) {
            if (line.rfind("count ", 0) == 0) {
                count = std::stoul(line.substr(6));
                break;
            }
            hits.push_back(
                static_cast<uint32_t>(std::stoul(line.substr(line.find(':') + 1), nullptr, 16)));
        }
        EXPECT_EQ(count, hits.size()) << r.out;
        return hits;
    }

    // Where the plug-in's dump stands after Ctrl-N and each Ctrl-L: the offset of its first
    // line, until the search says there is no further match.
    std::vector<uint32_t> chain(const FindRow& row, size_t searches) {
        std::string script = "key Ctrl-Enter Ctrl-S\ntype \"" + std::string(row.selector) +
                             "\"\nkey Enter Enter Ctrl-G\ntype \"" + row.offset +
                             "\"\nkey Enter Ctrl-N\ntype " + typed(row.pattern) +
                             "\nkey Enter\nsnapshot s0\n";
        for (size_t i = 1; i < searches; ++i)
            script += "key Ctrl-L\nsnapshot s" + std::to_string(i) + "\n";
        auto r = run(script);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<uint32_t> stops;
        for (size_t i = 0; i < searches; ++i) {
            std::string shot = zqtest::readFile(dir.file("shots/s" + std::to_string(i) + ".txt"));
            if (shot.find("No further matches found") != std::string::npos) break;
            // The dump's first client row, screen row 15: "SEL:OFFSET bytes ...".
            std::istringstream in(shot);
            std::string line;
            for (int y = 1; y <= 15; ++y) std::getline(in, line);
            size_t colon = line.find(':');
            EXPECT_NE(colon, std::string::npos) << shot;
            if (colon == std::string::npos) break;
            stops.push_back(static_cast<uint32_t>(std::stoul(line.substr(colon + 1), nullptr, 16)));
        }
        return stops;
    }

    static std::string typed(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    }

    zqtest::TempDir dir;
};

TEST_P(FindAgainstThePlugin, ListsWhereCtrlNAndCtrlLStop) {
    const FindRow& row = rowParam();
    auto hits = found(row);
    // One more search than hits: the last one must find nothing.
    auto stops = chain(row, hits.size() + 1);
    EXPECT_EQ(hits, stops) << row.pattern;
    if (row.hits >= 0) {
        EXPECT_EQ(hits.size(), static_cast<size_t>(row.hits)) << row.pattern;
    }
}

// Segments of the sample of every kind: data, its code alias, the environment, a heap in
// pages, flat memory (the 16-bit build's ends at 64 KB), a segment that is not present and an
// expand-down stack.
const FindRow kRows[] = {
    {"DataLetter", "57", "0", "'e'"},
    {"DataFromAnOffset", "57", "100", "'e'"},
    {"DataAcrossHexAndText", "57", "0", "'Copy' 72 'ight'"},
    {"EnvironmentText", "17", "0", "'C:'"},
    {"EnvironmentByte", "17", "0", "5C"},
    {"EnvironmentMixed", "17", "0", "'PATH=' 43 3A"},
    {"CodeAliasByte", "4F", "0", "FF"},
    {"PspBytes", "0F", "0", "CD"},
    {"FlatMemory", "1F", "1E000", "'TEMP'"},
    {"HeapInPages", "2F", "0", "'record'"},
    {"NotPresent", "97", "0", "00"},
    {"ExpandDownStack", "67", "0", "00 00"},
    {"ZeroXSeparates", "17", "0", "0x43 3A"},
    // A run of more than two hexadecimal digits saturates at 32 bits (123456789 is FF).
    {"NineDigits", "4F", "0", "123456789"},
    // An expand-down data segment with its memory there: "ZQ" at 100, an offset the segment
    // does not have, and at 1800, above the limit the search stops at. The 32-bit alias stays
    // expand-down, so neither build finds either.
    {"ExpandDownWithMemory", "8F", "0", "'ZQ'", "expanddown.target.toml", 0},
    {"ExpandDownFromAbove", "8F", "FFF", "'Q'", "expanddown.target.toml", 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, FindAgainstThePlugin,
                         ::testing::Combine(::testing::Values(32, 16), ::testing::ValuesIn(kRows)),
                         zqtest::BuildRowName{});

}  // namespace
