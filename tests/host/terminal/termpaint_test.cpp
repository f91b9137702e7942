#include "host/terminal/termpaint.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/cases.h"

namespace zqhost {
namespace {

struct ColourRow {
    uint8_t attribute;
    bool bright;
    TermColours colours;
};

class TermPaintColours : public ::testing::TestWithParam<ColourRow> {};

TEST_P(TermPaintColours, AttributesMapToAnsiColours) {
    const ColourRow& c = GetParam();
    EXPECT_EQ(attributeColours(c.attribute, c.bright), c.colours)
        << std::hex << int(c.attribute) << " bright " << c.bright;
}

const ColourRow kColours[] = {
    {0x07, true, {7, 0}},   // light grey on black
    {0x1F, true, {15, 4}},  // white on blue: PC blue is ANSI 4
    {0x70, true, {0, 7}},   // black on light grey
    {0x4E, true, {11, 1}},  // yellow on red: PC 6 brown is ANSI 3, red 4 is ANSI 1
    {0x0B, true, {14, 0}},  // light cyan
    {0x2D, true, {13, 2}},  // light magenta on green
    {0x6C, true, {9, 3}},   // light red on brown
    {0x8F, true, {15, 8}},  // blink bit: dark grey background
    {0xC1, true, {4, 9}},   // blue on light red
    {0xF0, true, {0, 15}},  // black on white
    {0xC1, false, {4, 1}},  // without bright backgrounds the blink bit is dropped
    {0xF0, false, {0, 7}},
};

INSTANTIATE_TEST_SUITE_P(Rows, TermPaintColours, ::testing::ValuesIn(kColours), zqtest::RowName{});

TEST(TermPaintTest, EveryPcColourHasItsOwnAnsiColourOfTheSameBrightness) {
    std::set<int> seen;
    for (int pc = 0; pc < 16; ++pc) {
        int ansi = ansiColour(pc);
        EXPECT_EQ(ansi & 8, pc & 8) << pc;
        // Green stays; the PC's blue (bit 0) and red (bit 2) trade places.
        EXPECT_EQ(ansi & 2, pc & 2) << pc;
        EXPECT_EQ((ansi >> 2) & 1, pc & 1) << pc;
        EXPECT_EQ(ansi & 1, (pc >> 2) & 1) << pc;
        seen.insert(ansi);
    }
    EXPECT_EQ(seen.size(), 16u);
}

struct CursorRow {
    uint8_t first, last;
    CursorForm form;
};

class TermPaintCursor : public ::testing::TestWithParam<CursorRow> {};

TEST_P(TermPaintCursor, CursorForms) {
    const CursorRow& c = GetParam();
    EXPECT_EQ(cursorForm(c.first, c.last), c.form) << int(c.first) << "-" << int(c.last);
}

const CursorRow kCursors[] = {
    {6, 7, CursorForm::Underline}, {13, 14, CursorForm::Underline}, {0, 7, CursorForm::Block},
    {4, 7, CursorForm::Block},     {0, 15, CursorForm::Block},      {7, 2, CursorForm::Block},
    {0x20, 0, CursorForm::Hidden}, {0x26, 7, CursorForm::Hidden},
};

INSTANTIATE_TEST_SUITE_P(Rows, TermPaintCursor, ::testing::ValuesIn(kCursors), zqtest::RowName{});

ScreenDiff::Cells blankCells() {
    ScreenDiff::Cells cells;
    cells.fill(0x0720);
    return cells;
}

TEST(TermPaintTest, FirstPaintAndInvalidatedPaintSendEveryRow) {
    ScreenDiff diff;
    auto cells = blankCells();
    std::vector<CellRun> all;
    for (int row = 0; row < zqm::kScreenRows; ++row) all.push_back({row, 0, zqm::kScreenColumns});
    EXPECT_EQ(diff.update(cells), all);
    EXPECT_TRUE(diff.update(cells).empty());
    diff.invalidate();
    EXPECT_EQ(diff.update(cells), all);
    EXPECT_TRUE(diff.update(cells).empty());
}

TEST(TermPaintTest, OnlyChangedCellsAreSentAsRuns) {
    ScreenDiff diff;
    auto cells = blankCells();
    diff.update(cells);
    auto at = [&](int column, int row) -> uint16_t& {
        return cells[static_cast<size_t>(row * zqm::kScreenColumns + column)];
    };
    at(0, 0) = 0x0741;             // a character
    at(5, 3) = at(6, 3) = 0x1F20;  // two attributes, side by side
    at(8, 3) = 0x0742;             // one unchanged cell between: a run of its own
    at(79, 24) = 0x7020;           // the last cell
    const std::vector<CellRun> expected = {{0, 0, 1}, {3, 5, 2}, {3, 8, 1}, {24, 79, 1}};
    EXPECT_EQ(diff.update(cells), expected);
    EXPECT_TRUE(diff.update(cells).empty());
    // Changing a cell back is a change too.
    at(0, 0) = 0x0720;
    EXPECT_EQ(diff.update(cells), (std::vector<CellRun>{{0, 0, 1}}));
}

TEST(TermPaintTest, CaptureReadsVideoMemoryRowByRow) {
    zqm::Video video;
    video.setCell(3, 2, 0x1E41);
    video.setCell(79, 24, 0x4F5A);
    auto cells = ScreenDiff::capture(video);
    EXPECT_EQ(cells[2 * zqm::kScreenColumns + 3], 0x1E41);
    EXPECT_EQ(cells[24 * zqm::kScreenColumns + 79], 0x4F5A);
    EXPECT_EQ(cells[0], video.cell(0, 0));
}

// The status line's words for keys the full buffer dropped.
struct NoticeRow {
    const char* name;
    unsigned dropped;
    const char* text;
};

class DroppedKeysNotice : public ::testing::TestWithParam<NoticeRow> {};

TEST_P(DroppedKeysNotice, CountsTheKeysAndSaysWhy) {
    EXPECT_EQ(droppedKeysNotice(GetParam().dropped), GetParam().text);
}

const NoticeRow kNotices[] = {
    {"None", 0, ""},
    {"One", 1, "1 key dropped: more than 4096 typed ahead"},
    {"Three", 3, "3 keys dropped: more than 4096 typed ahead"},
    {"Many", 1000, "1000 keys dropped: more than 4096 typed ahead"},
};

INSTANTIATE_TEST_SUITE_P(Counts, DroppedKeysNotice, ::testing::ValuesIn(kNotices),
                         zqtest::RowName{});

}  // namespace
}  // namespace zqhost
