// The host's part in a run as each device plays it, every device built alone from the siblings
// it is handed, away from the process's machine: the waiting rule and the log lines live in the
// keyboard and the mouse, and a platform call of any device reaches the keyboard it was given
// and the host watching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/cases.h"

namespace {

using zqm::RegisterBlock;

struct Devices {
    Devices() {
        activity.setInputRequest([this] { ++asked; });
        activity.setHook([this](bool look) { looks.push_back(look); });
        log.startCapture();
    }

    bool look() {
        RegisterBlock r;
        r.ax = 0x0100;
        keyboard.interrupt(r);
        return !r.zero();
    }
    RegisterBlock mouseCall(uint16_t function) {
        RegisterBlock r;
        r.ax = function;
        mouse.interrupt(r);
        return r;
    }

    zqm::PlatformLog log;
    zqm::Video video;
    zqm::Activity activity{keyboard};
    zqm::Keyboard keyboard{video, log, activity};
    zqm::Mouse mouse{keyboard, log, activity};
    zqm::GuestMemory memory;
    zqm::DescriptorTable ldt{zqm::kLdtEntries};
    zqm::DescriptorTable gdt{zqm::kGdtEntries};
    zqm::Processor processor{ldt, gdt, memory, log, activity};
    int asked = 0;
    std::vector<bool> looks;
};

TEST(Devices, TheKeyboardAloneWaitsAtASecondEmptyLookAndLogsWhatItFinds) {
    zqm::machine().reset();
    // The process's log captures too, so that a line that went there would show, and a line
    // an earlier test left in it does not count.
    zqm::machine().log().startCapture();
    Devices d;
    EXPECT_FALSE(d.look());
    EXPECT_EQ(d.asked, 0) << "a single look never waits";
    EXPECT_FALSE(d.look());
    EXPECT_EQ(d.asked, 1);
    d.keyboard.press(0x1C0D);
    EXPECT_TRUE(d.look());
    RegisterBlock read;
    read.ax = 0x0000;
    d.keyboard.interrupt(read);
    EXPECT_EQ(read.ax, 0x1C0D);
    EXPECT_EQ(d.log.captured(), (std::vector<std::string>{"int16 AX=0100 -> AX=1C0D ZF=0",
                                                          "int16 AX=0000 -> AX=1C0D ZF=0"}))
        << "looks that find nothing are left out";
    EXPECT_EQ(d.looks, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(zqm::machine().keyboard().buffered(), 0u) << "the process's machine is not touched";
    EXPECT_TRUE(zqm::machine().log().captured().empty());
    zqm::machine().log().stopCapture();
}

TEST(Devices, AScreenWriteBetweenTheKeyboardsLooksIsWorkNotAWait) {
    Devices d;
    d.look();
    d.video.setCell(0, 0, 0x0741);
    d.look();
    EXPECT_EQ(d.asked, 0);
    d.look();
    EXPECT_EQ(d.asked, 1);
}

// A mouse call between two empty looks at the keyboard.
struct MouseRow {
    const char* name;
    uint16_t function;
    bool queued;  // a new state waits for the poll
    bool breaks;
    const char* line;  // empty: not logged
    bool look;         // what the host is told
};

const MouseRow kMouseCalls[] = {
    {"PollWithNothingNew", 0x0003, false, false, "", true},
    {"PollThatFindsAState", 0x0003, true, true, "int33 AX=0003 -> AX=0003 BX=0001 CX=0010 DX=0018",
     true},
    {"HideTheCursor", 0x0002, false, true, "int33 AX=0002 -> AX=0002 BX=0000 CX=0000 DX=0000",
     false},
    {"ShowTheCursor", 0x0001, false, true, "int33 AX=0001 -> AX=0001 BX=0000 CX=0000 DX=0000",
     false},
};

class TheMouseBreaksTheKeyboardsWait : public ::testing::TestWithParam<MouseRow> {};

TEST_P(TheMouseBreaksTheKeyboardsWait, AndLogsAllButIdlePolls) {
    const MouseRow& c = GetParam();
    Devices d;
    if (c.queued) d.mouse.queue(zqm::MouseState{1, 0x10, 0x18});
    d.look();
    d.looks.clear();
    d.mouseCall(c.function);
    EXPECT_EQ(d.looks, (std::vector<bool>{c.look}));
    d.look();
    EXPECT_EQ(d.asked, c.breaks ? 0 : 1);
    std::vector<std::string> lines;
    if (*c.line) lines.push_back(c.line);
    EXPECT_EQ(d.log.captured(), lines);
}

INSTANTIATE_TEST_SUITE_P(Calls, TheMouseBreaksTheKeyboardsWait, ::testing::ValuesIn(kMouseCalls),
                         zqtest::RowName{});

TEST(Devices, AProcessorInstructionIsAPlatformCallOfTheKeyboardItWasGiven) {
    Devices d;
    d.ldt.set(1, zqm::Descriptor::make(0x1000, 0xFFF,
                                       zqm::accessByte(true, 3, true, zqm::segment::kWritable)));
    d.look();
    d.looks.clear();
    EXPECT_TRUE(d.processor.verr(0x000F));
    EXPECT_EQ(d.looks, (std::vector<bool>{false}));
    d.look();
    EXPECT_EQ(d.asked, 0) << "the instruction broke the wait";
    EXPECT_EQ(d.log.captured(), (std::vector<std::string>{"verr 000F -> ZF=1"}));
}

}  // namespace
