// The descriptor queries and the probe reads, for both builds.
#include <gtest/gtest.h>

#include "target/alias.h"
#include "tests/support/target_fixture.h"

namespace {

using zqm::Descriptor;
using zqtest::TargetFixture;
using zquser::kBuild16;

constexpr uint16_t kTarget = 0x008F;  // entry 17

class DescriptorQueryTest : public ::testing::Test, protected TargetFixture {};

// One selector, and what every query says about it.
struct QueryRow {
    const char* what;
    std::optional<Descriptor> descriptor;  // placed at kTarget; none leaves the entry free
    uint16_t selector;
    bool readable;
    uint8_t access;
    uint32_t base;
    uint32_t limit32;
    uint32_t limit16;
};

class QueryTable : public DescriptorQueryTest, public ::testing::WithParamInterface<QueryRow> {};

TEST_P(QueryTable, EveryQueryAnswers) {
    const QueryRow& row = GetParam();
    if (row.descriptor) place(kTarget, *row.descriptor);
    EXPECT_EQ(zquser::isSelectorReadable(row.selector), row.readable);
    EXPECT_EQ(zquser::accessByte(row.selector), row.access);
    EXPECT_EQ(zquser::segmentBase(row.selector), row.base);
    EXPECT_EQ(zquser::segmentLimit(row.selector), kBuild16 ? row.limit16 : row.limit32);
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, QueryTable,
    ::testing::Values(
        QueryRow{"ReadWriteData", Descriptor::make(0x120000, 0xFFFF, 0xF3), kTarget, true, 0xF3,
                 0x120000, 0xFFFF, 0xFFFF},
        // VERR refuses execute-only code: no limit, though the host gives its base.
        QueryRow{"ExecuteOnlyCode", Descriptor::make(0x130000, 0x0FFF, 0xF9), kTarget, false, 0xF9,
                 0x130000, 0, 0},
        QueryRow{"OneByteSegment", Descriptor::make(0x140000, 0, 0xF3), kTarget, true, 0xF3,
                 0x140000, 0, 0},
        QueryRow{"PageGranular1MiB", Descriptor::make(0x100000, 0xFF, 0xF3, true), kTarget, true,
                 0xF3, 0x100000, 0xFFFFF, 0xFFFF},
        QueryRow{"Flat4GiB", Descriptor::make(0, 0xFFFFF, 0xF3, true, true), kTarget, true, 0xF3, 0,
                 0xFFFFFFFF, 0xFFFF},
        QueryRow{"NotPresent", Descriptor::make(0x150000, 0x00FF, 0x73), kTarget, true, 0x73,
                 0x150000, 0xFF, 0xFF},
        QueryRow{"Dpl0Data", Descriptor::make(0x160000, 0xFF, 0x93), kTarget, false, 0, 0x160000, 0,
                 0},
        QueryRow{"Tss", Descriptor::make(0x170000, 0x67, 0xE9), kTarget, false, 0xE9, 0x170000, 0,
                 0},
        QueryRow{"InterruptGate", Descriptor::make(0, 0, 0xEE), kTarget, false, 0, 0, 0, 0},
        // The host refuses an entry nobody holds.
        QueryRow{"FreeEntry", std::nullopt, kTarget, false, 0, 0xFFFFFFFF, 0, 0},
        // An entry in use that holds zero bytes: the host gives a base, LAR refuses it.
        QueryRow{"EntryInUseWithZeroBytes", Descriptor{}, kTarget, false, 0, 0, 0, 0},
        // A real base of all ones reads as a refusal.
        QueryRow{"BaseAllOnes", Descriptor::make(0xFFFFFFFF, 0, 0xF1), kTarget, true, 0xF1,
                 0xFFFFFFFF, 0, 0},
        QueryRow{"NullSelector", std::nullopt, 0x0000, false, 0, 0xFFFFFFFF, 0, 0}),
    [](const auto& test) { return std::string(test.param.what); });

#ifndef ZQ_BUILD16
TEST_F(DescriptorQueryTest, ExtendedAccessByteIsBits16To23OfTheLongLar) {
    place(kTarget, Descriptor::make(0, 0xFFFFF, 0xF3, true, true));
    EXPECT_EQ(zquser::extendedAccessByte(kTarget), 0xCF);
    place(kTarget, Descriptor::make(0, 0xF0000, 0xF3, false, false, true));
    // The processor passes limit bits 19:16 through in the low nibble.
    EXPECT_EQ(zquser::extendedAccessByte(kTarget), 0x1F);
    place(kTarget, Descriptor::make(0, 0, 0x93, true, true));
    EXPECT_EQ(zquser::extendedAccessByte(kTarget), 0);
}
#endif

TEST_F(DescriptorQueryTest, NothingIsCachedBetweenCalls) {
    place(kTarget, Descriptor::make(0x120000, 0xFF, 0xF3));
    EXPECT_EQ(zquser::segmentLimit(kTarget), 0xFFu);
    place(kTarget, Descriptor::make(0x220000, 0x1FF, 0xF1));
    EXPECT_EQ(zquser::segmentBase(kTarget), 0x220000u);
    EXPECT_EQ(zquser::segmentLimit(kTarget), 0x1FFu);
    EXPECT_EQ(zquser::accessByte(kTarget), 0xF1);
}

TEST_F(DescriptorQueryTest, BaseComesFromDpmiFunction6) {
    place(kTarget, Descriptor::make(0x00123456, 0xFF, 0xF3));
    zqm::machine().dpmi().clearCalls();
    zquser::segmentBase(kTarget);
    ASSERT_EQ(zqm::machine().dpmi().calls().size(), 1u);
    const auto& call = zqm::machine().dpmi().calls()[0];
    EXPECT_EQ(call.in.ax, 0x0006);
    EXPECT_EQ(call.in.bx, kTarget);
    EXPECT_EQ(call.out.cx, 0x0012);
    EXPECT_EQ(call.out.dx, 0x3456);
}

TEST_F(DescriptorQueryTest, ProbeCountsOnlyAByteThatCame) {
    fill(0x00400000, 0x1000);
    EXPECT_TRUE(zquser::probeByte(0x00400FFF));
    EXPECT_FALSE(zquser::probeByte(0x00401000));
    zquser::targetProcess = 0x60;
    EXPECT_FALSE(zquser::probeByte(0x00400000));
}

// Readability and reads through the path each build takes for a target segment: the alias in
// the 32-bit build, the selector itself in the 16-bit build.
class ReadPathTest : public DescriptorQueryTest {
  protected:
    void SetUp() override {
        fill(0x00120000, 0x3000);
        place(kTarget, Descriptor::make(0x00120000, 0x1FFF, 0xF3));
    }
    // The dump window's alias for a selector: attached only in the 32-bit build.
    static std::unique_ptr<zquser::AliasDescriptor> aliasFor(uint16_t selector) {
        auto alias = std::make_unique<zquser::AliasDescriptor>(selector);
        if constexpr (!kBuild16) alias->attach(selector);
        return alias;
    }
};

TEST_F(ReadPathTest, TheLimitIsReadableAndOnePastItIsNot) {
    auto alias = aliasFor(kTarget);
    EXPECT_EQ(alias->allocated, kBuild16 ? 0 : 1);
    EXPECT_TRUE(zquser::isReadable(*alias, kTarget, 0));
    EXPECT_TRUE(zquser::isReadable(*alias, kTarget, 0x1FFF));
    EXPECT_FALSE(zquser::isReadable(*alias, kTarget, 0x2000));
    EXPECT_EQ(zquser::readByte(*alias, kTarget, 0x1FFF), uint8_t{0xFF});
    EXPECT_EQ(zquser::readByte(*alias, kTarget, 0x0123), uint8_t{0x23});
}

TEST_F(ReadPathTest, UnreadableSelectorsGiveNothing) {
    place(0x0097, Descriptor::make(0x00120000, 0x1FFF, 0xF9));  // execute-only
    auto alias = aliasFor(0x0097);
    EXPECT_FALSE(zquser::isReadable(*alias, 0x0097, 0));
    auto none = aliasFor(0x00BF);  // free entry
    EXPECT_FALSE(zquser::isReadable(*none, 0x00BF, 0));
}

TEST_F(ReadPathTest, SixteenBitBuildReadsNothingAbove0xFFFF) {
    place(0x0097, Descriptor::make(0x00120000, 0xFFFFF, 0xF3, true, true));
    fill(0x00120000, 0x20000);
    auto alias = aliasFor(0x0097);
    EXPECT_TRUE(zquser::isReadable(*alias, 0x0097, 0xFFFF));
    EXPECT_EQ(zquser::isReadable(*alias, 0x0097, 0x10000), !kBuild16);
    EXPECT_EQ(zquser::isReadable(*alias, 0x0097, 0x12345), !kBuild16);
    if constexpr (!kBuild16) {
        EXPECT_EQ(zquser::readByte(*alias, 0x0097, 0x2ABC), uint8_t{0xBC});
    }
}

TEST_F(ReadPathTest, ANotPresentSegmentIsUnreadableAndReadsDoNotFault) {
    place(0x0097, Descriptor::make(0x00120000, 0x1FFF, 0x73));
    auto alias = aliasFor(0x0097);
    // VERR and the limit pass; the read would fault with #NP.
    EXPECT_TRUE(zquser::isSelectorReadable(0x0097));
    EXPECT_FALSE(zquser::isReadable(*alias, 0x0097, 0x10));
    EXPECT_EQ(zquser::readByte(*alias, 0x0097, 0x10), std::nullopt);
}

TEST_F(ReadPathTest, OffsetsAnExpandDownSegmentDoesNotCoverAreUnreadable) {
    // Valid offsets are 0x1000-0xFFFF; LSL reports 0x0FFF.
    place(0x0097, Descriptor::make(0x00110000, 0x0FFF, 0xF7));
    fill(0x00110000, 0x2000);
    auto alias = aliasFor(0x0097);
    // The 32-bit build's alias keeps the expand-down bit, so both builds leave them out.
    EXPECT_FALSE(zquser::isReadable(*alias, 0x0097, 0x0800));
    EXPECT_EQ(zquser::readByte(*alias, 0x0097, 0x0800), std::nullopt);
    // Above the limit both builds stop at the limit test.
    EXPECT_FALSE(zquser::isReadable(*alias, 0x0097, 0x1000));
}

TEST_F(ReadPathTest, AnUncommittedPageWithinTheLimitIsUnreadable) {
    auto alias = aliasFor(kTarget);
    zqm::machine().memory().decommit(0x00121000, 0x1000);
    EXPECT_TRUE(zquser::isReadable(*alias, kTarget, 0x0FFF));
    EXPECT_FALSE(zquser::isReadable(*alias, kTarget, 0x1000));
    EXPECT_EQ(zquser::readByte(*alias, kTarget, 0x1000), std::nullopt);
}

TEST_F(ReadPathTest, MemoryThatGoesAwayAfterTheTestReadsAsNothing) {
    auto alias = aliasFor(kTarget);
    ASSERT_TRUE(zquser::isReadable(*alias, kTarget, 0x10));
    zqm::machine().memory().decommit(0x00120000, 0x1000);
    EXPECT_EQ(zquser::readByte(*alias, kTarget, 0x10), std::nullopt);
}

// The plug-in's own data selector: no alias; the 32-bit build probes the debuggee's flat
// memory at the offset, the 16-bit build reads through the selector.
TEST_F(ReadPathTest, OwnDataSelectorReadsFlatMemory) {
    fill(0x00008000, 0x1000);  // 0x9000 stays uncommitted
    auto alias = aliasFor(kOwnData);
    EXPECT_EQ(alias->allocated, 0);
    EXPECT_TRUE(zquser::isReadable(*alias, kOwnData, 0x8FFF));
    EXPECT_EQ(zquser::readByte(*alias, kOwnData, 0x8FFF), uint8_t{0xFF});
    EXPECT_FALSE(zquser::isReadable(*alias, kOwnData, 0x9000));
    EXPECT_EQ(zquser::readByte(*alias, kOwnData, 0x9000), std::nullopt);
    if constexpr (!kBuild16) {
        EXPECT_TRUE(zquser::isReadable(*alias, kOwnData, 0x00120010));
        // The debugger's own memory is not the debuggee's.
        EXPECT_FALSE(zquser::isReadable(*alias, kOwnData, kStackBase));
        // Another process's handle reads nothing.
        zquser::targetProcess = 0x60;
        EXPECT_FALSE(zquser::isReadable(*alias, kOwnData, 0x8000));
        EXPECT_EQ(zquser::readByte(*alias, kOwnData, 0x8000), std::nullopt);
    }
}

}  // namespace
