// The owner lookup through the extender's kernel, checked against the kernel calls the
// machine logged.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "base/stack.h"
#include "target/owner.h"
#include "tests/support/target_fixture.h"

namespace {

using zqm::Descriptor;
using zqtest::TargetFixture;
using zquser::kBuild16;
using zquser::ownerText;

// Drives the owner lookup, ownerText(), against simulated kernel modules and checks both the text
// it returns and the platform calls it logged on the way. The constructor places descriptors,
// registers two modules over some of them and starts the log capture, which the destructor stops.
// The extender's module is not loaded there: a test calls loadExtender() itself, so that its
// absence can be tested too. The tests for real owner names exist only under ZQ_BUILD16, because
// the other build answers "<Unknown>" for every selector tried.
class OwnerTest : public ::testing::Test, protected TargetFixture {
  protected:
    OwnerTest() {
        // 0x008F and 0x010F get descriptors but belong to no module below. They differ from 0x0087
        // and 0x0107 only in bit 3, so a lookup on them has to clear that bit to find an owner.
        for (uint16_t selector :
             std::initializer_list<uint16_t>{0x0087, 0x008F, 0x0097, 0x0107, 0x010F, 0x0117})
            place(selector, Descriptor::make(0x00120000, 0xFFFF, 0xF3));
        place(0x009F, Descriptor::make(0x00120000, 0xFFFF, 0xF9));  // execute-only
        auto& kernel = zqm::machine().kernel();
        // A selector's place in this list, counted from 1, is the segment number the lookup
        // reports: 0x0097 is #2, and 0x0107 is #4 because 0x009F takes #3.
        kernel.addModule("APP.EXE", "C:\\APPS\\APP.EXE", {0x0087, 0x0097, 0x009F, 0x0107});
        kernel.addModule("NONAME.DLL", "", {0x0117});
        zqm::machine().log().startCapture();
    }
    ~OwnerTest() override { zqm::machine().log().stopCapture(); }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
    // the test that called it.
    static void loadExtender() { ASSERT_TRUE(zqm::machine().kernel().loadExtenderModule()); }
    // Every platform call the lookup made, past the VERR.
    static std::vector<std::string> kernelCalls() {
        std::vector<std::string> out;
        for (const auto& line : zqm::machine().log().captured()) {
            if (line.rfind("KERNEL.", 0) == 0 || line.rfind("DXH.", 0) == 0) out.push_back(line);
        }
        return out;
    }
};

#ifndef ZQ_BUILD16
TEST_F(OwnerTest, ThirtyTwoBitBuildKnowsNoOwnerAndAsksNothing) {
    loadExtender();
    for (uint16_t selector :
         std::initializer_list<uint16_t>{0x0087, 0x0097, 0x009F, 0x0000, 0xFFFF})
        EXPECT_STREQ(ownerText(selector), "<Unknown>");
    // Not even a selector check is logged, so loading the extender's module adds no captured line
    // either.
    EXPECT_TRUE(zqm::machine().log().captured().empty());
}
#endif

#ifdef ZQ_BUILD16
TEST_F(OwnerTest, NamesTheSegmentNumberAndTheModulesFile) {
    loadExtender();
    EXPECT_STREQ(ownerText(0x0097), "#2:C:\\APPS\\APP.EXE");
    EXPECT_STREQ(ownerText(0x0107), "#4:C:\\APPS\\APP.EXE");
    // Bit 3 cleared: 0x008F asks for 0x0087, segment 1.
    EXPECT_STREQ(ownerText(0x008F), "#1:C:\\APPS\\APP.EXE");
}

TEST_F(OwnerTest, BothSelectorsOfAPairAskTheSameQuestion) {
    loadExtender();
    // The std::string copies matter: ownerText() hands out the same buffer each time, so two kept
    // pointers would compare equal whatever the lookups found.
    std::string first = ownerText(0x0107);
    std::string second = ownerText(0x010F);
    EXPECT_EQ(first, second);
    auto asked = logLines("DXH.43 owner(");
    ASSERT_EQ(asked.size(), 2u);
    // Only the start of the line is compared. Both questions carry 0107, although the second call
    // was given 010F.
    EXPECT_EQ(asked[0].rfind("DXH.43 owner(0107) -> 0000", 0), 0u) << asked[0];
    EXPECT_EQ(asked[1].rfind("DXH.43 owner(0107) -> 0000", 0), 0u) << asked[1];
}

TEST_F(OwnerTest, AnUnreadableSelectorDoesNotAsk) {
    loadExtender();
    // 0x009F is a segment of APP.EXE, but VERR refuses execute-only code.
    EXPECT_STREQ(ownerText(0x009F), "<Unknown>");
    EXPECT_STREQ(ownerText(0x00BF), "<Unknown>");
    EXPECT_TRUE(kernelCalls().empty());
}

// Two lookups share one search for the service (KERNEL.47 and KERNEL.50), while the owner question
// and the file name request are made once per lookup.
TEST_F(OwnerTest, FindsTheServiceOnceAndKeepsIt) {
    loadExtender();
    ownerText(0x0087);
    ownerText(0x0097);
    EXPECT_EQ(logLines("KERNEL.47 ").size(), 1u);
    EXPECT_EQ(logLines("KERNEL.50 ").size(), 1u);
    EXPECT_EQ(logLines("DXH.43 ").size(), 2u);
    EXPECT_EQ(logLines("KERNEL.49 ").size(), 2u);
    EXPECT_EQ(zquser::ownerService, zqm::machine().kernel().ownerServiceAddress());
    EXPECT_NE(zquser::ownerModuleHandle, 0);
}

// A failed search is not remembered: three calls log three KERNEL.47 lines, and the handle stays
// 0. That is what lets a module loaded later be found.
TEST_F(OwnerTest, WithoutTheExtendersModuleEveryCallAsksAgain) {
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(ownerText(0x0087), "<Unknown>");
    auto asked = logLines("KERNEL.47 ");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], "KERNEL.47 GetModuleHandle(\"DXH.EXE\") -> 0000");
    EXPECT_TRUE(logLines("KERNEL.50 ").empty());
    EXPECT_EQ(zquser::ownerModuleHandle, 0);
    // Once it is there, the next call finds it.
    loadExtender();
    EXPECT_STREQ(ownerText(0x0087), "#1:C:\\APPS\\APP.EXE");
}

TEST_F(OwnerTest, SelectorsOfNoModuleAreUnknown) {
    loadExtender();
    place(0x00C7, Descriptor::make(0, 0xFF, 0xF3));
    EXPECT_STREQ(ownerText(0x00C7), "<Unknown>");
    // The descriptor placed above lets the selector pass the read check, so the question is asked.
    // The answer FFFF means no owner, and no file name is requested after it.
    EXPECT_EQ(logLines("DXH.43 owner(00C7) -> FFFF").size(), 1u);
    EXPECT_TRUE(logLines("KERNEL.49 ").empty());
}

TEST_F(OwnerTest, AModuleWithoutAFileNameGivesAnEmptyName) {
    loadExtender();
    // Stale bytes on the stack where the buffer will be must not show.
    {
        // The inner block ends the frame's life before the lookup, so that the lookup's own frame
        // can land on the J bytes.
        zquser::StackFrame junk(0x100);
        std::vector<char> bytes(0x100, 'J');
        ASSERT_TRUE(junk.write(0, bytes.data(), 0x100));
    }
    EXPECT_STREQ(ownerText(0x0117), "#1:");
}

// The path has 3 + 100 + 9 = 112 characters. The lookup keeps 59, and with the three of "#1:" the
// text is 62 long.
TEST_F(OwnerTest, ALongFileNameIsCutTo59Characters) {
    std::string path = "C:\\" + std::string(100, 'D') + "\\LONG.EXE";
    zqm::machine().kernel().addModule("LONG.EXE", path, {0x0127});
    place(0x0127, Descriptor::make(0, 0xFF, 0xF3));
    loadExtender();
    std::string text = ownerText(0x0127);
    EXPECT_EQ(text, "#1:" + path.substr(0, 59));
    EXPECT_EQ(text.size(), 62u);
}
#endif

TEST_F(OwnerTest, EachCallOverwritesTheSameBuffer) {
    loadExtender();
    const char* first = ownerText(0x0087);
    // The copy has to be taken before the second call, which overwrites what first points to.
    std::string firstText = first;
    const char* second = ownerText(0x00BF);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "<Unknown>");
    EXPECT_EQ(firstText, kBuild16 ? "#1:C:\\APPS\\APP.EXE" : "<Unknown>");
}

#ifdef ZQ_BUILD16
// The lookup borrows the simulated stack, so it has to give back what it took on its way out.
TEST_F(OwnerTest, TheStackIsAsItWasAfterwards) {
    loadExtender();
    ownerText(0x0087);
    EXPECT_EQ(zqm::machine().processor().esp, 0xFFF0u);
    EXPECT_EQ(zqm::machine().processor().ss.selector, kStack);
}
#endif

}  // namespace
