// The platform's own address space beside the debuggee's: the pages from kPlatformBase up that
// the platform holds are seen only through its own descriptors and pointers, and the debuggee's
// view (its descriptors, the plug-in's flat selectors, ReadProcessMemory) sees the debuggee's
// pages there (a live guest's from the page source, a target's held beside the platform's) or
// nothing. And the platform's entries where a full local table leaves none.
#include <gtest/gtest.h>

#include <string>

#include "machine/blockread.h"
#include "machine/machine.h"
#include "tests/support/cases.h"
#include "tests/support/debuggee_pages.h"

namespace {

using zqm::Descriptor;
using zqm::View;

constexpr uint32_t kHigh = zqm::kPlatformBase;  // where the debugger keeps its data
constexpr uint32_t kProcess = 0x5C;

class PlatformSpace : public ::testing::Test {
  protected:
    void SetUp() override {
        zqm::machine().reset();
        auto& memory = zqm::machine().memory();
        memory.commit(kHigh, 0x1000);
        const char own[] = "PLATFORM";
        memory.write(kHigh, own, 8);
        zqm::machine().win32().setDebuggee(kProcess);
    }
    void TearDown() override { zqm::machine().reset(); }
    // Reads 8 bytes at kHigh through a flat descriptor at local entry `index`: nothing when
    // the read faults.
    static std::string throughFlat(unsigned index, bool platform) {
        zqm::machine().ldt().set(index, Descriptor::make(0, 0xFFFFF, 0xF3, true, true), platform);
        char out[9] = {};
        auto read = zqm::readBlockThrough(zqm::localSelector(index), kHigh, out, 8,
                                          zqm::AddressSize::bits32);
        if (read.count != 8) return "";
        return out;
    }
    static std::string byProcessMemory() {
        char out[9] = {};
        uint32_t read = 0;
        zqm::ReadProcessMemory(kProcess, kHigh, out, 8, &read);
        return read == 8 ? std::string(out) : "";
    }
};

// Where the debuggee's page at kHigh comes from, if it has one.
enum class HighPage { none, source, held };

// Who reads at kHigh, with and without a debuggee page there.
struct ViewRow {
    const char* name;
    HighPage debuggee;
    std::string platformSees, debuggeeSees;
};

class PlatformSpaceViews : public PlatformSpace, public ::testing::WithParamInterface<ViewRow> {};

TEST_P(PlatformSpaceViews, EachViewSeesOnlyItsOwnPages) {
    const ViewRow& row = GetParam();
    zqtest::DebuggeePages guest;
    auto& memory = zqm::machine().memory();
    const char bytes[] = "GUESTHIG";
    if (row.debuggee == HighPage::source)
        for (uint32_t i = 0; i < 8; ++i) guest.put(kHigh + i, static_cast<uint8_t>(bytes[i]));
    if (row.debuggee == HighPage::held) {
        memory.commit(kHigh, 0x1000, View::debuggee);
        ASSERT_TRUE(memory.write(kHigh, bytes, 8, View::debuggee));
    }
    bool debuggeePage = row.debuggee != HighPage::none;
    char out[9] = {};
    EXPECT_EQ(memory.read(kHigh, out, 8, View::platform), !row.platformSees.empty());
    EXPECT_EQ(std::string(out), row.platformSees);
    char seen[9] = {};
    EXPECT_EQ(memory.read(kHigh, seen, 8, View::debuggee), !row.debuggeeSees.empty());
    EXPECT_EQ(std::string(seen), row.debuggeeSees);
    EXPECT_EQ(memory.isCommitted(kHigh, View::debuggee), debuggeePage);
    EXPECT_EQ(memory.committedRun(kHigh, 0x2000, View::debuggee), debuggeePage ? 0x1000u : 0u);
    // The same through descriptors: the platform's own one, and a flat one of the debuggee's.
    EXPECT_EQ(throughFlat(20, true), row.platformSees);
    EXPECT_EQ(throughFlat(21, false), row.debuggeeSees);
    uint8_t byte = 0;
    ASSERT_FALSE(zqm::loadSegment(zqm::SegmentRegister::gs, zqm::localSelector(21)));
    auto fault = zqm::readSegmentByte(zqm::SegmentRegister::gs, kHigh, byte);
    EXPECT_EQ(fault.has_value(), !debuggeePage);
    if (debuggeePage) {
        EXPECT_EQ(byte, 'G');
    }
    EXPECT_EQ(byProcessMemory(), row.debuggeeSees);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PlatformSpaceViews,
    ::testing::Values(ViewRow{"NoDebuggeePageThere", HighPage::none, "PLATFORM", ""},
                      ViewRow{"TheDebuggeeMapsAPageThere", HighPage::source, "PLATFORM",
                              "GUESTHIG"},
                      ViewRow{"TheTargetHoldsAPageThere", HighPage::held, "PLATFORM", "GUESTHIG"}),
    zqtest::RowName{});

// A target's pages from kPlatformBase up are the debuggee's own, held here: written, lent,
// known to be unwritten and dropped in its view only, never reaching the platform's pages
// there; and a live guest's page source is asked only where the target holds none.
TEST_F(PlatformSpace, TheDebuggeesHeldPagesAreItsOwnBesideThePlatforms) {
    auto& memory = zqm::machine().memory();
    memory.commit(kHigh, 0x2000, View::debuggee);
    EXPECT_EQ(memory.unwrittenRun(kHigh, 0x2000, View::debuggee), 0x2000u);
    EXPECT_EQ(memory.unwrittenRun(kHigh, 0x2000, View::platform), 0u);  // its own is written
    ASSERT_TRUE(memory.write(kHigh + 0x1000, "TARGET", 6, View::debuggee));
    EXPECT_EQ(memory.unwrittenRun(kHigh, 0x2000, View::debuggee), 0x1000u);
    std::span<const uint8_t> pieces[2];
    ASSERT_EQ(memory.lend(kHigh + 0x1000, 6, pieces, View::debuggee), 1u);
    EXPECT_EQ(std::string(pieces[0].begin(), pieces[0].end()), "TARGET");
    // The platform's page is as it was; its second page is none of its own.
    char own[9] = {};
    ASSERT_TRUE(memory.read(kHigh, own, 8, View::platform));
    EXPECT_EQ(std::string(own), "PLATFORM");
    EXPECT_FALSE(memory.isCommitted(kHigh + 0x1000, View::platform));
    EXPECT_FALSE(memory.write(kHigh + 0x1000, "X", 1, View::platform));
    // A page the target holds is its own; where it holds none the page source answers.
    zqtest::DebuggeePages guest;
    guest.put(kHigh + 0x1000, 'S');
    guest.put(kHigh + 0x2000, 'S');
    char seen[2] = {};
    ASSERT_TRUE(memory.read(kHigh + 0x1000, seen, 1, View::debuggee));
    EXPECT_EQ(seen[0], 'T');
    ASSERT_TRUE(memory.read(kHigh + 0x2000, seen, 1, View::debuggee));
    EXPECT_EQ(seen[0], 'S');
    // Decommitted or cleared, the view's pages go, the platform's stay until cleared.
    memory.decommit(kHigh, 0x1000, View::debuggee);
    EXPECT_FALSE(memory.isCommitted(kHigh, View::debuggee));
    EXPECT_TRUE(memory.isCommitted(kHigh, View::platform));
    memory.clear();
    ASSERT_TRUE(memory.read(kHigh + 0x1000, seen, 1, View::debuggee));
    EXPECT_EQ(seen[0], 'S');
    EXPECT_FALSE(memory.isCommitted(kHigh, View::platform));
}

TEST_F(PlatformSpace, BelowTheBaseBothViewsAreOneMemory) {
    auto& memory = zqm::machine().memory();
    memory.commit(kHigh - 0x1000, 0x1000);
    const char bytes[] = "LOWPAGE!";
    memory.write(kHigh - 8, bytes, 8);
    char out[9] = {};
    EXPECT_TRUE(memory.read(kHigh - 8, out, 8, View::debuggee));
    EXPECT_EQ(std::string(out), "LOWPAGE!");
    // A run that crosses into the platform's pages stops there for the debuggee.
    char run[16] = {};
    EXPECT_EQ(memory.readSome(kHigh - 8, run, 16, View::debuggee), 8u);
    EXPECT_EQ(memory.readSome(kHigh - 8, run, 16, View::platform), 16u);
}

TEST_F(PlatformSpace, TheEntriesThatSayWhoseSpaceTheyReach) {
    auto& ldt = zqm::machine().ldt();
    auto d = Descriptor::make(kHigh, 0xFFF, 0xF3);
    auto own = ldt.takeFromTop(d, true);
    ASSERT_TRUE(own);
    EXPECT_TRUE(ldt.platform(*own));
    // Written over by anyone else, the entry is no longer the platform's.
    ldt.set(*own, d);
    EXPECT_FALSE(ldt.platform(*own));
    ldt.set(*own, d, true);
    ldt.clearEntry(*own);
    EXPECT_FALSE(ldt.platform(*own));
    EXPECT_FALSE(ldt.inUse(*own));
}

// The platform's entries come from the top of the local table, and from the top of the global
// one when the local one is full; only when both are full is there none.
TEST_F(PlatformSpace, OwnEntriesFallBackToTheGlobalTable) {
    auto& m = zqm::machine();
    auto d = Descriptor::make(0x1000, 0xFFF, 0xF3);
    EXPECT_EQ(zqm::takeOwnEntry(m.ldt(), m.gdt(), d, false), uint16_t{0xFFFF});
    for (unsigned i = 1; i < zqm::kLdtEntries; ++i)
        if (!m.ldt().inUse(i)) m.ldt().set(i, d);
    EXPECT_EQ(zqm::takeOwnEntry(m.ldt(), m.gdt(), d, true), uint16_t{0xFFFB});
    EXPECT_TRUE(m.gdt().platform(8191));
    for (unsigned i = 1; i < zqm::kGdtEntries; ++i)
        if (!m.gdt().inUse(i)) m.gdt().set(i, d);
    EXPECT_EQ(zqm::takeOwnEntry(m.ldt(), m.gdt(), d, true), std::nullopt);
}

TEST_F(PlatformSpace, TheHeapTakesAGlobalEntryWhenTheLocalTableIsFullAndNoneWhenBothAre) {
    auto& m = zqm::machine();
    auto guest = Descriptor::make(0x1000, 0xFFF, 0xF3);
    for (unsigned i = 1; i < zqm::kLdtEntries; ++i) m.ldt().set(i, guest);
    auto block = m.heap().allocate(0x20);
    ASSERT_NE(block.host, nullptr);
    uint16_t selector = zqm::farSelector(block.far);
    EXPECT_FALSE(zqm::selectorIsLocal(selector));
    EXPECT_EQ(selector, 0xFFFB);
    // Its bytes are reached through the far pointer, in the platform's space.
    block.host[0] = 0x77;
    auto linear = m.resolveFar(block.far, 1);
    ASSERT_TRUE(linear);
    uint8_t byte = 0;
    EXPECT_TRUE(m.memory().read(*linear, &byte, 1));
    EXPECT_EQ(byte, 0x77);
    auto read = zqm::readByteThrough(selector, 0, zqm::AddressSize::bits16);
    EXPECT_FALSE(read.fault);
    EXPECT_EQ(read.value, 0x77);

    for (unsigned i = 1; i < zqm::kGdtEntries; ++i)
        if (!m.gdt().inUse(i)) m.gdt().set(i, guest);
    // The first segment still has room; a block too big for it needs a new segment.
    EXPECT_NE(m.heap().allocate(0x20).host, nullptr);
    EXPECT_EQ(m.heap().allocate(0xFFF0).host, nullptr);
}

// A segment that holds no block gives its entry back, and takes whichever is free when a block
// goes into it again; one that holds a block keeps its entry.
TEST_F(PlatformSpace, IdleHeapSegmentsGiveTheirEntriesBack) {
    auto& m = zqm::machine();
    auto first = m.heap().allocate(0x10);
    auto second = m.heap().allocate(0x10000);  // a second segment
    uint16_t kept = zqm::farSelector(first.far), idle = zqm::farSelector(second.far);
    ASSERT_NE(kept, idle);
    ASSERT_TRUE(m.heap().release(second.host));
    m.heap().releaseIdleSegments();
    EXPECT_TRUE(m.ldt().inUse(zqm::selectorIndex(kept)));
    EXPECT_FALSE(m.ldt().inUse(zqm::selectorIndex(idle)));
    // The entry it had is the debuggee's now.
    m.ldt().set(zqm::selectorIndex(idle), Descriptor::make(0x5000, 0xFF, 0xF3));
    auto again = m.heap().allocate(0x10000);
    ASSERT_NE(again.host, nullptr);
    EXPECT_EQ(again.host, second.host);
    uint16_t retaken = zqm::farSelector(again.far);
    EXPECT_NE(retaken, idle);
    EXPECT_EQ(m.ldt().entry(zqm::selectorIndex(idle)).base(), 0x5000u);
    EXPECT_EQ(m.ldt().entry(zqm::selectorIndex(retaken)).base(),
              m.ldt().entry(zqm::selectorIndex(kept)).base() + zqm::kHeapSegmentSize);
}

}  // namespace
