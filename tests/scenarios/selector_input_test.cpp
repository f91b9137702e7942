// Ctrl-S in the Selector Window through zqhost, both plug-ins: the dialog as the screen shows
// it, and the list moved to what the debugger's evaluator makes of the typed text.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

class SelectorInput : public zqtest::SnapshotScenario {
  protected:
    zqtest::ProcessResult run(const std::string& script) {
        std::string path = dir.write("s.zq", script);
        std::map<std::string, std::string> env{{"ZQUSER", zqtest::kUnset},
                                               {"ZQUSERLOG", zqtest::kUnset},
                                               {"ZQUSEROPT", zqtest::kUnset}};
        return zqtest::runProcess(
            {ZQ_HOST_BINARY, "--build", std::to_string(GetParam()), "--target",
             std::string(ZQ_TEST_DATA) + "/scenarios/selector_input.target.toml", "--script", path,
             "--snapshots", dir.file("shots")},
            env);
    }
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

TEST_P(SelectorInput, RegistersSymbolsAndTextsTheEvaluatorCannotRead) {
    struct Case {
        const char* typed;  // null: Esc on "8F"
        const char* top;
    };
    const Case cases[] = {
        {"cs", "0087:"},                             // a register
        {"_TABLE", "0097:"},                         // a symbol, without regard to case
        {"_table+8-10", "008F:"}, {"eax", "1174:"},  // the low 16 bits of 0x11174
        {"0n143", "008F:"},                          // decimal
        {"(8F", "0000:"},                            // the evaluator cannot read it: 0
        {"nosuch", "0000:"},      {"", "0007:"},     // nothing typed: the list stays
        {nullptr, "0007:"},                          // Esc: the list stays
    };
    std::string script = "key Ctrl-Enter\n";
    int n = 0;
    for (const auto& c : cases) {
        script += "key Ctrl-S\n";
        if (c.typed) {
            if (*c.typed) script += "type \"" + std::string(c.typed) + "\"\n";
            script += "key Enter\n";
        } else {
            script += "type \"8F\"\nkey Esc\n";
        }
        script += "snapshot s" + std::to_string(n++) + "\n";
        // Back to the first entries for the next case.
        script += "key Ctrl-Home\n";
    }
    script += "key Esc\n";
    auto r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    n = 0;
    for (const auto& c : cases) {
        std::string name = "s" + std::to_string(n++);
        EXPECT_EQ(inside(name, 13).substr(0, 5), c.top) << (c.typed ? c.typed : "Esc") << "\n"
                                                        << shot(name);
    }
}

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
                         [](const auto& info) { return "build" + std::to_string(info.param); });

}  // namespace
