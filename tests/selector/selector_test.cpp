// The Selector Window, run in-process over a machine holding a debuggee with a mix of
// descriptors; keys come one per wait, as a person types them.
#include <gtest/gtest.h>

#include <string>

#include "selector/uisel.h"
#include "tests/selector/selector_fixture.h"
#include "ui/input.h"

namespace {

using namespace selectortest;

struct RowCase {
    uint16_t selector;
    const char* text;
    bool owned;  // the 16-bit build names the owner after the text
};

class SelectorRows : public SelectorTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(SelectorRows, RowsOfEveryKindOfDescriptor) {
    zquser::UiSelectorWindow window({1, 1, 80, 25}, " Selector Window ");
    std::string owner = kBuild16 ? "<Unknown>" : "";
    const RowCase& c = GetParam();
    EXPECT_EQ(window.lineText(c.selector), std::string(c.text) + (c.owned ? owner : ""))
        << c.selector;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, SelectorRows,
    ::testing::Values(RowCase{kData, "008F:[00120000](0000FFFF)<F3> ", true},
                      RowCase{kCode, "0097:[00130000](00000FFF)<FB> ", true},
                      // Not readable: the limit reads 0.
                      RowCase{kExecOnly, "009F:[00140000](00000000)<F9> ", true},
                      // Not present: LSL does not look at the present bit.
                      RowCase{kAbsent, "00A7:[00150000](00000FFF)<73> ", true},
                      RowCase{kLdtDesc, "00AF:[00160000](00000000)<E2> ", true},
                      RowCase{kGate, "00B7:[00000000](00000000)<EC> ", true},
                      // Entries the client does not own: the DPMI host refuses their base.
                      RowCase{0x0007, "0007:<Invalid Selector>", false},
                      RowCase{0x00BF, "00BF:<Invalid Selector>", false},
                      RowCase{0x0008, "0008:<Invalid Selector>", false}),
    [](const auto& test) { return selectorName(test.param.selector); });

TEST_F(SelectorTest, OpensOneRowHighOverTheScreenAndEscGivesEverythingBack) {
    check([] {
        // Frame (2, 12)-(78, 14), the one client row from column 3 to 77.
        EXPECT_EQ(zqtest::charAt(2, 12), 0xC9);
        EXPECT_EQ(zqtest::charAt(78, 14), 0xBC);
        EXPECT_EQ(textAt(31, 12, 19), "[ Selector Window ]");
        EXPECT_EQ(trimmed(row(13)), "0007:<Invalid Selector>");
        EXPECT_EQ(attrAt(3, 13), 0x1E) << "the highlighted row";
        EXPECT_EQ(attrAt(77, 13), 0x1E) << "the highlight spans the row";
        EXPECT_EQ(attrAt(2, 12), 0x3F);
        EXPECT_EQ(attrAt(80, 15), 0x08 | 0) << "shadow";
    });
    key(zquser::KEY_ESC);
    auto cursorX = zqm::machine().video().cursorColumn();
    auto cursorY = zqm::machine().video().cursorRow();
    zquser::runSelectorPopup(TargetFixture::kProcess);
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
    EXPECT_EQ(zqm::machine().video().cursorColumn(), cursorX);
    EXPECT_EQ(zqm::machine().video().cursorRow(), cursorY);
    EXPECT_EQ(zquser::console().window(), zquser::kScreenRect);
}

// The key table, in the one-row window and in the zoomed one (22 rows).
TEST_F(SelectorTest, ScrollingKeys) {
    using namespace zquser;
    auto top = [](const char* text) { return [text] { EXPECT_EQ(row(13, 4), text); }; };
    key(KEY_UP);  // row 0 of 7: the list scrolls to 0xFFFF
    check(top("FFFF"));
    key(KEY_DOWN);
    check(top("0007"));
    keys({KEY_PGDN, KEY_PGDN});  // 8 x 1 each
    check(top("0017"));
    key(KEY_PGUP);
    check(top("000F"));
    key(KEY_SHIFT_DOWN);
    check(top("0010"));
    keys({KEY_SHIFT_UP, KEY_SHIFT_UP});
    check(top("000E"));
    key(KEY_CTRL_PGDN);
    check(top("010E"));
    keys({KEY_CTRL_PGUP, KEY_CTRL_PGUP});
    check(top("FF0E"));
    key(KEY_CTRL_HOME);
    check(top("0007"));
    // Zoomed: 22 rows; Down moves the highlight, then scrolls at the last row.
    key(KEY_F5);
    check([] {
        EXPECT_EQ(textAt(2, 2, 4), "0007");
        EXPECT_EQ(textAt(2, 23, 4), "00AF");
        EXPECT_EQ(attrAt(2, 2), 0x1E);
    });
    keys({KEY_DOWN, KEY_DOWN});
    check([] {
        EXPECT_EQ(attrAt(2, 4), 0x1E);
        EXPECT_EQ(attrAt(2, 2), 0x30);
        EXPECT_EQ(textAt(2, 2, 4), "0007");
    });
    key(KEY_PGDN);  // 8 x 22, highlight stays on its row
    check([] {
        EXPECT_EQ(textAt(2, 2, 4), "00B7");
        EXPECT_EQ(attrAt(2, 4), 0x1E);
    });
    key(KEY_CTRL_HOME);
    for (int i = 0; i < 22; ++i) key(KEY_DOWN);
    check([] {
        EXPECT_EQ(textAt(2, 2, 4), "000F") << "the 22nd Down scrolls by one entry";
        EXPECT_EQ(attrAt(2, 23), 0x1E);
    });
    key(KEY_ESC);
    runSelectorPopup(TargetFixture::kProcess);
}

TEST_F(SelectorTest, HighlightClampsAfterUnzoomAndCommandsActOnItsRow) {
    using namespace zquser;
    key(KEY_F5);
    keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN});  // highlight on 0x002F
    key(KEY_F5);                                               // back to one row
    check([] {
        EXPECT_EQ(row(13, 4), "0007");
        EXPECT_EQ(attrAt(3, 13), 0x1E) << "the highlight moved to the last (only) row";
    });
    key(KEY_CTRL_D);
    check([] { EXPECT_EQ(textAt(3, 9, 5), "0007 ") << "the view shows that row's selector"; });
    keys({KEY_ESC, KEY_ESC});
    runSelectorPopup(TargetFixture::kProcess);
}

TEST_F(SelectorTest, RowsLongerThanTheClientAreCutNotWrapped) {
    using namespace zquser;
    // A window 25 columns wide (the narrowest) shows 21 characters of each row.
    auto* window = new UiSelectorWindow({2, 5, 26, 9}, " Selector Window ");
    window->topSelector = kData;
    check([] {
        EXPECT_EQ(textAt(3, 6, 21), "008F:[00120000](0000F");
        EXPECT_EQ(textAt(3, 7, 21), "0097:[00130000](00000");
        // Nothing spilled into the frame or onto the next row's start.
        EXPECT_EQ(zqtest::charAt(24, 6), 0xBA);
        EXPECT_EQ(zqtest::charAt(24, 7), 0xBA);
    });
    key(KEY_ESC);
    window->run();
    delete window;
}

TEST_F(SelectorTest, HelpClosesOnAnyKeyWithoutARepaint) {
    using namespace zquser;
    key(KEY_F1);
    check([] {
        bool shown = false;
        for (int y = 1; y <= 25; ++y)
            shown = shown || textAt(1, y, 80).find("[ Selector Window Help ]") != std::string::npos;
        EXPECT_TRUE(shown);
        zqm::machine().log().startCapture();
    });
    key('x');
    check([] {
        EXPECT_TRUE(TargetFixture::logLines("lar").empty()) << "the list was painted again";
        EXPECT_EQ(row(13, 4), "0007");
        zqm::machine().log().stopCapture();
    });
    key(KEY_ESC);
    runSelectorPopup(TargetFixture::kProcess);
}

}  // namespace
