// Ctrl-S in the Selector Window: the typed selector, as the debugger's evaluator reads it,
// becomes the first row and the highlight goes to it; Esc or an empty line keeps the list
// where it was.
#include <gtest/gtest.h>

#include <string>

#include "selector/uisel.h"
#include "tests/support/cases.h"
#include "tests/support/evaluator_fixture.h"
#include "tests/support/screen_fixture.h"
#include "tests/support/target_fixture.h"
#include "ui/input.h"

namespace {

using zqm::Descriptor;
using zqtest::attrAt;
using zqtest::TargetFixture;
using zqtest::textAt;
using namespace zquser;

class SelectorInputTest : public zqtest::ScreenFixture, protected zqtest::EvaluatorFixture {
  protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        TargetFixture::prepare();
        TargetFixture::place(0x008F, Descriptor::make(0x00120000, 0xFFFF, 0xF3));
        install(hexAnswer);
    }
    void TearDown() override { ScreenFixture::TearDown(); }
    void type(const std::string& text) { typeChars(text); }
    // In the zoomed window: client rows 2 to 23 from column 2.
    static std::string firstRow() { return textAt(2, 2, 5); }
};

TEST_F(SelectorInputTest, TheTypedSelectorBecomesTheFirstRowWithTheHighlightOnIt) {
    key(KEY_F5);
    // Moves the highlight to the third row, screen row 4, so that its jump to the first row can be
    // seen afterwards.
    keys({KEY_DOWN, KEY_DOWN});
    key(KEY_CTRL_S);
    check([] {
        // Over the zoomed window (1, 1)-(80, 25): the dialog at (3, 3)-(68, 8).
        EXPECT_EQ(zqtest::cellAt(3, 3), 0x7FC9);
        EXPECT_NE(textAt(3, 3, 64).find("[ Enter a Selector ]"), std::string::npos);
        EXPECT_EQ(attrAt(5, 5), 0x1F) << "the field";
    });
    type("8f");
    key(KEY_ENTER);
    check([this] {
        ASSERT_EQ(calls.size(), 1u);
        // The evaluator gets the text as typed, in lower case and without a prefix.
        EXPECT_EQ(calls[0].expression, "8f");
        EXPECT_EQ(textAt(2, 2, 29), "008F:[00120000](0000FFFF)<F3>");
        // The list goes on from the typed selector in steps of 8: 0x8F + 8 = 0x97.
        EXPECT_EQ(textAt(2, 3, 5), "0097:");
        EXPECT_EQ(attrAt(2, 2), 0x1E) << "the highlight is on the first row";
        EXPECT_EQ(attrAt(2, 4), 0x30);
        EXPECT_EQ(attrAt(5, 5), 0x30) << "the dialog is gone";
    });
    key(KEY_CTRL_D);  // a command acts on the new first row
    check([] { EXPECT_EQ(textAt(3, 9, 5), "008F "); });
    // One Esc for the view opened by Ctrl-D, one for the Selector Window.
    keys({KEY_ESC, KEY_ESC});
    runSelectorPopup(TargetFixture::kProcess);
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
}

// What is typed into the dialog, the key that ends it, and the selector then expected in the first
// row.
struct LeaveCase {
    const char* name;
    const char* typed;
    uint16_t leave;
    const char* top;
};

class SelectorInputLeave : public SelectorInputTest,
                           public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(SelectorInputLeave, WhatTheKeysAndTheEvaluatorLeaveOfTheList) {
    const LeaveCase& c = GetParam();
    calls.clear();
    key(KEY_F5);
    // The list opens at 0x0007; scrolling it to 0x0008 first lets a kept list be told from one
    // that was reset.
    keys({KEY_SHIFT_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN});  // top 0x0008, highlight row 3
    check([] { EXPECT_EQ(attrAt(2, 5), 0x1E); });
    key(KEY_CTRL_S);
    type(c.typed);
    key(c.leave);
    // The highlight leaves row 5 for the first row in each of these cases, Esc included; only the
    // top selector differs.
    check([&c] {
        EXPECT_EQ(textAt(2, 2, 5), c.top);
        EXPECT_EQ(attrAt(2, 2), 0x1E) << "the highlight goes to the first row";
        EXPECT_EQ(attrAt(2, 5), 0x30);
    });
    key(KEY_ESC);
    runSelectorPopup(TargetFixture::kProcess);
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
}

// Hexadecimal 11170 does not fit in 16 bits and loses its leading 1, giving 1170. An evaluator
// error is not treated like an empty line: the list goes to 0000.
INSTANTIATE_TEST_SUITE_P(
    Ways, SelectorInputLeave,
    ::testing::Values(LeaveCase{"EscKeepsTheList", "8F", KEY_ESC, "0008:"},
                      LeaveCase{"AnEmptyLineKeepsTheList", "", KEY_ENTER, "0008:"},
                      LeaveCase{"AnUnreadableTextGives0", "zz", KEY_ENTER, "0000:"},
                      LeaveCase{"TheLow16BitsOfALargeValue", "11170", KEY_ENTER, "1170:"},
                      LeaveCase{"AltF3IsEsc", "8F", KEY_ALT_F3, "0008:"}),
    zqtest::RowName{});

}  // namespace
