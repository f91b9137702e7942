// zqhost driving windows of the toolkit while the plug-in holds the screen, with the fixture
// plug-ins of both builds: input at waits and bursts, snapshots, the Esc keys at the end of a
// script, the errors and exit statuses, and the allocation lines of a window. How a window that
// drops typed-ahead keys meets keys pressed while it works (pending) is in
// tests/host/script/script_input_test.cpp, beside a window that does not.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

class Windows : public ::testing::TestWithParam<int> {
  protected:
    zqtest::ProcessResult run(const std::string& script, const std::string& options = "") {
        std::string path = dir.write("w.zq", script);
        std::map<std::string, std::string> env{{"ZQUSER", zqtest::kUnset},
                                               {"ZQUSERLOG", dir.file("trace.log")}};
        env["ZQUSEROPT"] = options.empty() ? zqtest::kUnset : options;
        return zqtest::runProcess(
            {ZQ_HOST_BINARY, "--plugin", GetParam() == 16 ? ZQ_FIXTURE16 : ZQ_FIXTURE32, "--script",
             path, "--snapshots", dir.file("shots")},
            env);
    }
    std::string text(const std::string& name) {
        return zqtest::readFile(dir.file("shots/" + name + ".txt"));
    }
    std::string attrs(const std::string& name) {
        return zqtest::readFile(dir.file("shots/" + name + ".attr"));
    }
    // The attribute of a 1-based cell in a snapshot.
    std::string attrAt(const std::string& name, int x, int y) {
        return attrs(name).substr(static_cast<size_t>((y - 1) * 161 + (x - 1) * 2), 2);
    }
    std::string row(const std::string& name, int y) {
        std::string all = text(name);
        size_t at = 0;
        for (int i = 1; i < y; ++i) at = all.find('\n', at) + 1;
        return all.substr(at, all.find('\n', at) - at);
    }
    zqtest::TempDir dir;
};

TEST_P(Windows, ABurstOfThreeArrowsMovesTheOutlineOnce) {
    auto r =
        run("snapshot before\n"
            "key Ctrl-Enter\n"
            "snapshot open\n"
            "key Ctrl-F5\n"
            "burst Right Right Right\n"
            "snapshot moved\n"
            "key Enter\n"
            "snapshot accepted\n"
            "key Esc\n"
            "snapshot closed\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(attrAt("open", 10, 5), "3F");
    // The window's left edge is at column 10. Three Rights in one burst bring the outline to
    // column 11 only; three separate moves would have left column 11 behind.
    EXPECT_EQ(attrAt("moved", 11, 5), "3A");
    EXPECT_EQ(attrAt("moved", 12, 5), "3A");
    EXPECT_EQ(attrAt("moved", 10, 5), "3F") << "the window stays until accepted";
    // The window's double corner at column 10, the outline's single one beside it.
    EXPECT_NE(row("moved", 5).find("\xE2\x95\x94\xE2\x94\x8C"), std::string::npos);
    // Enter moves the window itself to the outline's place, and column 10 shows again what was
    // there before the window opened.
    EXPECT_EQ(attrAt("accepted", 11, 5), "3F");
    EXPECT_EQ(attrAt("accepted", 10, 5), attrAt("before", 10, 5));
    EXPECT_EQ(text("closed"), text("before"));
    EXPECT_EQ(attrs("closed"), attrs("before"));
}

TEST_P(Windows, TheEndOfTheScriptClosesWindowsWithEscKeys) {
    // Two windows are still open when the script ends. Status 0 and UserAPIDone in the log show
    // that both were closed and the run finished normally.
    auto r = run("key Ctrl-Enter\nkey F1\nsnapshot help\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(text("help").find("[ Help ]"), std::string::npos);
    EXPECT_NE(zqtest::readFile(dir.file("trace.log")).find("UserAPIDone:"), std::string::npos);
}

TEST_P(Windows, AClickInsideClosesTheWindow) {
    auto r = run("key Ctrl-Enter\nclick 20 10\nsnapshot after\nkey F8\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(attrAt("after", 20, 10), "07") << "the window is gone";
    // F8 came after the window closed: the debugger stepped.
    EXPECT_NE(zqtest::readFile(dir.file("trace.log")).find("EP_TRACE"), std::string::npos);
}

TEST_P(Windows, ACallIntoThePlugInWhileItHoldsTheScreenIsAnError) {
    auto r = run("key Ctrl-Enter\nkey Down\nload \"X.DLL\" 1\nkey Esc\n");
    EXPECT_EQ(r.status, 2);
    // Only part of the message is compared, because the script's path in the temporary folder
    // comes before it. The load is the third line.
    EXPECT_NE(r.err.find("w.zq:3: load:"), std::string::npos) << r.err;
}

TEST_P(Windows, AWindowThatIgnoresEscEndsWithStatusThree) {
    // The script ends with the window open and Esc no longer closing it. The host gives up after
    // 64 tries, with a status different from the 2 of a script error.
    auto r = run("key Ctrl-Enter\nkey Ctrl-S\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("64 Esc keys"), std::string::npos) << r.err;
}

TEST_P(Windows, OpeningAndClosingAWindowAllocatesAndReleasesThroughTheTrackedAllocation) {
    // The option -m brings the allocation lines into the log.
    auto r = run("key Ctrl-Enter\nkey Esc\n", "-m");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log = zqtest::readFile(dir.file("trace.log"));
    // Counting starts at the invocation, so allocations made while starting up do not disturb the
    // balance.
    std::string popup = log.substr(log.find("(Invoke)"));
    // The window object, its title " Fixture " and its save buffer of 41 x 11 cells.
    EXPECT_NE(popup.find("Malloc: size:000A"), std::string::npos) << popup;
    // The title's 9 characters and a closing zero make 10 bytes, 000A. The 41 x 11 cells at two
    // bytes each are 902 bytes, and 0388 is 904, two more.
    EXPECT_NE(popup.find("Malloc: size:0388"), std::string::npos) << popup;
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = popup.find(what); at != std::string::npos; at = popup.find(what, at + 1))
            ++n;
        return n;
    };
    // Without this lower bound the balance below would also hold for a log with no allocation
    // lines at all.
    EXPECT_GE(count("Malloc:"), 3u);
    // Compares totals only; it does not pair a block with its release.
    EXPECT_EQ(count("Malloc:"), count("Free:"));
}

INSTANTIATE_TEST_SUITE_P(Builds, Windows, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
