// Video memory, cursor and speaker.
#include <gtest/gtest.h>

#include "machine/machine.h"

namespace {

TEST(Video, CellsOffTheScreenReadZeroAndAreNotWritten) {
    zqm::Video video;
    EXPECT_EQ(video.cell(0, 0), 0x0720);
    video.setCell(79, 24, 0x1F41);
    EXPECT_EQ(video.character(79, 24), 0x41);
    EXPECT_EQ(video.attribute(79, 24), 0x1F);
    for (auto [x, y] : {std::pair{80, 0}, {0, 25}, {-1, 0}, {0, -1}}) {
        video.setCell(x, y, 0x4E42);
        EXPECT_EQ(video.cell(x, y), 0);
    }
    EXPECT_EQ(video.cell(0, 1), 0x0720) << "a write past the end of a row does not wrap";
}

TEST(Video, CursorAndBeeps) {
    zqm::Video video;
    EXPECT_TRUE(video.cursorVisible());
    video.setCursorShape(0x20, 0);
    EXPECT_FALSE(video.cursorVisible());
    video.setCursorPosition(5, 7);
    EXPECT_EQ(video.cursorColumn(), 5);
    EXPECT_EQ(video.cursorRow(), 7);
    video.beep();
    video.beep();
    EXPECT_EQ(video.beeps(), 2u);
    video.clear();
    EXPECT_EQ(video.beeps(), 0u);
    EXPECT_TRUE(video.cursorVisible());
}

// A program that writes to the screen between two empty looks at the keyboard is at work (a
// search turning its indicator), not waiting: the host is asked for input only when two
// looks follow each other with nothing but mouse polls between them.
TEST(Video, AScreenWriteBetweenTwoLooksIsNoWaitForInput) {
    auto& m = zqm::machine();
    m.reset();
    int asked = 0;
    m.setInputRequest([&asked] { ++asked; });
    auto look = [&m] {
        zqm::RegisterBlock r;
        r.ax = 0x0100;
        m.interrupt(zqm::vector::kBiosKeyboard, r);
    };
    look();
    m.video().setCell(1, 0, 0x1F7C);
    look();
    m.video().setCell(1, 0, 0x1F2F);
    look();
    EXPECT_EQ(asked, 0);
    look();
    EXPECT_EQ(asked, 1) << "two looks in a row are a wait";
    m.setInputRequest(nullptr);
}

}  // namespace
