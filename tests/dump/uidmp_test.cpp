// The dump window, run in-process over a machine holding a debuggee: the lines it paints for
// readable and unreadable bytes, its keys and inputs, and the alias it holds in the 32-bit
// build. Keys come one per wait, as a person types them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dump/spinner.h"
#include "dump/uidmp.h"
#include "selector/uisel.h"
#include "target/alias.h"
#include "tests/support/cases.h"
#include "tests/support/evaluator_fixture.h"
#include "tests/support/screen_fixture.h"
#include "tests/support/target_fixture.h"
#include "tests/support/test_window.h"
#include "ui/input.h"

namespace {

using zqm::Descriptor;
using zqtest::attrAt;
using zqtest::charAt;
using zqtest::TargetFixture;
using zqtest::textAt;
using namespace zquser;

constexpr uint16_t kData = 0x008F;      // 64 KB of data at 0x00120000
constexpr uint16_t kSmall = 0x0097;     // 16 bytes of data at 0x00130000
constexpr uint16_t kExecOnly = 0x009F;  // execute-only code: fails VERR
constexpr uint32_t kDataBase = 0x00120000;
constexpr uint32_t kSmallBase = 0x00130000;

// The dump over a parent at (1, 1): outer (3, 3)-(56, 10), client columns 4 to 53, rows 4
// to 8.
constexpr int kLeft = 4;
constexpr int kTop = 4;

class DumpTest : public zqtest::ScreenFixture, protected zqtest::EvaluatorFixture {
  protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        TargetFixture::prepare();
        TargetFixture::place(kData, Descriptor::make(kDataBase, 0xFFFF, 0xF3));
        TargetFixture::place(kSmall, Descriptor::make(kSmallBase, 0x000F, 0xF3));
        TargetFixture::place(kExecOnly, Descriptor::make(0x00140000, 0x07FF, 0xF9));
        TargetFixture::fill(kDataBase, 0x10000);
        TargetFixture::fill(kSmallBase, 0x1000);
        install(hexAnswer);
    }
    void TearDown() override { ScreenFixture::TearDown(); }

    static void poke(uint32_t linear, const std::vector<uint8_t>& bytes) {
        zqm::machine().memory().write(linear, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    void type(const std::string& text) { typeChars(text); }
    // Runs a dump window over a parent window at `parentRect` until the steps given are
    // taken; the screen must be as it was afterwards.
    void runDump(uint16_t selector, uint32_t offset, UiRect parentRect = {1, 1, 80, 20}) {
        {
            zqtest::TestWindow parent(parentRect, " Parent ");
            UiDumpWindow window(&parent, selector, offset);
            shown = &window;
            window.run();
            shown = nullptr;
        }
        EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
    }

    UiDumpWindow* shown = nullptr;  // while runDump runs

    // The offset field as the build prints it.
    static std::string field(uint32_t offset) {
        char text[16];
        if constexpr (kBuild16) {
            std::snprintf(text, sizeof text, ":%04X ", unsigned{static_cast<uint16_t>(offset)});
        } else {
            std::snprintf(text, sizeof text, ":%08X ", offset);
        }
        return text;
    }
    static int fieldWidth() { return kBuild16 ? 6 : 10; }
    // Client row r (1-based) of the unzoomed window over the parent at (1, 1).
    static std::string line(int r, int length = 50) { return textAt(kLeft, kTop + r - 1, length); }
    // `length` characters of client row r from its column `from` (0-based).
    static std::string part(int r, int from, int length) {
        return textAt(kLeft + from, kTop + r - 1, length);
    }
    static std::string blanks(int count) { return std::string(static_cast<size_t>(count), ' '); }
};

TEST_F(DumpTest, TheFirstScreenOfAReadableSegment) {
    poke(kDataBase, {'H', 'i', 0x0D, 0xB0, 0x41, 0x7E, 0x7F, 0x20});
    check([] {
        EXPECT_EQ(zqtest::cellAt(3, 3), 0x1FC9) << "double frame in white on blue";
        EXPECT_NE(textAt(3, 3, 52).find(" Dump of Selector 008F "), std::string::npos);
        EXPECT_EQ(zqtest::cellAt(54, 9), 0x1FBC) << "the frame's lower right corner";
        EXPECT_EQ(attrAt(kLeft, kTop), 0x1E);
        std::string bytes = "48 69 0D B0 41 7E 7F 20 ";
        std::string chars =
            "Hi\xF9\xF9"
            "A~\xF9 ";
        EXPECT_EQ(line(1, fieldWidth() + 32), field(0) + bytes + chars);
        EXPECT_EQ(line(2, fieldWidth() + 32),
                  field(8) + "08 09 0A 0B 0C 0D 0E 0F " + std::string(8, '\xF9'));
        EXPECT_EQ(line(5, fieldWidth() + 24), field(0x20) + "20 21 22 23 24 25 26 27 ");
        EXPECT_EQ(part(5, fieldWidth() + 24, 8), " !\"#$%&'");
        // The rest of each row is the cleared body.
        EXPECT_EQ(part(1, fieldWidth() + 32, 50 - fieldWidth() - 32),
                  blanks(50 - fieldWidth() - 32));
    });
    key(KEY_ESC);
    runDump(kData, 0);
}

TEST_F(DumpTest, BytesBeyondTheLimitOrBehindAnUnreadableSelectorAreBlank) {
    // 16 bytes: two full lines, then offset fields alone.
    check([] {
        EXPECT_EQ(line(2, fieldWidth() + 3), field(8) + "08 ");
        for (int r = 3; r <= 5; ++r)
            EXPECT_EQ(line(r), field(static_cast<uint32_t>(r - 1) * 8) + blanks(50 - fieldWidth()))
                << r;
    });
    key(KEY_ESC);
    runDump(kSmall, 0);
    // Near the limit: the last four bytes, then blanks.
    check([] {
        EXPECT_EQ(line(1, fieldWidth() + 32), field(0x0C) + "0C 0D 0E 0F " + std::string(12, ' ') +
                                                  std::string(4, '\xF9') + std::string(4, ' '));
    });
    key(KEY_ESC);
    runDump(kSmall, 0x0C);
    check([] {
        EXPECT_NE(textAt(3, 3, 52).find(" Dump of Selector 009F "), std::string::npos);
        for (int r = 1; r <= 5; ++r)
            EXPECT_EQ(line(r), field(static_cast<uint32_t>(r - 1) * 8) + blanks(50 - fieldWidth()))
                << r;
    });
    key(KEY_ESC);
    runDump(kExecOnly, 0);
}

TEST_F(DumpTest, TheLastLineOfASixtyFourKilobyteSegment) {
    // The 16-bit build addresses with the low 16 bits, so the line runs on at offset 0; the
    // 32-bit build shows nothing past the limit.
    check([] {
        std::string rest = kBuild16 ? "00 01 02 03 " : std::string(12, ' ');
        std::string chars = std::string(8, '\xF9');
        if constexpr (!kBuild16) chars = std::string(4, '\xF9') + std::string(4, ' ');
        EXPECT_EQ(line(1, fieldWidth() + 32), field(0xFFFC) + "FC FD FE FF " + rest + chars);
        EXPECT_EQ(line(2, fieldWidth() + 3), field(0x10004) + (kBuild16 ? "04 " : "   "));
    });
    key(KEY_ESC);
    runDump(kData, 0xFFFC);
}

// A line reads its bytes in one go, and where that read stops at a page that is not there,
// the bytes from there on are blank; a line that goes on behind such a page shows the bytes
// behind it again.
TEST_F(DumpTest, BytesOfAMissingPageAreBlankWhereverTheLineMeetsIt) {
    zqm::machine().memory().decommit(kDataBase + 0x1000, 0x1000);
    check([] {
        EXPECT_EQ(line(1, fieldWidth() + 32),
                  field(0xFFC) + "FC FD FE FF " + std::string(12, ' ') + "\xF9\xF9\xF9\xF9    ");
        EXPECT_EQ(line(2), field(0x1004) + blanks(50 - fieldWidth()));
    });
    key(KEY_ESC);
    runDump(kData, 0xFFC);
    check([] {
        EXPECT_EQ(line(1, fieldWidth() + 32),
                  field(0x1FFC) + std::string(12, ' ') + "00 01 02 03 " + "    \xF9\xF9\xF9\xF9");
    });
    key(KEY_ESC);
    runDump(kData, 0x1FFC);
}

// A paint reads each line with one block read: through the alias in the 32-bit build, through
// the selector with 16-bit offsets in the 16-bit build.
TEST_F(DumpTest, APaintReadsEachLineWithOneBlockRead) {
    zqtest::TestWindow parent({1, 1, 80, 20}, " Parent ");
    UiDumpWindow window(&parent, kData, 0x10);
    window.setFrameStyle(1);
    zqm::machine().log().startCapture();
    window.draw(window.flags, 0x1E, 0x1F);
    zqm::machine().log().stopCapture();
    std::vector<std::string> expected;
    for (uint32_t r = 0; r < 5; ++r) {
        char text[64];
        if constexpr (kBuild16) {
            std::snprintf(text, sizeof text, "readblock %04X:%04X 8 -> 8", unsigned{kData},
                          0x10 + 8 * r);
        } else {
            std::snprintf(text, sizeof text, "readblock %04X:%08X 8 -> 8",
                          unsigned{window.descriptor->selector}, 0x10 + 8 * r);
        }
        expected.push_back(text);
    }
    EXPECT_EQ(TargetFixture::logLines("read"), expected);
    EXPECT_EQ(line(1, fieldWidth() + 24), field(0x10) + "10 11 12 13 14 15 16 17 ");
}

#ifndef ZQ_BUILD16
TEST_F(DumpTest, FlatSelectorShowsOnlyCommittedPagesOfTheDebuggee) {
    // The plug-in's own data selector is not aliased: offsets are debuggee addresses.
    TargetFixture::fill(0x00200FF8, 8);  // the page at 0x00201000 stays uncommitted
    check([] {
        EXPECT_EQ(line(1, fieldWidth() + 24), field(0x00200FF8) + "F8 F9 FA FB FC FD FE FF ");
        EXPECT_EQ(line(2), field(0x00201000) + std::string(40, ' '));
    });
    key(KEY_ESC);
    runDump(TargetFixture::kOwnData, 0x00200FF8);
}
#endif

TEST_F(DumpTest, NavigationKeysMoveTheOffsetWithTheBuildsWraparound) {
    const uint32_t mask = kBuild16 ? 0xFFFF : 0xFFFFFFFF;
    const uint32_t end = kBuild16 ? 0x8000 : 0x80000000;
    struct Step {
        uint16_t key;
        uint32_t offset;  // of the first line afterwards
    };
    const Step steps[] = {
        {KEY_DOWN, 0x108},       {KEY_UP, 0x100},
        {KEY_PGDN, 0x128},       {KEY_PGUP, 0x100},
        {KEY_CTRL_PGDN, 0x1100}, {KEY_CTRL_PGUP, 0x100},
        {KEY_CTRL_HOME, 0},      {KEY_UP, 0xFFFFFFF8 & mask},
        {KEY_DOWN, 0},           {KEY_CTRL_PGUP, 0xFFFFF000 & mask},
        {KEY_CTRL_PGDN, 0},      {KEY_PGUP, 0xFFFFFFD8 & mask},
        {KEY_CTRL_END, end},     {KEY_DOWN, end + 8},
    };
    for (const auto& s : steps) {
        key(s.key);
        check([this, s] {
            // Kept whole: the 16-bit build's moves wrap within 64 KB.
            EXPECT_EQ(shown->dumpOffset(), s.offset) << std::hex << s.key;
            EXPECT_EQ(shown->dumpSelector(), kData);
            EXPECT_EQ(line(1, fieldWidth()), field(s.offset)) << std::hex << s.key;
            EXPECT_EQ(line(2, fieldWidth()), field(s.offset + 8)) << std::hex << s.key;
        });
    }
    key(KEY_ESC);
    runDump(kData, 0x100);
}

TEST_F(DumpTest, ZoomedWindowShowsSixteenBytesPerLineAndPagesByItsHeight) {
    key(KEY_F5);
    check([] {
        // Zoomed to the screen: client columns 2 to 77, rows 2 to 23.
        EXPECT_EQ(textAt(2, 2, fieldWidth() + 48 + 16),
                  field(0) + "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F " +
                      std::string(16, '\xF9'));
        EXPECT_EQ(textAt(2, 23, fieldWidth()), field(21 * 16));
    });
    key(KEY_PGDN);
    check([] { EXPECT_EQ(textAt(2, 2, fieldWidth() + 3), field(352) + "60 "); });
    key(KEY_F5);
    key(KEY_DOWN);
    check([] {
        EXPECT_EQ(line(1, fieldWidth() + 3), field(352 + 8) + "68 ");
        EXPECT_EQ(line(2, fieldWidth()), field(352 + 16));
    });
    key(KEY_ESC);
    runDump(kData, 0);
}

class DumpWidth : public DumpTest, public ::testing::WithParamInterface<int> {};

TEST_P(DumpWidth, EightBytesPerLineUpToAnOuterWidthOf77) {
    const int width = GetParam();
    zqtest::TestWindow parent({1, 1, 80, 20}, " Parent ");
    UiDumpWindow window(&parent, kData, 0);
    ASSERT_TRUE(window.setRect(UiRect(1, 3, static_cast<int16_t>(width), 10)));
    window.paintContents(0);
    EXPECT_EQ(window.bytesPerLine, width == 78 ? 16 : 8) << width;
}

INSTANTIATE_TEST_SUITE_P(Widths, DumpWidth, ::testing::Values(77, 78),
                         [](const auto& test) { return "width" + std::to_string(test.param); });

TEST_F(DumpTest, OpensBelowItsParentOrAboveItWhenTheParentSitsLow) {
    zqtest::TestWindow high({2, 12, 80, 15}, " Parent ");
    {
        UiDumpWindow window(&high, kData, 0);
        EXPECT_EQ(window.rect(), UiRect(4, 14, 57, 21));
        EXPECT_EQ(window.client, UiRect(5, 15, 54, 19));
        EXPECT_EQ(window.minWidth(), 32);
        EXPECT_EQ(window.minHeight(), 5);
    }
    zqtest::TestWindow low({2, 13, 80, 16}, " Parent ");
    UiDumpWindow window(&low, kData, 0);
    EXPECT_EQ(window.rect(), UiRect(4, 7, 57, 14));
}

TEST_F(DumpTest, OverAParentFarToTheRightItEndsAtTheScreensEdgeAndPutsTheScreenBack) {
    check([] {
        EXPECT_EQ(zqtest::cellAt(27, 3), 0x1FC9) << "the frame's upper left corner";
        EXPECT_EQ(zqtest::cellAt(78, 3), 0x1FBB) << "the frame's upper right corner";
        EXPECT_EQ(textAt(28, 4, 6), kBuild16 ? ":0000 " : ":00000");
    });
    key(KEY_ESC);
    runDump(kData, 0, UiRect(50, 1, 79, 4));
}

TEST_F(DumpTest, EnterAndUnknownKeysLeaveTheScreenAlone) {
    auto before = std::make_shared<zqtest::Screen>();
    check([before] { *before = zqtest::screenCells(); });
    keys({KEY_ENTER, 'q', KEY_LEFT});
    check([before] { EXPECT_EQ(zqtest::screenCells(), *before); });
    key(KEY_ESC);
    runDump(kData, 0);
}

TEST_F(DumpTest, CtrlGGoesToTheEvaluatedOffset) {
    key(KEY_CTRL_G);
    check([] { EXPECT_NE(textAt(5, 5, 60).find("[ Enter a new offset ]"), std::string::npos); });
    type("1234");
    key(KEY_ENTER);
    check([this] {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].expression, "1234");
        EXPECT_EQ(line(1, fieldWidth() + 3), field(0x1234) + "34 ");
    });
    key(KEY_CTRL_G);
    key(KEY_ESC);  // keeps the offset
    check([] { EXPECT_EQ(line(1, fieldWidth()), field(0x1234)); });
    key(KEY_CTRL_G);
    type("zz");  // not a number: offset 0
    key(KEY_ENTER);
    check([] { EXPECT_EQ(line(1, fieldWidth()), field(0)); });
    key(KEY_ESC);
    runDump(kData, 0x40);
}

TEST_F(DumpTest, CtrlSSwitchesSelectorAndTitleButKeepsTheOffset) {
    key(KEY_CTRL_S);
    check([] { EXPECT_NE(textAt(5, 5, 60).find("[ Enter a new selector ]"), std::string::npos); });
    type("97");
    key(KEY_ENTER);
    check([] {
        EXPECT_NE(textAt(3, 3, 52).find(" Dump of Selector 0097 "), std::string::npos);
        EXPECT_EQ(line(1, fieldWidth() + 6), field(4) + "04 05 ");
        EXPECT_EQ(line(2, fieldWidth() + 32), field(12) + "0C 0D 0E 0F " + std::string(12, ' ') +
                                                  std::string(4, '\xF9') + std::string(4, ' '));
    });
    // Esc keeps the selector but the whole window is drawn again: a cell spoiled inside the
    // frame comes back.
    check([] { zqm::machine().video().setCell(52, 7, 0x4741); });
    key(KEY_CTRL_S);
    key(KEY_ESC);
    check([] {
        EXPECT_NE(textAt(3, 3, 52).find(" Dump of Selector 0097 "), std::string::npos);
        EXPECT_EQ(zqtest::cellAt(53, 8), 0x1E20);
    });
    key(KEY_ESC);
    runDump(kData, 4);
}

TEST_F(DumpTest, CtrlF4ShowsTheEvaluatorsAnswerTitledWithTheExpression) {
    auto before = std::make_shared<zqtest::Screen>();
    check([before] { *before = zqtest::screenCells(); });
    key(KEY_CTRL_F4);
    check([] {
        EXPECT_NE(textAt(5, 5, 60).find("[ Enter expression to evaluate ]"), std::string::npos);
    });
    type("ff");
    key(KEY_ENTER);
    check([] {
        // The message window: 2 rows, 70 columns, centred.
        EXPECT_NE(textAt(5, 11, 70).find("[ff]"), std::string::npos);
        EXPECT_EQ(textAt(6, 12, 14), "= 255 (0xFF)  ");
    });
    key('x');  // closes the message
    check([before, this] {
        EXPECT_EQ(zqtest::screenCells(), *before) << differences(*before);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].expression, "ff");
    });
    // An empty line is still evaluated.
    key(KEY_CTRL_F4);
    key(KEY_ENTER);
    check([] {
        EXPECT_NE(textAt(5, 11, 70).find("[]"), std::string::npos) << "titled with nothing";
        EXPECT_EQ(textAt(6, 12, 20), "Error: cannot read  ");
    });
    key('x');
    key(KEY_CTRL_F4);
    key(KEY_ESC);  // nothing is evaluated
    check([before, this] {
        EXPECT_EQ(zqtest::screenCells(), *before) << differences(*before);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].expression, "");
    });
    key(KEY_ESC);
    runDump(kData, 0);
}

TEST_F(DumpTest, HelpNamesTheBuildsCtrlEndTarget) {
    key(KEY_F1);
    check([] {
        // 13 rows, 60 columns, centred: the frame's top on row 6, the body on rows 7 to 19.
        EXPECT_NE(textAt(1, 6, 80).find("[ Dump Window Help ]"), std::string::npos);
        // The text ends in a line break, which scrolls the body by one row: the first line
        // is out of sight and the last row is empty.
        EXPECT_EQ(textAt(11, 7, 40), " <F5>          - zooms the screen       ");
        EXPECT_EQ(textAt(11, 15, 47), " <Ctrl-N>      - search for bytes or a 'string'");
        EXPECT_EQ(textAt(11, 18, 40), kBuild16 ? " <Ctrl-End>    - go to offset 0x8000    "
                                               : " <Ctrl-End>    - go to offset 0x80000000");
        EXPECT_EQ(textAt(11, 19, 57), std::string(57, ' '));
    });
    key('x');
    key(KEY_ESC);
    runDump(kData, 0);
}

TEST_F(DumpTest, TheAliasFollowsTheSelectorAndGoesBackWithTheWindow) {
    zqm::machine().dpmi().clearCalls();
    check([] {
        // The descriptor records its selector when it is made, and again when it is attached.
        std::vector<uint16_t> opened = {0x0006};
        if constexpr (!kBuild16) opened = {0x0006, 0x0006, 0x0000, 0x0007, 0x0008, 0x0009};
        EXPECT_EQ(TargetFixture::dpmiFunctions(), opened);
        zqm::machine().dpmi().clearCalls();
    });
    key(KEY_CTRL_S);
    type("97");
    key(KEY_ENTER);
    check([] {
        std::vector<uint16_t> switched = {};
        if constexpr (!kBuild16) switched = {0x0001, 0x0006, 0x0000, 0x0007, 0x0008, 0x0009};
        EXPECT_EQ(TargetFixture::dpmiFunctions(), switched);
        if constexpr (!kBuild16) {
            // The new alias carries the new selector's base and limit, read-only data rights.
            const auto& c = zqm::machine().dpmi().calls();
            ASSERT_EQ(c.size(), 6u);
            EXPECT_EQ((uint32_t{c[3].in.cx} << 16 | c[3].in.dx), kSmallBase);
            EXPECT_EQ((uint32_t{c[4].in.cx} << 16 | c[4].in.dx), 0x0Fu);
            EXPECT_EQ(c[5].in.cx & 0xFF, 0xF0);
            EXPECT_EQ(c[0].in.bx, c[3].in.bx) << "the first alias is freed";
        }
        zqm::machine().dpmi().clearCalls();
    });
    key(KEY_ESC);
    runDump(kData, 0);
    std::vector<uint16_t> closed = {};
    if constexpr (!kBuild16) closed = {0x0001};
    EXPECT_EQ(TargetFixture::dpmiFunctions(), closed);
}

TEST_F(DumpTest, EnterInTheSelectorWindowDumpsTheHighlightedSelector) {
    key(KEY_CTRL_S);
    type("8f");
    key(KEY_ENTER);
    auto list = std::make_shared<zqtest::Screen>();
    check([list] { *list = zqtest::screenCells(); });
    key(KEY_ENTER);
    check([] {
        // Over the list at (2, 12): outer (4, 14)-(57, 21), client from (5, 15).
        EXPECT_NE(textAt(4, 14, 52).find(" Dump of Selector 008F "), std::string::npos);
        EXPECT_EQ(textAt(5, 15, fieldWidth() + 6), field(0) + "00 01 ");
    });
    key(KEY_ESC);
    check([list] { EXPECT_EQ(zqtest::screenCells(), *list) << differences(*list); });
    key(KEY_ESC);
    runSelectorPopup(TargetFixture::kProcess);
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
}

}  // namespace

namespace {

// The search's message: its title and the search text as its body.
bool showsNoFurtherMatches(const std::string& text) {
    std::string screen;
    for (int y = 1; y <= 25; ++y) screen += textAt(1, y, 80) + "\n";
    return screen.find(" No further matches found ") != std::string::npos &&
           screen.find(text) != std::string::npos;
}

// Pages that are not there, and pages never written, pass in one step with all the looks due
// over them: keys pressed while the search runs enter at its looks one at a time, so a dropped
// key and an Esc end it at its second look, and with no key it turns the indicator once for
// each 500 bytes, as the byte-by-byte search would.
struct HoleLooks {
    const char* name;
    std::vector<uint16_t> pending;  // pressed while the search runs
    uint32_t turned;                // the indicator's turns
};

class DumpHoleLooks : public DumpTest, public ::testing::WithParamInterface<HoleLooks> {};

TEST_P(DumpHoleLooks, TheLooksOverPagesThatAreNotThere) {
    const auto& c = GetParam();
    constexpr uint16_t kHoles = 0x00A7;
    constexpr uint32_t kHolesBase = 0x00150000;
    // The first page there, the other fifteen not: 64 KB, 131 looks.
    zqm::machine().memory().commit(kHolesBase, 0x1000);
    poke(kHolesBase, {0x41});
    TargetFixture::place(kHoles, Descriptor::make(kHolesBase, 0xFFFF, 0xF3));
    zqtest::TestWindow parent({1, 1, 80, 20}, " Parent ");
    UiDumpWindow window(&parent, kHoles, 0);
    int8_t before = zquser::spinnerIndex;
    for (uint16_t key : c.pending) zqm::machine().keyboard().pressPending(key);
    check([] { EXPECT_TRUE(showsNoFurtherMatches("41 42")); });
    key(KEY_ESC);  // closes the message
    EXPECT_FALSE(window.search("41 42", 0).has_value());
    EXPECT_EQ(zquser::spinnerIndex,
              static_cast<int8_t>((static_cast<uint32_t>(before) + c.turned) % 4));
    EXPECT_EQ(zqm::machine().keyboard().pendingKeys(), 0u);
    EXPECT_EQ(zqm::machine().keyboard().buffered(), 0u);
}

TEST_P(DumpHoleLooks, TheLooksOverPagesNeverWritten) {
    const auto& c = GetParam();
    constexpr uint16_t kZeros = 0x00A7;
    constexpr uint32_t kZerosBase = 0x00150000;
    // The first page written, the other fifteen committed and never written: 64 KB, 131 looks.
    zqm::machine().memory().commit(kZerosBase, 0x10000);
    poke(kZerosBase, {0x41});
    TargetFixture::place(kZeros, Descriptor::make(kZerosBase, 0xFFFF, 0xF3));
    zqtest::TestWindow parent({1, 1, 80, 20}, " Parent ");
    UiDumpWindow window(&parent, kZeros, 0);
    int8_t before = zquser::spinnerIndex;
    for (uint16_t key : c.pending) zqm::machine().keyboard().pressPending(key);
    check([] { EXPECT_TRUE(showsNoFurtherMatches("41 42")); });
    key(KEY_ESC);  // closes the message
    EXPECT_FALSE(window.search("41 42", 0).has_value());
    EXPECT_EQ(zquser::spinnerIndex,
              static_cast<int8_t>((static_cast<uint32_t>(before) + c.turned) % 4));
    EXPECT_EQ(zqm::machine().keyboard().pendingKeys(), 0u);
    EXPECT_EQ(zqm::machine().keyboard().buffered(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, DumpHoleLooks,
                         ::testing::Values(HoleLooks{"NoKey", {}, 131},
                                           HoleLooks{"ADroppedKey", {'x'}, 131},
                                           HoleLooks{"ADroppedKeyThenEsc", {'x', KEY_ESC}, 2},
                                           HoleLooks{"Esc", {KEY_ESC}, 1}),
                         zqtest::RowName{});

}  // namespace

TEST_F(DumpTest, CtrlNFindsTheMatchCtrlLSearchesOnAndAFailureKeepsTheOffset) {
    // The filled segment holds 12 13 ...; only the poked run has 12 34, after a false start.
    poke(kDataBase + 0x100, {0x12, 0x12, 0x34});
    key(KEY_CTRL_N);
    type("12 34");
    key(KEY_ENTER);
    check([this] {
        EXPECT_EQ(line(1, fieldWidth() + 6), field(0x101) + "12 34 ");
        EXPECT_EQ(shown->matchSelector, kData);
        EXPECT_EQ(shown->matchOffset, 0x101u);
        EXPECT_STREQ(zquser::searchText, "12 34");
    });
    key(KEY_CTRL_L);  // on behind the match: there is none
    check([this] {
        EXPECT_TRUE(showsNoFurtherMatches("12 34"));
        EXPECT_EQ(shown->offset, 0x101u);
    });
    key(KEY_ESC);  // closes the message
    check([this] {
        EXPECT_EQ(line(1, fieldWidth()), field(0x101));
        EXPECT_EQ(shown->matchSelector, 0);
        EXPECT_EQ(shown->matchOffset, 0u);
    });
    // The record is gone, so search next starts at the top byte again and finds it there.
    key(KEY_CTRL_L);
    check([this] {
        EXPECT_FALSE(showsNoFurtherMatches("12 34"));
        EXPECT_EQ(shown->offset, 0x101u);
        EXPECT_EQ(shown->matchOffset, 0x101u);
    });
    // Moved off the match, search next includes the new top byte.
    key(KEY_UP);
    key(KEY_CTRL_L);
    check([this] { EXPECT_EQ(shown->offset, 0x101u); });
    key(KEY_ESC);
    runDump(kData, 0);
}

TEST_F(DumpTest, TheSearchReachesTheLimitByteAndNothingBeyond) {
    // 16 bytes 00..0F; the page goes on with 10 11 ... behind the limit.
    key(KEY_CTRL_N);
    type("0E 0F");
    key(KEY_ENTER);
    check([this] { EXPECT_EQ(shown->offset, 0x0Eu); });
    key(KEY_CTRL_N);
    type("0F 10");
    key(KEY_ENTER);
    check([this] {
        EXPECT_TRUE(showsNoFurtherMatches("0F 10"));
        EXPECT_EQ(shown->offset, 0x0Eu);
    });
    key(KEY_ESC);
    key(KEY_ESC);
    runDump(kSmall, 0);
}

TEST_F(DumpTest, ATextWithoutBytesFindsNothingAndSearchNextAsksAgain) {
    key(KEY_CTRL_N);
    type("''");
    key(KEY_ENTER);
    check([this] {
        EXPECT_TRUE(showsNoFurtherMatches("''"));
        EXPECT_EQ(shown->offset, 0x20u);
    });
    key(KEY_ESC);
    key(KEY_CTRL_N);
    key(KEY_ENTER);  // an empty line empties the search text
    key(KEY_ESC);    // its message
    check([] { EXPECT_STREQ(zquser::searchText, ""); });
    key(KEY_CTRL_L);
    check([] {
        std::string screen;
        for (int y = 1; y <= 25; ++y) screen += textAt(1, y, 80);
        EXPECT_NE(screen.find("Enter search bytes"), std::string::npos);
    });
    key(KEY_ESC);  // Esc in the dialog: nothing happens
    check([] {
        EXPECT_FALSE(showsNoFurtherMatches("''"));
        EXPECT_EQ(line(1, fieldWidth()), field(0x20));
    });
    key(KEY_ESC);
    runDump(kData, 0x20);
}

TEST_F(DumpTest, ACandidateOverAnUnreadableByteFailsAndTheSearchGoesOn) {
    // 41 as the last byte before a page that is not there; the true 41 00 lies behind it.
    poke(kDataBase + 0x0FFF, {0x41});
    zqm::machine().memory().decommit(kDataBase + 0x1000, 0x1000);
    poke(kDataBase + 0x2300, {0x41, 0x00});
    zqtest::TestWindow parent({1, 1, 80, 20}, " Parent ");
    UiDumpWindow window(&parent, kData, 0x100);
    auto found = window.search("41 00", 0x100);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, 0x2300u);
    EXPECT_EQ(window.matchOffset, 0x2300u);
    EXPECT_EQ(window.matchSelector, kData);
}

TEST_F(DumpTest, TheSpinnerTurnsEveryFiveHundredBytesAndLeavesTheFrameAsItWas) {
    // 64 KB without "zz": 131 looks at the keyboard, each a step of the shared indicator.
    uint16_t frameCell = 0;
    int8_t index = 0;
    check([&] {
        frameCell = zqtest::cellAt(4, 3);
        index = zquser::spinnerIndex;
    });
    key(KEY_CTRL_N);
    type("'zz'");
    key(KEY_ENTER);
    check([&] {
        EXPECT_TRUE(showsNoFurtherMatches("'zz'"));
        EXPECT_EQ(zqtest::cellAt(4, 3), frameCell) << "the indicator is erased before the message";
        EXPECT_EQ(zquser::spinnerIndex, (index + 131) % 4);
    });
    key(KEY_ESC);
    key(KEY_ESC);
    runDump(kData, 0);
}

// An Esc typed ahead of the search reaches it at its first look, the 500th byte it examines:
// 41 42 at 1F2 over zeros is cancelled before its B, and the indicator has turned once, so the
// next search's first character is the one after the first look's. Without the Esc the same
// search finds the match and turns the indicator as often.
TEST_F(DumpTest, AnEscTypedAheadCancelsAtTheFirstLookAndTheIndicatorTurnsOnce) {
    constexpr uint16_t kZeros = 0x00A7;
    constexpr uint32_t kZerosBase = 0x00150000;
    zqm::machine().memory().commit(kZerosBase, 0x1000);
    poke(kZerosBase + 0x1F2, {0x41, 0x42});
    TargetFixture::place(kZeros, Descriptor::make(kZerosBase, 0x0FFF, 0xF3));
    zqtest::TestWindow parent({1, 1, 80, 20}, " Parent ");
    UiDumpWindow window(&parent, kZeros, 0);
    int8_t before = zquser::spinnerIndex;
    zqm::machine().keyboard().press(KEY_ESC);
    check([] { EXPECT_TRUE(showsNoFurtherMatches("41 42")); });
    key(KEY_ESC);  // closes the message
    EXPECT_FALSE(window.search("41 42", 0).has_value());
    EXPECT_EQ(window.matchOffset, 0u);
    EXPECT_EQ(window.matchSelector, 0);
    EXPECT_EQ(zquser::spinnerIndex, (before + 1) % 4);
    // From the plug-in as loaded: one step shows the backslash, the next search begins at the
    // bar.
    EXPECT_EQ(before, 0);
    EXPECT_EQ(kSpinnerChars[zquser::spinnerIndex], '|');

    auto found = window.search("41 42", 0);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, 0x1F2u);
    EXPECT_EQ(zquser::spinnerIndex, (before + 2) % 4);
}
