// The debugger's message line and key bar: every text it shows fits the line, a dialog that
// outgrows it shows its end, and the key bar offers only the keys that do something on the
// target.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/common/keys.h"
#include "host/debuggee/targetfile.h"
#include "host/debugger/debugger.h"
#include "host/debugger/screen.h"
#include "host/loader/plugin.h"
#include "machine/machine.h"
#include "tests/support/cases.h"

namespace {

std::string screenRow(int row) {
    std::string text;
    for (int x = 0; x < zqm::kScreenColumns; ++x)
        text.push_back(static_cast<char>(zqm::machine().video().character(x, row)));
    return text;
}

std::string trimmedRow(int row) {
    std::string text = screenRow(row);
    size_t begin = text.find_first_not_of(' '), end = text.find_last_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

struct MessageRow {
    const char* name;
    std::string text;
    std::string shown;  // what the line shows
};

const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

const MessageRow kMessages[] = {
    {"ShortIsAsItIs", "deleted 3 breakpoints and watchpoints",
     "deleted 3 breakpoints and watchpoints"},
    {"AFullLineIsAsItIs", std::string(78, 'x'), std::string(78, 'x')},
    // One over: the start and the end stay, the middle gives way to the mark.
    {"OneOverKeepsItsStartAndEnd", "gdb stub: " + std::string(59, '-') + " the reason",
     "gdb stub: " + std::string(15, '-') + "..." + std::string(39, '-') + " the reason"},
    {"AnAddressAsTyped", "'" + kLetters + "': the offset is past the segment's limit 0000FFFF",
     "'ABCDEFGHIJKLMNOPQRSTUVWX...': the offset is past the segment's limit 0000FFFF"},
};

class MessageLine : public ::testing::TestWithParam<MessageRow> {};

TEST_P(MessageLine, FitsTheLineAndSaysWhereItWasShortened) {
    const MessageRow& row = GetParam();
    std::string shown = zqhost::messageLine(row.text);
    EXPECT_LE(shown.size(), zqhost::kMessageWidth);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(shown.find("...") != std::string::npos, row.text.size() > zqhost::kMessageWidth);
    zqm::machine().reset();
    zqhost::drawMessage(row.text);
    EXPECT_EQ(screenRow(23).substr(1, shown.size()), shown);
    EXPECT_EQ(screenRow(23).substr(1 + shown.size()),
              std::string(zqm::kScreenColumns - 1 - shown.size(), ' '));
}

INSTANTIATE_TEST_SUITE_P(Texts, MessageLine, ::testing::ValuesIn(kMessages), zqtest::RowName{});

TEST(MessageLine, TheShortenedTextKeepsAsMuchAsTheLineHolds) {
    std::string shown = zqhost::messageLine(std::string(300, 'a') + "END");
    EXPECT_EQ(shown.size(), zqhost::kMessageWidth);
    EXPECT_EQ(shown.substr(shown.size() - 3), "END");
}

struct PromptRow {
    const char* name;
    std::string label;
    std::string typed;
    std::string shown;
};

const std::string kBreakLabel = "Breakpoint (ADDR toggles; w|a LINEAR LEN watches): ";

const PromptRow kPrompts[] = {
    {"Empty", "Run to (ADDR): ", "", "Run to (ADDR): _"},
    {"ShortTextWhole", kBreakLabel, "cs:eip+5", kBreakLabel + "cs:eip+5_"},
    {"ExactlyTheLine", kBreakLabel, kLetters.substr(0, 26),
     kBreakLabel + kLetters.substr(0, 26) + "_"},
    // The dialog takes 60 characters: the line shows their end, after the mark.
    {"LongTextShowsItsEnd", kBreakLabel, kLetters.substr(0, 60),
     kBreakLabel + "..." + kLetters.substr(37, 23) + "_"},
};

class PromptLine : public ::testing::TestWithParam<PromptRow> {};

TEST_P(PromptLine, ShowsTheLabelAndTheEndOfWhatWasTyped) {
    const PromptRow& row = GetParam();
    std::string shown = zqhost::promptLine(row.label, row.typed);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(shown.find("...") != std::string::npos,
              row.label.size() + row.typed.size() + 1 > zqhost::kMessageWidth);
    EXPECT_LE(shown.size(), zqhost::kMessageWidth);
}

INSTANTIATE_TEST_SUITE_P(Texts, PromptLine, ::testing::ValuesIn(kPrompts), zqtest::RowName{});

// A target file: F2, F4 and F6 say, in a line that fits, that they need a live PC, and the key
// bar does not offer them.
class FileTargetKeys : public ::testing::TestWithParam<int> {};

TEST_P(FileTargetKeys, TheLivePcKeysSaySoAndTheKeyBarLeavesThemOut) {
    auto plugin = zqhost::Plugin::open(GetParam() == 16 ? ZQ_PLUGIN16 : ZQ_PLUGIN32);
    zqhost::Debugger debugger(
        *plugin, zqhost::parseTarget("[debugger]\ncode_selector = 0x1F\ndata_selector = 0x27\n",
                                     "t.toml", "."));
    std::string bar = trimmedRow(24);
    EXPECT_EQ(bar, "F8 Step F9 Run F10 Quit ^Enter Selectors ^L Repaint");
    const std::string expected =
        "F2, F4 and F6 need a live PC (--gdb): nothing runs in a target file";
    ASSERT_LE(expected.size(), zqhost::kMessageWidth);
    for (uint16_t code : {zqhost::key::f(2), zqhost::key::f(4), zqhost::key::f(6)}) {
        SCOPED_TRACE(code);
        zqhost::drawMessage("");
        debugger.key(code);
        EXPECT_EQ(trimmedRow(23), expected);
        EXPECT_EQ(trimmedRow(24), bar) << "the key bar stays";
        // Nothing else answers the key: no dialog waits for text.
        debugger.key(zqhost::key::ofCharacter('1'));
        EXPECT_EQ(trimmedRow(23), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, FileTargetKeys, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

// A breakpoint's line and the status line that a long symbol's name makes too long end in a
// `>` at their last column; those that fit are shown whole.
TEST(LongNames, AreCutWithAMarkInTheBreakpointListAndTheStatusLine) {
    zqm::machine().reset();
    const std::string fits = "#1 x C10A2F30 hw do_idle+0x10";
    const std::string cut = "#2 x C10A2F30 hw do_syscall_32_irqs_on+0x1A";
    zqhost::drawPointList({fits, cut});
    // Rows 16 and 17, from column 1: two blanks, then the line, in 37 columns.
    EXPECT_EQ(screenRow(16).substr(1, 37), ("  " + fits + std::string(37, ' ')).substr(0, 37));
    EXPECT_EQ(screenRow(17).substr(1, 37), ("  " + cut).substr(0, 36) + ">");
    const std::string status =
        "Stopped: EP_BKPT at a_kernel_function_with_a_name_far_too_long_for_the_status_line+0x1A";
    zqhost::drawStatus(status);
    EXPECT_EQ(screenRow(22).substr(1, 78), status.substr(0, 77) + ">");
    zqhost::drawStatus("Stopped: EP_BKPT at do_idle+0x10");
    EXPECT_EQ(trimmedRow(22), "Stopped: EP_BKPT at do_idle+0x10");
}

}  // namespace
