// Ctrl-S in the Selector Window through zqhost, both plug-ins: the dialog as the screen shows
// it, and the list moved to what the debugger's evaluator makes of the typed text.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// zqhost over the selector-input target, for the build the test gives.
class SelectorInputRun : public zqtest::SnapshotFiles {
  protected:
    virtual int buildNumber() const = 0;
    zqtest::ProcessResult run(const std::string& script) {
        std::string path = dir.write("s.zq", script);
        std::map<std::string, std::string> env{{"ZQUSER", zqtest::kUnset},
                                               {"ZQUSERLOG", zqtest::kUnset},
                                               {"ZQUSEROPT", zqtest::kUnset}};
        return zqtest::runProcess(
            {ZQ_HOST_BINARY, "--build", std::to_string(buildNumber()), "--target",
             std::string(ZQ_TEST_DATA) + "/scenarios/selector_input.target.toml", "--script", path,
             "--snapshots", dir.file("shots")},
            env);
    }
};

class SelectorInput : public SelectorInputRun, public ::testing::WithParamInterface<int> {
  protected:
    int buildNumber() const override { return GetParam(); }
};

// The Selector Window's one client row is screen row 13 from column 3; the dialog over it
// stands at (4, 14)-(69, 19) with its field on row 16 from column 6.
TEST_P(SelectorInput, TypedSelectorBecomesTheFirstRow) {
    auto r =
        run("snapshot before\n"
            "key Ctrl-Enter Ctrl-S\n"
            "type \"8F\"\n"
            "snapshot typed\n"
            "key Enter\n"
            "snapshot moved\n"
            "key Esc\n"
            "snapshot after\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row("typed", 14).find("[ Enter a Selector ]"), std::string::npos) << shot("typed");
    EXPECT_EQ(inside("typed", 16).substr(0, 5), " 8F  ") << shot("typed");
    EXPECT_EQ(inside("moved", 13).substr(0, 30), "008F:[00120000](0000FFFF)<F3> ") << shot("moved");
    EXPECT_EQ(row("moved", 16), row("before", 16)) << "the dialog put back what it covered";
    EXPECT_EQ(shot("after"), shot("before"));
    EXPECT_EQ(shot("after", "attr"), shot("before", "attr"));
}

// Registers, symbols and texts the evaluator cannot read, each typed after Ctrl-S in the
// Selector Window: the selector the list starts from.
struct TypedCase {
    const char* name;
    const char* typed;  // null: Esc on "8F"
    const char* top;
};

class SelectorInputTyped : public SelectorInputRun, public zqtest::BuildTable<TypedCase> {
  protected:
    int buildNumber() const override { return buildParam(); }
};

TEST_P(SelectorInputTyped, RegistersSymbolsAndTextsTheEvaluatorCannotRead) {
    const TypedCase& c = rowParam();
    std::string script = "key Ctrl-Enter\nkey Ctrl-S\n";
    if (c.typed) {
        if (*c.typed) script += "type \"" + std::string(c.typed) + "\"\n";
        script += "key Enter\n";
    } else {
        script += "type \"8F\"\nkey Esc\n";
    }
    script += "snapshot s\nkey Esc\n";
    auto r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inside("s", 13).substr(0, 5), c.top) << (c.typed ? c.typed : "Esc") << "\n"
                                                   << shot("s");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SelectorInputTyped,
    ::testing::Combine(::testing::Values(32, 16),
                       ::testing::Values(TypedCase{"Register", "cs", "0087:"},
                                         // A symbol, without regard to case.
                                         TypedCase{"Symbol", "_TABLE", "0097:"},
                                         TypedCase{"SymbolExpression", "_table+8-10", "008F:"},
                                         TypedCase{"Low16BitsOfARegister", "eax",
                                                   "1174:"},  // of 0x11174
                                         TypedCase{"Decimal", "0n143", "008F:"},
                                         // The evaluator cannot read it: 0.
                                         TypedCase{"Unreadable", "(8F", "0000:"},
                                         TypedCase{"UnknownName", "nosuch", "0000:"},
                                         // Nothing typed: the list stays.
                                         TypedCase{"NothingTyped", "", "0007:"},
                                         // Esc: the list stays.
                                         TypedCase{"Esc", nullptr, "0007:"})),
    zqtest::BuildRowName{});

TEST_P(SelectorInput, EmptyLineAndEscKeepTheTopButMoveTheHighlightToTheFirstRow) {
    auto r =
        run("key Ctrl-Enter F5 Down Down Down\n"
            "snapshot down\n"
            "key Ctrl-S Enter\n"
            "snapshot empty\n"
            "key Down Down Ctrl-S\n"
            "type \"97\"\n"
            "key Esc\n"
            "snapshot esc\n"
            "key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Zoomed: client rows 2 to 23 from column 2; the highlight is attribute 1E.
    EXPECT_EQ(row("down", 5, "attr").substr(2, 2), "1E") << shot("down", "attr");
    for (const char* name : {"empty", "esc"}) {
        EXPECT_EQ(inside(name, 2).substr(0, 5), "0007:") << name;
        EXPECT_EQ(row(name, 2, "attr").substr(2, 2), "1E") << name << "\n" << shot(name, "attr");
        EXPECT_EQ(row(name, 5, "attr").substr(2, 2), "30") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, SelectorInput, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
