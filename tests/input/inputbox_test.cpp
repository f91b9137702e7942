// The input dialogs run in-process: typing, the editing keys, the limit, Esc and Enter, the
// help, where the dialog opens, and the values the debugger's evaluator makes of the text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "input/inputbox.h"
#include "tests/support/cases.h"
#include "tests/support/evaluator_fixture.h"
#include "tests/support/screen_fixture.h"
#include "tests/support/target_fixture.h"
#include "tests/support/test_window.h"
#include "ui/input.h"

namespace {

using zqtest::attrAt;
using zqtest::cellAt;
using zqtest::charAt;
using zqtest::textAt;
using namespace zquser;

// A printable key as the keyboard gives it: some scan code with the character.
constexpr uint16_t typed(char c) {
    return static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(c));
}

class InputBoxTest : public zqtest::ScreenFixture, protected zqtest::EvaluatorFixture {
  protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        zqtest::TargetFixture::prepare();
        parent = std::make_unique<zqtest::TestWindow>(UiRect(2, 12, 80, 15), "parent");
    }
    void TearDown() override {
        parent.reset();
        ScreenFixture::TearDown();
    }
    void type(const std::string& text) {
        for (char c : text) key(typed(c));
    }
    // The text cursor, 1-based on the screen.
    static std::pair<int, int> cursor() {
        auto& v = zqm::machine().video();
        return {v.cursorColumn() + 1, v.cursorRow() + 1};
    }
    // The dialog opened over a parent at (2, 12)-(80, 15): its field is row 16, columns 6 to
    // maxLength + 5.
    static constexpr int kFieldRow = 16;
    static constexpr int kFieldLeft = 6;
    static std::string field(int length = 60) { return textAt(kFieldLeft, kFieldRow, length); }
    static std::string trimmed(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    // Constructed but never drawn: the screen under it stays as it was.
    std::unique_ptr<zqtest::TestWindow> parent;
};

// What editLine handed back, released as the caller must.
struct Typed {
    explicit Typed(char* p) : text(p) {}
    ~Typed() {
        if (text) delete[] text;
    }
    char* text;
};

TEST_F(InputBoxTest, AppearanceOfTheDialogAndTheScreenAfterwards) {
    check([] {
        // Outer (4, 14)-(69, 19): a double frame, 0x7F, with its title; the field in 0x1F
        // with one blank client column either side of it.
        EXPECT_EQ(cellAt(4, 14), 0x7FC9);
        EXPECT_EQ(cellAt(67, 18), 0x7FBC);
        EXPECT_EQ(attrAt(69, 19), 0x08) << "shadow";
        EXPECT_NE(textAt(4, 14, 64).find("[ Enter a Selector ]"), std::string::npos);
        EXPECT_EQ(attrAt(5, kFieldRow), 0x7F);
        EXPECT_EQ(attrAt(kFieldLeft, kFieldRow), 0x1F);
        EXPECT_EQ(attrAt(65, kFieldRow), 0x1F);
        EXPECT_EQ(attrAt(66, kFieldRow), 0x7F);
        EXPECT_EQ(attrAt(6, 15), 0x7F) << "the rows above and below the field are body";
        EXPECT_EQ(attrAt(6, 17), 0x7F);
        EXPECT_EQ(field(), std::string(60, ' '));
        EXPECT_EQ(cursor(), std::make_pair(kFieldLeft, kFieldRow));
        EXPECT_TRUE(zqm::machine().video().cursorVisible());
    });
    type("8F");
    check([] {
        EXPECT_EQ(trimmed(field()), "8F");
        EXPECT_EQ(cursor(), std::make_pair(kFieldLeft + 2, kFieldRow));
    });
    key(KEY_ENTER);
    auto* box = new UiInputBox(parent.get(), 60, " Enter a Selector ");
    Typed t(box->editLine());
    ASSERT_NE(t.text, nullptr);
    EXPECT_STREQ(t.text, "8F");
    EXPECT_EQ(trimmed(field()), "8F") << "the window stays until it is deleted";
    delete box;
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
    EXPECT_FALSE(zqm::machine().video().cursorVisible());
}

TEST_F(InputBoxTest, SixtiethCharacterIsTakenAndTheSixtyFirstIgnored) {
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty.push_back(static_cast<char>('A' + i % 26));
    type(sixty);
    check([&] {
        EXPECT_EQ(field(), sixty);
        EXPECT_EQ(cursor(), std::make_pair(66, kFieldRow)) << "client column 62";
    });
    key(typed('!'));
    check([&] {
        EXPECT_EQ(field(), sixty);
        EXPECT_EQ(charAt(66, kFieldRow), ' ');
    });
    key(KEY_BACKSPACE);
    key(typed('?'));
    key(KEY_ENTER);
    auto box = std::make_unique<UiInputBox>(parent.get(), 60, "t");
    Typed t(box->editLine());
    ASSERT_NE(t.text, nullptr);
    EXPECT_EQ(std::string(t.text), sixty.substr(0, 59) + "?");
}

TEST_F(InputBoxTest, BackspaceAndDelRemoveTheLastCharacterAndClearTheField) {
    type("abc");
    key(KEY_BACKSPACE);
    check([] {
        EXPECT_EQ(field(4), "ab  ");
        EXPECT_EQ(attrAt(kFieldLeft + 2, kFieldRow), 0x1F);
        EXPECT_EQ(cursor(), std::make_pair(kFieldLeft + 2, kFieldRow));
    });
    key(KEY_DEL);
    check([] { EXPECT_EQ(field(4), "a   "); });
    key(KEY_BACKSPACE);
    check([] {
        EXPECT_EQ(field(40), std::string(40, ' '));
        EXPECT_EQ(cursor(), std::make_pair(kFieldLeft, kFieldRow));
    });
    keys({KEY_BACKSPACE, KEY_DEL});  // on the empty line: nothing
    type("z");
    key(KEY_ENTER);
    auto box = std::make_unique<UiInputBox>(parent.get(), 40, "t");
    Typed t(box->editLine());
    ASSERT_NE(t.text, nullptr);
    EXPECT_STREQ(t.text, "z");
}

TEST_F(InputBoxTest, OnlyTheCharactersFromBlankToTildeAreTyped) {
    keys({
        0x1E01,           // Ctrl-A
        0x2D00,           // Alt-X
        0x0E7F,           // Ctrl-Backspace: 0x7F
        0x0080 | 0x0100,  // a character from 0x80 up
        0x00E1,
        0x1C0A,  // Ctrl-Enter
        0x0F09,  // Tab
        0x4838,  // keypad 8 with Shift: its digit counts
        0x3920,  // blank
        0x297E,  // ~
        KEY_F5,  // no zoom in a dialog
    });
    check([] {
        EXPECT_EQ(textAt(4, 14, 1), "\xC9") << "the dialog did not move or zoom";
        EXPECT_EQ(field(4), "8 ~ ");
    });
    key(KEY_ENTER);
    auto box = std::make_unique<UiInputBox>(parent.get(), 60, "t");
    Typed t(box->editLine());
    ASSERT_NE(t.text, nullptr);
    EXPECT_STREQ(t.text, "8 ~");
}

// Esc, Alt-F3 and a click inside give nothing.
struct LeaveCase {
    const char* name;
    uint16_t key;  // 0: a click inside the dialog
};

class InputBoxLeave : public InputBoxTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(InputBoxLeave, GivesNothing) {
    const LeaveCase& c = GetParam();
    type("12");
    if (c.key != 0) {
        key(c.key);
    } else {
        click(30, 16);
    }
    auto box = std::make_unique<UiInputBox>(parent.get(), 60, "t");
    EXPECT_EQ(box->editLine(), nullptr) << c.name;
    EXPECT_EQ(box->textLength(), 0) << c.name;
    box.reset();
    EXPECT_EQ(zqtest::screenCells(), original()) << c.name << differences(original());
}

INSTANTIATE_TEST_SUITE_P(Ways, InputBoxLeave,
                         ::testing::Values(LeaveCase{"Esc", KEY_ESC},
                                           LeaveCase{"AltF3", KEY_ALT_F3}, LeaveCase{"Click", 0}),
                         zqtest::RowName{});

TEST_F(InputBoxTest, HelpShowsOverTheDialogAndTheLineSurvives) {
    type("ab");
    key(KEY_F1);
    check([] {
        // Centred, 7 rows of 60 columns: outer (10, 9)-(70, 18).
        EXPECT_NE(textAt(10, 9, 58).find("[ Input Help  ]"), std::string::npos);
        EXPECT_EQ(textAt(11, 10, 42), " <Esc>         - return to previous window");
        EXPECT_EQ(textAt(11, 11, 28), " <Ctrl-F5>     - move window");
        EXPECT_EQ(textAt(11, 12, 29), " <Enter>       - return value");
        EXPECT_EQ(textAt(11, 13, 50), std::string(50, ' '));
        EXPECT_EQ(textAt(11, 14, 44), "Use registers (ie: ax or _EBP), variables or");
        EXPECT_EQ(textAt(11, 15, 33), "hex based numbers (12DB or abcd).");
        EXPECT_EQ(textAt(11, 16, 48), "For searching, use (05 EA 23 D5) or ('Zandrel').");
    });
    key(typed('x'));  // closes the help, and is not typed
    check([] {
        EXPECT_EQ(field(4), "ab  ");
        EXPECT_EQ(cellAt(4, 14), 0x7FC9);
        EXPECT_EQ(cursor(), std::make_pair(kFieldLeft + 2, kFieldRow));
        EXPECT_TRUE(zqm::machine().video().cursorVisible());
    });
    type("c");
    key(KEY_ENTER);
    auto box = std::make_unique<UiInputBox>(parent.get(), 60, "t");
    Typed t(box->editLine());
    ASSERT_NE(t.text, nullptr);
    EXPECT_STREQ(t.text, "abc");
}

// Where the dialog opens.
struct PlaceCase {
    UiRect parentRect;
    uint16_t maxLength;
    UiRect outer;
};

class InputBoxPlace : public InputBoxTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(InputBoxPlace, WhereTheDialogOpens) {
    const PlaceCase& c = GetParam();
    zqtest::TestWindow p(c.parentRect, "p");
    key(KEY_ESC);
    auto box = std::make_unique<UiInputBox>(&p, c.maxLength, "t");
    EXPECT_EQ(box->rect(), c.outer);
    EXPECT_EQ(box->client.width(), c.maxLength + 2);
    EXPECT_EQ(box->client.height(), 3);
    EXPECT_EQ(box->flags, wfNoResize | wfNoWrap | wfShowCursor | wfNoZoom);
    EXPECT_EQ(box->editLine(), nullptr);
    box.reset();
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
}

INSTANTIATE_TEST_SUITE_P(
    Parents, InputBoxPlace,
    ::testing::Values(PlaceCase{{2, 12, 80, 15}, 60, {4, 14, 69, 19}},
                      PlaceCase{{1, 1, 80, 25}, 40, {3, 3, 48, 8}},
                      PlaceCase{{2, 15, 40, 25}, 60, {4, 17, 69, 22}},  // top row 15: below
                      PlaceCase{{2, 16, 40, 25}, 60, {4, 11, 69, 16}},  // top row 16: moved up 7
                      PlaceCase{{5, 20, 40, 25}, 50, {7, 15, 62, 20}},
                      // A parent far to the right: the dialog ends at the screen's edge.
                      PlaceCase{{30, 3, 80, 10}, 60, {15, 5, 80, 10}},
                      PlaceCase{{56, 18, 80, 25}, 40, {35, 13, 80, 18}}),
    zqtest::RowName{});

TEST_F(InputBoxTest, TextLengthAndCopyText) {
    type("abc");
    key(KEY_ENTER);
    auto box = std::make_unique<UiInputBox>(parent.get(), 60, "t");
    EXPECT_EQ(box->textLength(), 0);
    // Before editing, the empty text: copyText pads with NUL.
    char dest[8];
    std::memset(dest, 'X', sizeof dest);
    box->copyText(dest, 4);
    EXPECT_EQ(std::string(dest, 5), std::string("\0\0\0\0X", 5));
    // Read through the running dialog's fields: after Enter the text belongs to the caller.
    Typed t(box->editLine());
    ASSERT_NE(t.text, nullptr);
    EXPECT_STREQ(t.text, "abc");
}

struct CopyCase {
    uint16_t count;
    std::string bytes;
};

class InputBoxCopy : public InputBoxTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(InputBoxCopy, CopyTextPadsAShortTextAndTruncatesALongOne) {
    auto box = std::make_unique<UiInputBox>(parent.get(), 60, "t");
    std::strcpy(box->text, "abc");
    EXPECT_EQ(box->textLength(), 3);
    const CopyCase& c = GetParam();
    char dest[6];
    std::memset(dest, 'X', sizeof dest);
    box->copyText(dest, c.count);
    EXPECT_EQ(std::string(dest, 6), c.bytes) << c.count;
    // Never run, so the text is still the dialog's; its destructor leaves it alone.
    delete[] box->text;
    box->text = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Counts, InputBoxCopy,
                         ::testing::Values(CopyCase{5, std::string("abc\0\0X", 6)},
                                           CopyCase{3, "abcXXX"},  // as long: no terminator
                                           CopyCase{2, "abXXXX"}, CopyCase{0, "XXXXXX"}),
                         [](const auto& test) {
                             return "count" + std::to_string(test.param.count);
                         });

// The value dialogs: what the evaluator answers for the typed text, or the default.
struct ValueCase {
    const char* name;
    std::string typed;
    bool esc;  // Esc instead of Enter
    uint16_t selector;
    uint32_t offset;
};

class InputBoxValue : public InputBoxTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(InputBoxValue, ReadValueEvaluatesWhatWasTyped) {
    install([](const std::string& e) -> std::optional<std::string> {
        if (e == "big") return "= 70000 (0x11170)";
        if (e == "   ") return "Error: empty expression";
        if (e == "ax") return "ax = 4660";
        return "Error: unknown name";
    });
    const ValueCase& c = GetParam();
    calls.clear();
    type(c.typed);
    key(c.esc ? KEY_ESC : KEY_ENTER);
    auto selector = std::make_unique<UiSelectorInput>(parent.get(), " Enter a Selector ");
    EXPECT_EQ(selector->value, 0);
    EXPECT_EQ(selector->maxLength, 60);
    EXPECT_EQ(selector->readValue(0x1234), c.selector) << c.typed;
    EXPECT_EQ(selector->value, c.selector);
    selector.reset();
    bool evaluated = !c.esc && !c.typed.empty();
    ASSERT_EQ(calls.size(), evaluated ? 1u : 0u) << c.typed;
    if (evaluated) {
        EXPECT_EQ(calls[0].expression, c.typed);
    }

    type(c.typed);
    key(c.esc ? KEY_ESC : KEY_ENTER);
    auto offset = std::make_unique<UiOffsetInput>(parent.get(), " Enter a new offset ");
    EXPECT_EQ(offset->maxLength, 60);
    EXPECT_EQ(offset->readValue(0x12345678), c.offset) << c.typed;
    EXPECT_EQ(offset->value, c.offset);
    offset.reset();
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
}

INSTANTIATE_TEST_SUITE_P(Texts, InputBoxValue,
                         ::testing::Values(ValueCase{"Big", "big", false, 4464,
                                                     70000},  // the low 16 bits for a selector
                                           ValueCase{"Register", "ax", false, 4660, 4660},
                                           ValueCase{"Rejected", "nonsense", false, 0,
                                                     0},  // a text the evaluator rejects gives 0
                                           ValueCase{"Blanks", "   ", false, 0,
                                                     0},  // blanks are not an empty line
                                           // Enter on the empty line: the default.
                                           ValueCase{"EmptyLine", "", false, 0x1234, 0x12345678},
                                           ValueCase{"Esc", "big", true, 0x1234, 0x12345678}),
                         zqtest::RowName{});

TEST_F(InputBoxTest, WithoutAnEvaluatorATypedValueIsZeroNotTheDefault) {
    type("8F");
    key(KEY_ENTER);
    auto selector = std::make_unique<UiSelectorInput>(parent.get(), "t");
    EXPECT_EQ(selector->readValue(0x77), 0);
}

}  // namespace

namespace {

TEST_F(InputBoxTest, CtrlF5MovesTheDialogButCannotResizeIt) {
    type("ab");
    keys({KEY_CTRL_F5, KEY_SHIFT_RIGHT, KEY_SHIFT_DOWN, KEY_RIGHT, KEY_DOWN, KEY_ENTER});
    check([] {
        // One column right and one row down, the same size, the line as it was.
        EXPECT_EQ(cellAt(5, 15), 0x7FC9);
        EXPECT_EQ(cellAt(68, 19), 0x7FBC);
        EXPECT_EQ(textAt(kFieldLeft + 1, kFieldRow + 1, 4), "ab  ");
        EXPECT_EQ(cursor(), std::make_pair(kFieldLeft + 3, kFieldRow + 1));
    });
    type("c");
    key(KEY_ENTER);
    auto box = std::make_unique<UiInputBox>(parent.get(), 60, "t");
    Typed t(box->editLine());
    EXPECT_EQ(box->rect(), UiRect(5, 15, 70, 20));
    ASSERT_NE(t.text, nullptr);
    EXPECT_STREQ(t.text, "abc");
    box.reset();
    EXPECT_EQ(zqtest::screenCells(), original()) << differences(original());
}

}  // namespace
