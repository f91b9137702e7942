// zqhost as a user runs it, with either plug-in: the debugger's own screen in snapshots, and
// keys typed ahead of the plug-in reaching the debugger when the plug-in leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

class Screen : public ::testing::TestWithParam<int> {
  protected:
    zqtest::ProcessResult run(const std::string& script, const std::string& snapshots,
                              const std::string& log = "") {
        std::string path = dir.write("s.zq", script);
        std::map<std::string, std::string> env{{"ZQUSEROPT", zqtest::kUnset},
                                               {"ZQUSER", zqtest::kUnset}};
        env["ZQUSERLOG"] = log.empty() ? zqtest::kUnset : log;
        return zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(GetParam()),
                                   "--script", path, "--snapshots", snapshots},
                                  env);
    }
    zqtest::TempDir dir;
};

TEST_P(Screen, SnapshotsShowTheDebuggersScreenInAFolderMadeForThem) {
    std::string shots = dir.file("shots");
    auto r = run("snapshot start\nkey Ctrl-Enter Esc\nsnapshot after\n", shots);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = zqtest::readFile(shots + "/start.txt");
    std::string attrs = zqtest::readFile(shots + "/start.attr");
    EXPECT_EQ(text.substr(0, 7), " zqhost");
    EXPECT_NE(text.find("EAX 00001234"), std::string::npos);
    EXPECT_NE(text.find(GetParam() == 16 ? "ZQUSER16" : "zquser32"), std::string::npos);
    EXPECT_EQ(attrs.substr(0, 4), "7070");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    EXPECT_EQ(attrs.size(), 25u * 161u);
    // The pop-up leaves every cell as it found it.
    EXPECT_EQ(zqtest::readFile(shots + "/after.txt"), text);
    EXPECT_EQ(zqtest::readFile(shots + "/after.attr"), attrs);
}

TEST_P(Screen, KeysTypedAheadOfTheSelectorWindowAreDropped) {
    std::string log = dir.file("trace.log");
    // The window's first look drains what was typed ahead of it: F8 never steps.
    auto r = run("burst Ctrl-Enter F8 F8\nkey Esc\nkey F8\n", dir.file("shots"), log);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string trace = zqtest::readFile(log);
    auto invoke = trace.find("UserAPIKeyPressed:   1C0A (Invoke)");
    auto step = trace.find("UserAPIKeyPressed:   4200");
    ASSERT_NE(invoke, std::string::npos) << trace;
    ASSERT_NE(step, std::string::npos) << trace;
    EXPECT_LT(invoke, step);
    EXPECT_EQ(trace.find("UserAPIKeyPressed:   4200", step + 1), std::string::npos) << trace;
    ASSERT_NE(trace.find("Mode: EP_TRACE"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Mode: EP_TRACE"), trace.rfind("Mode: EP_TRACE")) << trace;
}

TEST_P(Screen, TheStatusLineFollowsTheStopReason) {
    std::string shots = dir.file("shots");
    auto r = run("snapshot before\nkey F8\nsnapshot stepped\n", shots);
    ASSERT_EQ(r.status, 0) << r.err;
    auto row = [](const std::string& text, int n) {
        size_t at = 0;
        for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
        return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(row(zqtest::readFile(shots + "/before.txt"), 23).substr(0, 17), " Stopped: EP_BKPT");
    EXPECT_EQ(row(zqtest::readFile(shots + "/stepped.txt"), 23).substr(0, 18),
              " Stopped: EP_TRACE");
}

TEST_P(Screen, AnUnwritableSnapshotFolderIsAnError) {
    std::string file = dir.write("plain", "x");
    auto r = run("key F8\nsnapshot x\n", file);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("s.zq:2: cannot write the snapshot"), std::string::npos) << r.err;
}

// `type ""` neither ends the script nor stands for an Esc: the window stays open over it, and
// the lines after it run.
TEST_P(Screen, AnEmptyTypeLineIsNoInput) {
    std::string shots = dir.file("shots");
    auto r =
        run("snapshot before\ntype \"\"\nkey Ctrl-Enter\nsnapshot open\ntype \"\"\n"
            "snapshot still\nkey Esc\nsnapshot after\n",
            shots);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string before = zqtest::readFile(shots + "/before.txt");
    EXPECT_NE(zqtest::readFile(shots + "/open.txt"), before);
    EXPECT_EQ(zqtest::readFile(shots + "/still.txt"), zqtest::readFile(shots + "/open.txt"));
    EXPECT_EQ(zqtest::readFile(shots + "/after.txt"), before);
}

INSTANTIATE_TEST_SUITE_P(Builds, Screen, ::testing::Values(32, 16),
                         [](const auto& info) { return "build" + std::to_string(info.param); });

}  // namespace
