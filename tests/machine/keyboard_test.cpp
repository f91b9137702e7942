// INT 16h functions 00h and 01h and the waiting rule: the host is asked for input only at a
// second empty look with nothing but mouse polls in between.
#include <gtest/gtest.h>

#include <functional>

#include "machine/machine.h"
#include "tests/support/cases.h"

namespace {

using zqm::RegisterBlock;

// Function 01h: the key waiting, or nullopt.
std::optional<uint16_t> look() {
    RegisterBlock r;
    r.ax = 0x0100;
    zqm::machine().interrupt(zqm::vector::kBiosKeyboard, r);
    if (r.zero()) return std::nullopt;
    return r.ax;
}
uint16_t read() {
    RegisterBlock r;
    r.ax = 0x0000;
    zqm::machine().interrupt(zqm::vector::kBiosKeyboard, r);
    return r.ax;
}
void mousePoll() {
    RegisterBlock r;
    r.ax = 0x0003;
    zqm::machine().interrupt(zqm::vector::kMouse, r);
}
void hideMouse() {
    RegisterBlock r;
    r.ax = 0x0002;
    zqm::machine().interrupt(zqm::vector::kMouse, r);
}

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        zqm::machine().reset();
        zqm::machine().setInputRequest([this] {
            ++asked;
            if (onAsk) onAsk();
        });
    }
    void TearDown() override { zqm::machine().reset(); }

    zqm::Keyboard& keyboard = zqm::machine().keyboard();
    int asked = 0;
    std::function<void()> onAsk;
};

TEST_F(Keyboard, LookLeavesTheKeyAndReadTakesIt) {
    keyboard.press(0x011B);
    keyboard.press(0x1C0D);
    EXPECT_EQ(look(), 0x011B);
    EXPECT_EQ(look(), 0x011B);
    EXPECT_EQ(read(), 0x011B);
    EXPECT_EQ(read(), 0x1C0D);
    EXPECT_EQ(look(), std::nullopt);
    EXPECT_EQ(asked, 0);
}

TEST_F(Keyboard, ASecondEmptyLookIsAWait) {
    EXPECT_EQ(look(), std::nullopt);
    EXPECT_EQ(asked, 0) << "a single look never waits";
    onAsk = [this] { keyboard.press(0x3B00); };
    EXPECT_EQ(look(), 0x3B00);
    EXPECT_EQ(asked, 1);
}

TEST_F(Keyboard, MousePollsInBetweenKeepTheWait) {
    look();
    mousePoll();
    mousePoll();
    look();
    EXPECT_EQ(asked, 1);
    // Still waiting: every further empty look asks again.
    mousePoll();
    look();
    EXPECT_EQ(asked, 2);
}

// A platform call other than a look at the keyboard or a mouse poll.
struct CallRow {
    const char* name;
    void (*call)();
};

const CallRow kOtherCalls[] = {
    {"MouseHide", [] { hideMouse(); }},
    {"AnotherInterrupt",
     [] {
         RegisterBlock r;
         r.ax = 0x0006;
         zqm::machine().interrupt(zqm::vector::kDpmi, r);
     }},
    {"ADescriptorInstruction", [] { zqm::verr(0x0007); }},
    {"AProcessMemoryRead",
     [] {
         uint8_t byte = 0;
         zqm::ReadProcessMemory(0x5C, 0x1000, &byte, 1, nullptr);
     }},
    {"AKernelImport", [] { zqm::GetFreeSpace(0x1000); }},
    {"AKeyRead",
     [] {
         zqm::machine().keyboard().press('x');
         read();
     }},
};

class AnyOtherCall : public Keyboard, public ::testing::WithParamInterface<CallRow> {};

TEST_P(AnyOtherCall, BreaksTheWait) {
    look();
    GetParam().call();
    look();
    EXPECT_EQ(asked, 0);
    look();
    EXPECT_EQ(asked, 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, AnyOtherCall, ::testing::ValuesIn(kOtherCalls), zqtest::RowName{});

TEST_F(Keyboard, AnUnservedInterruptSetsCarry) {
    RegisterBlock r;
    r.ax = 0x1234;
    zqm::machine().interrupt(0x21, r);
    EXPECT_TRUE(r.carry());
}

TEST_F(Keyboard, PendingKeysEnterOnePerLookASingleLookIncluded) {
    keyboard.pressPending('a');
    keyboard.pressPending('b');
    EXPECT_EQ(keyboard.buffered(), 0u);
    EXPECT_EQ(look(), 'a');  // the first look takes the first
    EXPECT_EQ(keyboard.pendingKeys(), 1u);
    EXPECT_EQ(read(), 'a');  // a read is a look too: 'b' enters
    EXPECT_EQ(keyboard.buffered(), 1u);
    EXPECT_EQ(look(), 'b');
    EXPECT_EQ(read(), 'b');
    EXPECT_EQ(asked, 0);
}

TEST_F(Keyboard, AWaitThatGivesNothingAsksAgainAtTheNextEmptyLook) {
    look();
    look();
    look();
    EXPECT_EQ(asked, 2);
    // The host queued a key for later: the next look takes it without asking.
    onAsk = [this] { keyboard.pressPending('p'); };
    EXPECT_EQ(look(), std::nullopt);
    EXPECT_EQ(asked, 3);
    onAsk = nullptr;
    EXPECT_EQ(look(), 'p');
    EXPECT_EQ(asked, 3);
}

TEST_F(Keyboard, ReadBlocksByAskingTheHost) {
    int rounds = 0;
    onAsk = [&] {
        if (++rounds == 3) keyboard.press(0x4800);
    };
    EXPECT_EQ(read(), 0x4800);
    EXPECT_EQ(asked, 3);
}

TEST_F(Keyboard, WithNobodyToAskReadAnswersZero) {
    zqm::machine().setInputRequest(nullptr);
    EXPECT_EQ(read(), 0);
    look();
    EXPECT_EQ(look(), std::nullopt);
}

TEST_F(Keyboard, AFullBufferDropsTheKeyWithABeep) {
    for (uint16_t k = 1; k <= 15; ++k) EXPECT_TRUE(keyboard.press(k));
    EXPECT_EQ(zqm::machine().video().beeps(), 0u);
    EXPECT_EQ(keyboard.dropped(), 0u);
    EXPECT_FALSE(keyboard.press(16));
    EXPECT_EQ(zqm::machine().video().beeps(), 1u);
    EXPECT_EQ(keyboard.dropped(), 1u);
    // A pending key admitted to the full buffer goes the same way.
    keyboard.pressPending(17);
    EXPECT_EQ(look(), 1);
    EXPECT_EQ(zqm::machine().video().beeps(), 2u);
    EXPECT_EQ(keyboard.dropped(), 2u);
    for (uint16_t k = 1; k <= 15; ++k) EXPECT_EQ(read(), k);
    // Room again: the next key is kept.
    EXPECT_TRUE(keyboard.press(18));
    EXPECT_EQ(read(), 18);
    EXPECT_EQ(keyboard.dropped(), 2u);
    keyboard.clear();
    EXPECT_EQ(keyboard.dropped(), 0u);
}

// A paste at a terminal: what the buffer has no room for is held and follows in order as the
// program reads, the program never seeing more than 15 keys in the buffer.
TEST_F(Keyboard, TypedKeysThatFindTheBufferFullAreHeldAndFollowInOrder) {
    for (uint16_t k = 1; k <= 31; ++k) EXPECT_TRUE(keyboard.type(k));
    EXPECT_EQ(keyboard.buffered(), 15u);
    EXPECT_EQ(keyboard.held(), 16u);
    EXPECT_EQ(zqm::machine().video().beeps(), 0u);
    for (uint16_t k = 1; k <= 20; ++k) {
        EXPECT_EQ(look(), k);
        EXPECT_EQ(read(), k);
        EXPECT_LE(keyboard.buffered(), 15u);
    }
    // A key typed now goes behind those still held, though the buffer has room.
    EXPECT_TRUE(keyboard.type(99));
    for (uint16_t k = 21; k <= 31; ++k) EXPECT_EQ(read(), k);
    EXPECT_EQ(read(), 99);
    EXPECT_EQ(look(), std::nullopt);
    EXPECT_EQ(keyboard.dropped(), 0u);
    EXPECT_EQ(asked, 0);
}

// A window that drains typed-ahead keys before it reads (looks and reads until a look finds
// none) drains the held keys with the buffer's: they were typed ahead too.
TEST_F(Keyboard, ADrainTakesTheHeldKeysWithTheBuffersOwn) {
    for (uint16_t k = 1; k <= 40; ++k) keyboard.type(k);
    int drained = 0;
    while (look()) {
        read();
        ++drained;
    }
    EXPECT_EQ(drained, 40);
    EXPECT_EQ(keyboard.held(), 0u);
    EXPECT_EQ(asked, 0) << "a drain is a single look each time, never a wait";
}

// A script's keys keep the buffer's own rule beside typed ones: a full buffer drops them.
TEST_F(Keyboard, PressedKeysStillDropWhereTypedOnesAreHeld) {
    for (uint16_t k = 1; k <= 15; ++k) keyboard.type(k);
    EXPECT_FALSE(keyboard.press(16));
    EXPECT_EQ(keyboard.dropped(), 1u);
    EXPECT_TRUE(keyboard.type(17));
    EXPECT_EQ(keyboard.held(), 1u);
    EXPECT_EQ(zqm::machine().video().beeps(), 1u);
}

TEST_F(Keyboard, TheHoldHasABoundPastWhichKeysAreDroppedWithABeep) {
    const size_t room = zqm::Keyboard::kCapacity + zqm::Keyboard::kHoldMost;
    for (size_t i = 0; i < room; ++i) ASSERT_TRUE(keyboard.type(static_cast<uint16_t>(i)));
    EXPECT_EQ(zqm::machine().video().beeps(), 0u);
    EXPECT_FALSE(keyboard.type(0x4242));
    EXPECT_EQ(keyboard.dropped(), 1u);
    EXPECT_EQ(zqm::machine().video().beeps(), 1u);
    // Taken (the debugger reading what the program left) in order, the held ones included.
    uint16_t k = 0;
    for (size_t i = 0; i < room; ++i) {
        ASSERT_TRUE(keyboard.take(k));
        ASSERT_EQ(k, static_cast<uint16_t>(i));
    }
    EXPECT_FALSE(keyboard.take(k));
    keyboard.type(1);
    for (size_t i = 0; i < 20; ++i) keyboard.type(2);
    keyboard.clear();
    EXPECT_EQ(keyboard.buffered(), 0u);
    EXPECT_EQ(keyboard.held(), 0u);
}

TEST_F(Keyboard, TakeEmptiesTheBufferThenThePendingKeys) {
    keyboard.press('1');
    keyboard.pressPending('2');
    uint16_t k = 0;
    ASSERT_TRUE(keyboard.take(k));
    EXPECT_EQ(k, '1');
    ASSERT_TRUE(keyboard.take(k));
    EXPECT_EQ(k, '2');
    EXPECT_FALSE(keyboard.take(k));
}

}  // namespace
