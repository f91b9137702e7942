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
                              const std::string& log = "", const std::string& target = "") {
        std::string path = dir.write("s.zq", script);
        std::map<std::string, std::string> env{{"ZQUSEROPT", zqtest::kUnset},
                                               {"ZQUSER", zqtest::kUnset}};
        env["ZQUSERLOG"] = log.empty() ? zqtest::kUnset : log;
        std::vector<std::string> args{ZQ_HOST_BINARY, "--build", std::to_string(GetParam()),
                                      "--script",     path,      "--snapshots",
                                      snapshots};
        if (!target.empty()) args.insert(args.end(), {"--target", target});
        return zqtest::runProcess(args, env);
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

// A script's keys keep the keyboard buffer's own rule, where the terminal holds what a paste
// has beyond it: a burst of 32 characters into the search dialog leaves the first 15.
TEST_P(Screen, ABurstIntoAFullKeyboardBufferLosesWhatDoesNotFit) {
    const std::string pattern = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7A";
    std::string burst = "burst";
    for (char c : pattern) {
        const char* code = c == '0'   ? " 0x0B30"
                           : c == ' ' ? " 0x3920"
                           : c == '7' ? " 0x0837"
                                      : " 0x1E41";
        burst += code;
    }
    std::string shots = dir.file("shots");
    auto r = run("key Ctrl-Enter Ctrl-S\ntype \"1F\"\nkey Enter Enter Ctrl-N\n" + burst +
                     "\nsnapshot typed\nkey Esc Esc Esc\n",
                 shots);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string typed = zqtest::readFile(shots + "/typed.txt");
    ASSERT_NE(typed.find(" Enter search bytes "), std::string::npos) << typed;
    EXPECT_NE(typed.find(pattern.substr(0, 15)), std::string::npos) << typed;
    EXPECT_EQ(typed.find(pattern.substr(0, 17)), std::string::npos) << typed;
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

// Row n (1-based) of a snapshot's text.
std::string row(const std::string& text, int n) {
    size_t at = 0;
    for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
}

// A code-pane row as the screen shows it: the offset from column 2, the bytes from column 11,
// the instruction from column 20, trailing blanks left off.
std::string paneLine(const std::string& offset, const std::string& bytes, const std::string& text) {
    std::string line = "  " + offset;
    line.resize(11, ' ');
    line += bytes;
    line.resize(20, ' ');
    return line + text;
}

std::string paneRow(const std::string& text, int n) {
    std::string line = row(text, n).substr(0, 59);
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The sample is stopped at the int 3 before its epilogue (0047:00000042); the code pane shows
// those bytes decoded, and a step or a run of the snapshot moves nothing.
TEST_P(Screen, TheCodePaneShowsTheSamplesInstructionsAndAStepLeavesThem) {
    std::string shots = dir.file("shots");
    auto r = run("snapshot before\nkey F8\nsnapshot stepped\nkey F9\nsnapshot ran\n", shots);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string before = zqtest::readFile(shots + "/before.txt");
    const std::string expected[] = {paneLine("00000042", "CC", "int3"),
                                    paneLine("00000043", "8B45F8", "mov eax, [ebp-0x08]"),
                                    paneLine("00000046", "5F", "pop edi"),
                                    paneLine("00000047", "5E", "pop esi"),
                                    paneLine("00000048", "5B", "pop ebx"),
                                    paneLine("00000049", "8BE5", "mov esp, ebp"),
                                    paneLine("0000004B", "5D", "pop ebp"),
                                    paneLine("0000004C", "C3", "ret")};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(paneRow(before, 3 + i), expected[i]) << before;
    // The current instruction's line is in the cursor's colour across the pane, the next not.
    std::string cursor;
    for (int i = 0; i < 58; ++i) cursor += "1F";
    EXPECT_EQ(row(zqtest::readFile(shots + "/before.attr"), 3).substr(2, 116), cursor);
    EXPECT_EQ(row(zqtest::readFile(shots + "/before.attr"), 4).substr(2, 2), "07");
    for (const char* shot : {"stepped", "ran"}) {
        std::string text = zqtest::readFile(shots + "/" + shot + ".txt");
        for (int y = 3; y <= 14; ++y) EXPECT_EQ(row(text, y), row(before, y)) << shot;
    }
    EXPECT_EQ(row(before, 23).substr(0, 42), " Stopped: EP_BKPT (snapshot: nothing runs)");
    EXPECT_EQ(row(zqtest::readFile(shots + "/stepped.txt"), 23).substr(0, 43),
              " Stopped: EP_TRACE (snapshot: nothing runs)");
}

// A user's own target with a prologue at CS:EIP, in a 32-bit and in a 16-bit code segment.
TEST_P(Screen, AUsersPrologueIsShownInItsSegmentsWidth) {
    struct Row {
        const char* big;
        std::string lines[3];
    };
    const Row rows[] = {
        {"true",
         {paneLine("00000FFC", "55", "push ebp"), paneLine("00000FFD", "89E5", "mov ebp, esp"),
          paneLine("00000FFF", "C3", "ret")}},
        {"false",
         {paneLine("0FFC", "55", "push bp"), paneLine("0FFD", "89E5", "mov bp, sp"),
          paneLine("0FFF", "C3", "ret")}}};
    for (const Row& r : rows) {
        std::string target = dir.write(
            "user.toml",
            std::string("[registers]\ncs = 0x8F\neip = 0x0FFC\n\n[[descriptor]]\n"
                        "selector = 0x8F\nbase = 0x200000\nlimit = 0xFFFF\naccess = 0xFB\n"
                        "big = ") +
                r.big + "\n\n[[memory]]\naddress = 0x200FFC\nbytes = \"55 89 E5 C3\"\n");
        std::string shots = dir.file(std::string("shots-") + r.big);
        auto result = run("snapshot code\n", shots, "", target);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string text = zqtest::readFile(shots + "/code.txt");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(paneRow(text, 3 + i), r.lines[i]) << text;
        // The memory ends with its page after the four bytes: the rest cannot be read.
        EXPECT_EQ(paneRow(text, 6),
                  paneLine(r.big[0] == 't' ? "00001000" : "1000", "????????", "??"))
            << text;
    }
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
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
