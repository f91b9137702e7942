// The debugger's views: a text scrolled a screenful at a time with its header held, the menu
// and the question that open them, each view found again where it was left while the stop
// stays, and the screen given back as it was.
#include "host/debugger/views.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/keys.h"
#include "machine/machine.h"
#include "tests/support/cases.h"

namespace {

using zqhost::DebuggerViews;
using zqhost::TextView;
using zqhost::ViewPosition;
namespace key = zqhost::key;

// Row `row` of the screen as text.
std::string screenRow(int row) {
    std::string text;
    for (int column = 0; column < zqm::kScreenColumns; ++column)
        text += static_cast<char>(zqm::machine().video().character(column, row));
    return text;
}

std::vector<uint16_t> screenCells() {
    std::vector<uint16_t> cells;
    for (int row = 0; row < zqm::kScreenRows; ++row)
        for (int column = 0; column < zqm::kScreenColumns; ++column)
            cells.push_back(zqm::machine().video().cell(column, row));
    return cells;
}

// A header and `count` lines "line N" (from 1), each padded to `width` with dots.
std::string numbered(size_t count, size_t width = 0) {
    std::string text = "HEADER\n";
    for (size_t i = 1; i <= count; ++i) {
        std::string line = "line " + std::to_string(i);
        if (line.size() < width) line += std::string(width - line.size(), '.');
        text += line + "\n";
    }
    return text;
}

struct ScrollRow {
    const char* name;
    size_t lines;  // below the header
    size_t width;
    std::vector<uint16_t> keys;
    ViewPosition expected;
};

// 99 lines under a header: 22 rows a screen, the last screenful from line 77 (0-based).
const ScrollRow kScrollRows[] = {
    {"DownMovesALine", 99, 0, {key::Down, key::Down}, {2, 0}},
    {"UpStopsAtTheTop", 99, 0, {key::Down, key::Up, key::Up}, {0, 0}},
    {"PgDnMovesAScreenful", 99, 0, {key::PgDn}, {22, 0}},
    {"PgDnStopsAtTheLastScreenful", 99, 0, {key::PgDn, key::PgDn, key::PgDn, key::PgDn}, {77, 0}},
    {"DownStopsAtTheLastScreenful", 99, 0, {key::End, key::Down}, {77, 0}},
    {"EndThenUp", 99, 0, {key::End, key::Up}, {76, 0}},
    {"PgUpFromTheEnd", 99, 0, {key::End, key::PgUp}, {55, 0}},
    {"PgUpStopsAtTheTop", 99, 0, {key::PgDn, key::Down, key::PgUp, key::PgUp}, {0, 0}},
    {"HomeGoesBackToTheTopLeft", 99, 100, {key::PgDn, key::Right, key::Home}, {0, 0}},
    {"CtrlEndAsEnd", 99, 0, {key::CtrlEnd}, {77, 0}},
    {"AShortTextDoesNotMove", 5, 0, {key::PgDn, key::Down, key::End}, {0, 0}},
    {"RightOnANarrowTextDoesNotMove", 99, 78, {key::Right}, {0, 0}},
    {"RightMovesAStep", 99, 100, {key::Right}, {0, 8}},
    // 100 columns: the last step shows the widest line's end (columns 24 to 101 > 100).
    {"RightStopsWhereTheWidestLineEnds",
     99,
     100,
     {key::Right, key::Right, key::Right, key::Right},
     {0, 24}},
    {"LeftStopsAtTheFirstColumn", 99, 100, {key::Right, key::Left, key::Left}, {0, 0}},
};

class ViewScroll : public ::testing::TestWithParam<ScrollRow> {};

TEST_P(ViewScroll, KeysMoveTheViewWithinTheText) {
    const ScrollRow& row = GetParam();
    TextView view("T", numbered(row.lines, row.width), 1);
    for (uint16_t code : row.keys) EXPECT_TRUE(view.scroll(code));
    EXPECT_EQ(view.position().top, row.expected.top);
    EXPECT_EQ(view.position().left, row.expected.left);
}

INSTANTIATE_TEST_SUITE_P(Rows, ViewScroll, ::testing::ValuesIn(kScrollRows), zqtest::RowName{});

TEST(TextView, OtherKeysAreNotTakenAndAPositionPastTheEndIsHeldWithinIt) {
    TextView view("T", numbered(30), 1);
    EXPECT_FALSE(view.scroll(key::Enter));
    EXPECT_FALSE(view.scroll(key::ofCharacter('j')));
    view.setPosition({500, 500});
    EXPECT_EQ(view.position(), (ViewPosition{8, 0}));
    EXPECT_EQ(view.lines(), 30u);
}

TEST(TextView, TheHeaderStaysAtTheTopAndTheLinesScrollUnderIt) {
    zqm::machine().reset();
    TextView view("The title", numbered(99), 1);
    view.setPosition({22, 0});
    view.draw();
    EXPECT_EQ(screenRow(0).substr(0, 10), " The title");
    EXPECT_NE(screenRow(0).find("lines 23-44 of 99"), std::string::npos) << screenRow(0);
    EXPECT_EQ(screenRow(1).substr(0, 8), " HEADER ");
    EXPECT_EQ(screenRow(2).substr(0, 9), " line 23 ");
    EXPECT_EQ(screenRow(23).substr(0, 9), " line 44 ");
    EXPECT_NE(screenRow(24).find("Esc Close"), std::string::npos);
    // The bars are the debugger's own, the header its label colour.
    EXPECT_EQ(zqm::machine().video().attribute(0, 0), 0x70);
    EXPECT_EQ(zqm::machine().video().attribute(1, 1), 0x0B);
    EXPECT_EQ(zqm::machine().video().attribute(1, 2), 0x07);
}

TEST(TextView, SeveralHeaderLinesStayAtTheTopAndTakeTheirRowsFromTheLines) {
    zqm::machine().reset();
    TextView view("T", "note\n" + numbered(99), 2);
    EXPECT_EQ(view.lines(), 99u);
    EXPECT_EQ(view.bodyRows(), 21u);
    ASSERT_TRUE(view.scroll(key::End));
    view.draw();
    EXPECT_EQ(view.position().top, 99u - 21u);
    EXPECT_EQ(screenRow(1).substr(0, 6), " note ");
    EXPECT_EQ(screenRow(2).substr(0, 8), " HEADER ");
    EXPECT_EQ(screenRow(3).substr(0, 9), " line 79 ");
    EXPECT_EQ(screenRow(23).substr(0, 9), " line 99 ");
    // No more are held than the text has, nor than kMostHeaderLines.
    EXPECT_EQ(TextView("T", "a\nb\n", 3).lines(), 0u);
    EXPECT_EQ(TextView("T", numbered(10), 9).lines(), 11u - TextView::kMostHeaderLines);
}

TEST(TextView, LinesWiderThanTheScreenAreMarkedOnTheSideTheyGoOn) {
    zqm::machine().reset();
    TextView view("T", "A\n" + std::string(78, 'x') + "\n" + std::string(84, 'y') + "\nz\n", 0);
    view.draw();
    EXPECT_EQ(screenRow(1)[79], ' ');
    EXPECT_EQ(screenRow(2)[79], ' ');  // exactly as wide as the room
    EXPECT_EQ(screenRow(3)[79], '>');
    EXPECT_NE(screenRow(24).find("Left Right"), std::string::npos);
    EXPECT_NE(screenRow(0).find("columns 1-78 of 84"), std::string::npos) << screenRow(0);
    ASSERT_TRUE(view.scroll(key::Right));
    view.draw();
    EXPECT_EQ(screenRow(3)[0], '<');
    EXPECT_EQ(screenRow(3).substr(1, 5), "yyyyy");
    EXPECT_EQ(screenRow(3)[79], ' ');  // 84 - 8 columns fit
    // A line that ends left of the view shows nothing but its mark.
    EXPECT_EQ(screenRow(1), "<" + std::string(79, ' '));
}

TEST(TextView, AnEmptyTextSaysSoAndNonAsciiBytesShowAsDots) {
    zqm::machine().reset();
    TextView empty("T", "HEADER\n", 1);
    empty.draw();
    EXPECT_EQ(screenRow(2).substr(0, 18), " (nothing to show)");
    EXPECT_NE(screenRow(0).find("no lines"), std::string::npos);
    TextView odd("T", "a\x01\x1b[2Jb\xc3\xa9\n", 0);
    odd.draw();
    EXPECT_EQ(screenRow(1).substr(0, 10), " a..[2Jb..");
}

// Views over a screen of known cells: GDT and LDT without a question, PAGES with one; each
// counts how often its text was made and with which argument.
class Views : public ::testing::Test {
  protected:
    void SetUp() override {
        zqm::machine().reset();
        auto& video = zqm::machine().video();
        for (int row = 0; row < zqm::kScreenRows; ++row)
            for (int column = 0; column < zqm::kScreenColumns; ++column)
                video.setCell(column, row,
                              static_cast<uint16_t>(0x1E00 | ('a' + (row + column) % 26)));
        video.setCursorPosition(0, 23);
        before_ = screenCells();
        views_.add(view('g', "GDT", "", 99));
        views_.add(view('L', "LDT", "", 40));
        views_.add(view('p', "PAGES", "Pages (ADDR LEN): ", 60));
    }
    DebuggerViews::View view(char letter, const std::string& name, const std::string& question,
                             size_t lines) {
        DebuggerViews::View v;
        v.letter = letter;
        v.name = name;
        v.summary = "the " + name;
        v.title = name + " title";
        v.question = question;
        v.text = [this, name, lines](const std::string& argument) {
            made_.push_back(name + "(" + argument + ")");
            if (argument == "bad") throw std::runtime_error("'bad': not an address");
            return numbered(lines);
        };
        return v;
    }
    void keys(const std::vector<uint16_t>& codes) {
        for (uint16_t code : codes) views_.key(code);
    }
    void type(const std::string& text) {
        for (char c : text) views_.key(key::ofCharacter(c));
    }
    std::string title() const { return screenRow(0); }

    DebuggerViews views_;
    std::vector<std::string> made_;
    std::vector<uint16_t> before_;
};

TEST_F(Views, TheMenuListsEveryViewOverTheScreenAndEscGivesItBack) {
    views_.openMenu();
    ASSERT_TRUE(views_.isOpen());
    std::string rows;
    for (int row = 0; row < zqm::kScreenRows; ++row) rows += screenRow(row) + "\n";
    EXPECT_NE(rows.find("[ Views ]"), std::string::npos) << rows;
    EXPECT_NE(rows.find("G  GDT"), std::string::npos) << rows;
    EXPECT_NE(rows.find("L  LDT"), std::string::npos) << rows;
    EXPECT_NE(rows.find("P  PAGES..."), std::string::npos) << rows;
    views_.key(key::Esc);
    EXPECT_FALSE(views_.isOpen());
    EXPECT_EQ(screenCells(), before_);
    EXPECT_TRUE(made_.empty());
}

TEST_F(Views, ALetterOfEitherCaseOrTheArrowsAndEnterOpenAView) {
    views_.openMenu();
    type("l");
    ASSERT_NE(views_.shown(), nullptr);
    EXPECT_EQ(title().substr(0, 10), " LDT title");
    views_.key(key::Esc);
    views_.openMenu();
    // The menu opens on the last view picked, LDT: down twice round to GDT, then up thrice.
    keys({key::Down, key::Down, key::Up, key::Up, key::Up, key::Enter});
    EXPECT_EQ(title().substr(0, 10), " GDT title");
    // Up from the first entry goes round to the last.
    views_.key(key::f(3));
    keys({key::Home, key::Up, key::Enter});
    EXPECT_TRUE(views_.isOpen());
    EXPECT_NE(screenRow(23).find("Pages (ADDR LEN): _"), std::string::npos) << screenRow(23);
    EXPECT_EQ((std::vector<std::string>{"LDT()", "GDT()"}), made_);
}

TEST_F(Views, EachViewOpensAgainWhereItWasLeftUntilTheNextStop) {
    views_.openMenu();
    type("G");
    keys({key::PgDn, key::Down});
    EXPECT_EQ(screenRow(2).substr(0, 9), " line 24 ");
    views_.key(key::Esc);
    EXPECT_EQ(screenCells(), before_);
    // Another view has its own place, from its top.
    views_.openMenu();
    type("L");
    EXPECT_EQ(screenRow(2).substr(0, 8), " line 1 ");
    views_.key(key::End);
    // F3 over a view, back to the first: where it was left.
    views_.key(key::f(3));
    type("g");
    EXPECT_EQ(views_.shown()->position(), (ViewPosition{23, 0}));
    EXPECT_EQ(screenRow(2).substr(0, 9), " line 24 ");
    views_.key(key::Esc);
    EXPECT_EQ(screenCells(), before_);

    views_.newStop();
    views_.openMenu();
    type("g");
    EXPECT_EQ(views_.shown()->position(), (ViewPosition{}));
    views_.openMenu();  // F3 over the view
    type("l");
    EXPECT_EQ(views_.shown()->position(), (ViewPosition{}));
    EXPECT_EQ(made_.size(), 5u);
}

TEST_F(Views, ANewStopClosesWhatIsOpenAndGivesTheScreenBack) {
    views_.openMenu();
    type("G");
    views_.key(key::PgDn);
    views_.openMenu();
    views_.newStop();
    EXPECT_FALSE(views_.isOpen());
    EXPECT_EQ(screenCells(), before_);
    views_.openMenu();
    type("p");
    type("10 20");
    views_.newStop();
    EXPECT_FALSE(views_.isOpen());
    EXPECT_EQ(screenCells(), before_);
}

TEST_F(Views, TheQuestionsAnswerIsTheTextsArgumentAndIsAskedAgainWithIt) {
    views_.openMenu();
    type("p");
    type(" 1000 2000x");
    views_.key(key::Backspace);
    views_.key(key::Enter);
    ASSERT_NE(views_.shown(), nullptr);
    EXPECT_EQ(made_.back(), "PAGES(1000 2000)");
    EXPECT_EQ(title().substr(0, 23), " PAGES title (1000 2000");
    views_.key(key::PgDn);
    views_.key(key::Esc);
    // Asked again: the last answer is there to be taken as it is, and the place with it.
    views_.openMenu();
    type("p");
    EXPECT_NE(screenRow(23).find("Pages (ADDR LEN): 1000 2000_"), std::string::npos)
        << screenRow(23);
    views_.key(key::Enter);
    EXPECT_EQ(views_.shown()->position().top, 22u);
    views_.key(key::Esc);
    // Another answer is another text, from its top.
    views_.openMenu();
    type("p");
    for (int i = 0; i < 4; ++i) views_.key(key::Backspace);
    type("3000");
    views_.key(key::Enter);
    EXPECT_EQ(made_.back(), "PAGES(1000 3000)");
    EXPECT_EQ(views_.shown()->position().top, 0u);
}

TEST_F(Views, EscInTheQuestionAndAnErrorGiveTheScreenBackTheErrorOnTheMessageLine) {
    views_.openMenu();
    type("p");
    type("10");
    views_.key(key::Esc);
    EXPECT_FALSE(views_.isOpen());
    EXPECT_EQ(screenCells(), before_);
    EXPECT_TRUE(made_.empty());

    views_.openMenu();
    type("p");
    views_.key(key::Backspace);
    views_.key(key::Backspace);
    type("bad");
    views_.key(key::Enter);
    EXPECT_FALSE(views_.isOpen());
    EXPECT_EQ(screenRow(23).substr(0, 24), " 'bad': not an address  ");
    std::vector<uint16_t> now = screenCells();
    for (size_t i = 0; i < now.size(); ++i) {
        if (i / zqm::kScreenColumns != 23) {
            ASSERT_EQ(now[i], before_[i]) << "cell " << i;
        }
    }
}

TEST_F(Views, TheHelpListsTheKeysGivenAndEveryView) {
    views_.setHelp("The debugger's keys\n  F3  the views\n");
    views_.openHelp();
    ASSERT_NE(views_.shown(), nullptr);
    std::string rows;
    for (int row = 1; row < 24; ++row) rows += screenRow(row) + "\n";
    EXPECT_NE(rows.find(" The debugger's keys "), std::string::npos) << rows;
    EXPECT_NE(rows.find("G  GDT          the GDT"), std::string::npos) << rows;
    EXPECT_NE(rows.find("P  PAGES...     the PAGES"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Esc"), std::string::npos) << rows;
    // No line of the help is wider than the screen.
    EXPECT_LE(views_.shown()->width(), TextView::kColumns);
    views_.key(key::Esc);
    EXPECT_EQ(screenCells(), before_);
}

TEST(ViewsWithoutAny, F3SaysSoAndOpensNothing) {
    zqm::machine().reset();
    DebuggerViews views;
    views.openMenu();
    EXPECT_FALSE(views.isOpen());
    EXPECT_EQ(screenRow(23).substr(0, 18), " No views to show ");
}

}  // namespace
