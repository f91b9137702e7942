// The debugger's screen over a target file: where the processor stands at the stop, from the
// file's [processor] table or its defaults, the debugger's own selectors, the line that says
// why no LDT is listed, and the status line while the debuggee runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

std::string screenText() {
    std::string all;
    for (int y = 0; y < zqm::kScreenRows; ++y) all += screenRow(y) + "\n";
    return all;
}

struct ScreenRow {
    const char* name;
    const char* target;
    std::vector<std::string> shows;
    std::vector<std::string> notShown;
};

const ScreenRow kScreens[] = {
    {"TheDefaultIsAProtectedModeClient",
     "[registers]\ncs = 0x87\n[[descriptor]]\nselector = 0x87\naccess = 0xFB\nbase = 0\nlimit = "
     "0xFFF\nbig = true\n",
     {"32-bit protected mode, paging", "CPL 3  CR0 80000011  CR3 00000000",
      "LDTR 0028 00000000 0000FFFF  TR 0000", "Own selectors: 001F 0027 FFF7 FFFF   "},
     {"no LDT"}},
    {"ASixteenBitCodeSegment",
     "[registers]\ncs = 0x87\n[[descriptor]]\nselector = 0x87\naccess = 0xFB\nbase = 0\nlimit = "
     "0xFFF\n",
     {"16-bit protected mode, paging"},
     {}},
    // The file's global entries are its own, not the debugger's; the mode takes the size of
    // a global code segment too.
    {"GlobalEntriesAreTheTargets",
     "[registers]\ncs = 0x0B\n[[global_descriptor]]\nselector = 0x08\naccess = 0x9B\nbase = 0\n"
     "limit = 0xFFF\nbig = true\n[[global_descriptor]]\nselector = 0x33\naccess = 0xF3\n"
     "base = 0\nlimit = 0xFFF\n",
     {"32-bit protected mode, paging", "Own selectors: 001F 0027 FFF7 FFFF   "},
     {"Own selectors: 000B", "0033"}},
    {"ASixteenBitGlobalCodeSegment",
     "[registers]\ncs = 0x0B\n[[global_descriptor]]\nselector = 0x08\naccess = 0x9B\nbase = 0\n"
     "limit = 0xFFF\n",
     {"16-bit protected mode, paging"},
     {}},
    {"TheFilesOwnPlace",
     "[processor]\ncpl = 0\ncr0 = 0x80000011\ncr3 = 0x1000\ncr4 = 0x20\ngdt_base = 0x2000\n"
     "gdt_limit = 0xFF\nidt_base = 0x3000\nidt_limit = 0x7FF\nldtr = 0x18\nldt_base = 0x4000\n"
     "ldt_limit = 0x1F\ntr = 0x20\n",
     {"32-bit protected mode, paging (PAE)", "CPL 0  CR0 80000011  CR3 00001000",
      "GDTR 00002000 00FF  IDTR 00003000 07FF", "LDTR 0018 00004000 0000001F  TR 0020"},
     {"no LDT"}},
    {"NoLdtLoaded",
     "[processor]\nldtr = 0\n",
     {"no LDT is loaded at this stop: LDTR is 0, every local selector is invalid"},
     {}},
    {"AnLdtLimitPast64KiB",
     "[processor]\nldtr = 0x18\nldt_base = 0x4000\nldt_limit = 0x7FFFFFFF\n",
     {"LDTR 0018 00004000 0000FFFF  TR 0000",
      "table limit past 64 KiB (LDT 7FFFFFFF): taken as FFFF"},
     {"no LDT", "7FFFFFFF  TR"}},
    {"RealMode",
     "[processor]\ncr0 = 0x10\n",
     {"real mode", "no LDT is loaded at this stop: the guest is in real mode"},
     {}},
};

class ScreenPlace : public ::testing::TestWithParam<ScreenRow> {};

TEST_P(ScreenPlace, ShowsWhereTheStopIs) {
    const ScreenRow& row = GetParam();
    auto plugin = zqhost::Plugin::open(ZQ_PLUGIN32);
    std::string text =
        std::string("[debugger]\ncode_selector = 0x1F\ndata_selector = 0x27\n") + row.target;
    zqhost::Debugger debugger(*plugin, zqhost::parseTarget(text, "t.toml", "."));
    std::string screen = screenText();
    for (const auto& shown : row.shows)
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
    for (const auto& absent : row.notShown)
        EXPECT_EQ(screen.find(absent), std::string::npos) << absent << "\n" << screen;
}

INSTANTIATE_TEST_SUITE_P(Targets, ScreenPlace, ::testing::ValuesIn(kScreens), zqtest::RowName{});

TEST(ScreenPlaceLines, OwnSelectorsTakeASecondRowOrAreSummedUp) {
    zqm::machine().reset();
    std::vector<zqhost::OwnSelector> own;
    for (uint16_t s = 0x0107; s < 0x0107 + 14 * 8; s += 8) own.push_back({s, s == 0x010F});
    zqhost::StopPlace place;
    zqhost::drawStopPlace(place, 0x202, own);
    EXPECT_EQ(screenRow(20).substr(40), "Own selectors: 0107 010F! 0117 011F 0127");
    // The row had room for one more, but not for it and the mark that some are left out.
    EXPECT_EQ(screenRow(21).substr(40), "               012F 0137 013F 0147 ...  ");
    // With a reason on the last row the list keeps to one.
    place.ldtr.selector = 0;
    zqhost::drawStopPlace(place, 0x202, own);
    EXPECT_EQ(screenRow(20).substr(40), "Own selectors: 0107 010F! 0117 011F ... ");
    EXPECT_NE(screenRow(21).find("no LDT is loaded"), std::string::npos);
}

TEST(ScreenPlaceLines, TheStatusLineSaysRunningWhileTheDebuggeeRuns) {
    zqhost::drawStopReason(zquser::StopReason::Running);
    EXPECT_EQ(screenRow(22).substr(0, 10), " Running  ");
    zqhost::drawStopReason(zquser::StopReason::Breakpoint);
    EXPECT_EQ(screenRow(22).substr(0, 18), " Stopped: EP_BKPT ");
}

}  // namespace
