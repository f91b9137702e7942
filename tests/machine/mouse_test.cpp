// INT 33h functions 0001h, 0002h and 0003h.
#include <gtest/gtest.h>

#include "machine/machine.h"

namespace {

using zqm::MouseState;
using zqm::RegisterBlock;

// The input handler counts its calls in `asked` and queues a button release at 80, 40 on the
// second call alone, so a test can tell both whether a poll asked the host and what it got back.
class Mouse : public ::testing::Test {
  protected:
    void SetUp() override {
        zqm::machine().reset();
        zqm::machine().setInputRequest([this] {
            ++asked;
            if (asked == 2) mouse.queue({0, 80, 40});
        });
    }
    void TearDown() override { zqm::machine().reset(); }

    static RegisterBlock call(uint16_t function) {
        RegisterBlock r;
        r.ax = function;
        // A register the interrupt leaves alone comes back as 0xAAAA, so it cannot pass for a
        // returned zero.
        r.bx = r.cx = r.dx = 0xAAAA;
        zqm::machine().interrupt(zqm::vector::kMouse, r);
        return r;
    }

    // Bound before SetUp runs, so the reference relies on reset() keeping the same Mouse object.
    zqm::Mouse& mouse = zqm::machine().mouse();
    int asked = 0;
};

TEST_F(Mouse, HideDecrementsAndShowNeverGoesAboveVisible) {
    EXPECT_TRUE(mouse.cursorVisible());
    call(0x0002);
    call(0x0002);
    EXPECT_EQ(mouse.cursorCounter(), -2);
    call(0x0001);
    EXPECT_FALSE(mouse.cursorVisible());
    call(0x0001);
    EXPECT_TRUE(mouse.cursorVisible());
    // The counter is back at 0 here and these two shows leave it there; if they added up to 2, the
    // single hide below would not hide the cursor.
    call(0x0001);
    call(0x0001);
    EXPECT_EQ(mouse.cursorCounter(), 0);
    call(0x0002);
    EXPECT_FALSE(mouse.cursorVisible()) << "one hide hides after surplus shows";
}

TEST_F(Mouse, EachPollSeesTheNextQueuedState) {
    mouse.queue({1, 16, 24});
    mouse.queue({0, 32, 48});
    RegisterBlock r = call(0x0003);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 16);
    EXPECT_EQ(r.dx, 24);
    r = call(0x0003);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 32);
    EXPECT_EQ(r.dx, 48);
    r = call(0x0003);  // nothing new: the same state again, without asking
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 32);
    EXPECT_EQ(asked, 0);
}

TEST_F(Mouse, AHeldButtonAsksTheHostUntilItIsReleased) {
    mouse.queue({1, 8, 8});
    EXPECT_EQ(call(0x0003).bx, 1);
    EXPECT_EQ(asked, 0);
    // The queue is empty while the last state still has a button down, which is what makes a poll
    // ask; the poll returns what the handler queues during that same call.
    EXPECT_EQ(call(0x0003).bx, 1);   // asked once, nothing given
    RegisterBlock r = call(0x0003);  // asked again: the release
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 80);
    EXPECT_EQ(r.dx, 40);
}

TEST_F(Mouse, WithoutADriverNoButtonIsDown) {
    mouse.setInstalled(false);
    mouse.queue({1, 8, 8});
    RegisterBlock r = call(0x0003);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);
    call(0x0002);
    // The hide is not counted, yet the cursor is reported invisible, so visibility depends on the
    // driver as well as on the counter.
    EXPECT_EQ(mouse.cursorCounter(), 0);
    EXPECT_FALSE(mouse.cursorVisible());
    EXPECT_EQ(asked, 0);
}

TEST_F(Mouse, CellsMapToDriverUnits) {
    EXPECT_EQ(zqm::mouseAtCell(1, 1, 0), (MouseState{0, 0, 0}));
    // Cells count from 1 and are 8 units wide and high: (80 - 1) * 8 = 632 and (25 - 1) * 8 = 192.
    EXPECT_EQ(zqm::mouseAtCell(80, 25, 1), (MouseState{1, 632, 192}));
}

TEST_F(Mouse, AFreshPollBreaksAKeyboardWaitAnEmptyOneDoesNot) {
    RegisterBlock look;
    auto lookAtKeyboard = [&] {
        look = {};
        look.ax = 0x0100;
        zqm::machine().interrupt(zqm::vector::kBiosKeyboard, look);
    };
    lookAtKeyboard();
    call(0x0003);
    lookAtKeyboard();
    EXPECT_EQ(asked, 1);
    // Forgets the looks made so far, so the next look counts as a first one.
    zqm::machine().keyboard().breakWait();
    asked = 10;  // no more releases from the host
    lookAtKeyboard();
    mouse.queue({0, 8, 8});
    call(0x0003);
    lookAtKeyboard();
    EXPECT_EQ(asked, 10);
}

}  // namespace
