/*
 * Checks which known name is offered for a mistyped word. The rows run one word each against the
 * same list of names, a null expectation standing for no offer at all; the last test checks the
 * text built round such an offer and the edit distances themselves.
 */
#include "host/common/nearest.h"

#include <gtest/gtest.h>

#include "tests/support/cases.h"

namespace {

const std::vector<std::string_view> kNames{"dump",        "delete",    "done",  "save",
                                           "save-target", "step-over", "start", "stop"};

struct NearRow {
    const char* name;
    const char* word;
    const char* nearest;  // null: none is near enough
};

class NearestName : public ::testing::TestWithParam<NearRow> {};

TEST_P(NearestName, IsTheNameMeantOrNone) {
    const NearRow& row = GetParam();
    auto near = zqhost::nearestName(row.word, kNames);
    if (!row.nearest) {
        EXPECT_FALSE(near) << *near;
    } else {
        ASSERT_TRUE(near);
        EXPECT_EQ(*near, row.nearest);
    }
}

// "save-t" is two edits from "save" and five from "save-target", yet the longer name is expected:
// being the only name a word begins counts for more than distance.
const NearRow kNear[] = {
    {"AnotherCase", "DUMP", "dump"},
    {"OneLetterChanged", "jump", "dump"},
    {"TwoLettersSwapped", "sotp", "stop"},
    {"TheOnlyNameItBegins", "save-t", "save-target"},
    // "s" begins several names, and two edits would be all of a short word.
    {"TooShortToTell", "st", nullptr},
    {"FarFromAll", "frobnicate", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Rows, NearestName, ::testing::ValuesIn(kNear), zqtest::RowName{});

TEST(Nearest, TheMessageEndNamesTheNearestAndAllNames) {
    EXPECT_EQ(zqhost::nearestOf("stpo", {"start", "stop"}, "commands"),
              ": did you mean 'stop'? (the commands are start, stop)");
    EXPECT_EQ(zqhost::nearestOf("xyzzy", {"start", "stop"}), " (the keys are start, stop)");
    // Two neighbouring letters swapped count as one edit, not as two replacements.
    EXPECT_EQ(zqhost::editDistance("stop", "sotp"), 1u);
    EXPECT_EQ(zqhost::editDistance("", "abc"), 3u);
}

}  // namespace
