// The alias descriptor's sequence of DPMI calls, read from the machine's record of them.
#include <gtest/gtest.h>

#include <memory>

#include "target/alias.h"
#include "tests/support/cases.h"
#include "tests/support/target_fixture.h"

namespace {

using zqm::Descriptor;
using zqtest::TargetFixture;
using zquser::AliasDescriptor;

constexpr uint16_t kCode = 0x0087;  // readable code, privilege 3
constexpr uint16_t kData = 0x008F;
constexpr uint16_t kFlat = 0x0097;  // page granular, 4 GiB

class AliasTest : public ::testing::Test, protected TargetFixture {
  protected:
    AliasTest() {
        place(kCode, Descriptor::make(0x00110000, 0x0FFF, 0xFB));
        place(kData, Descriptor::make(0x00120000, 0xFFFF, 0xF3));
        place(kFlat, Descriptor::make(0, 0xFFFFF, 0xF3, true, true));
        fill(0x00110000, 0x1000);
        zqm::machine().dpmi().clearCalls();
    }
    static const std::vector<zqm::DpmiCall>& calls() { return zqm::machine().dpmi().calls(); }
    static unsigned entriesInUse() {
        unsigned used = 0;
        for (unsigned i = 0; i < zqm::kLdtEntries; ++i) used += zqm::machine().ldt().inUse(i);
        return used;
    }
    static const Descriptor& entryOf(uint16_t selector) {
        return zqm::machine().ldt().entry(zqm::selectorIndex(selector));
    }
};

TEST_F(AliasTest, ConstructionRecordsTheTargetWithoutTakingAnAlias) {
    AliasDescriptor alias(kData);
    EXPECT_EQ(alias.allocated, 0);
    EXPECT_EQ(alias.selector, kData);
    EXPECT_EQ(alias.base, 0x00120000u);
    EXPECT_EQ(alias.limit, 0xFFFFu);
    EXPECT_EQ(alias.access, 0xF3);
    // Only the base query reaches the host.
    EXPECT_EQ(dpmiFunctions(), std::vector<uint16_t>{0x0006});
}

TEST_F(AliasTest, AttachRunsTheWholeSequenceWithTheTargetsBaseLimitAndReadOnlyRights) {
    AliasDescriptor alias(kCode);
    zqm::machine().dpmi().clearCalls();
    alias.attach(kCode);
    EXPECT_EQ(dpmiFunctions(), (std::vector<uint16_t>{0x0006, 0x0000, 0x0007, 0x0008, 0x0009}));
    const auto& c = calls();
    EXPECT_EQ(c[1].in.cx, 1);
    uint16_t selector = c[1].out.ax;
    EXPECT_EQ(alias.allocated, 1);
    EXPECT_EQ(alias.selector, selector);
    for (size_t i : {2u, 3u, 4u}) EXPECT_EQ(c[i].in.bx, selector);
    EXPECT_EQ(c[2].in.cx, 0x0011);
    EXPECT_EQ(c[2].in.dx, 0x0000);
    EXPECT_EQ(c[3].in.cx, 0x0000);
    EXPECT_EQ(c[3].in.dx, 0x0FFF);
    // 0xFB: present, privilege 3, readable code -> 0xF0: read-only data.
    EXPECT_EQ(c[4].in.cl(), 0xF0);
    EXPECT_EQ(alias.access, 0xF0);
    EXPECT_EQ(zquser::accessByte(selector), 0xF0);
    EXPECT_EQ(zquser::segmentBase(selector), 0x00110000u);
    EXPECT_EQ(zquser::segmentLimit(selector), 0x0FFFu);
    // The bytes behind the code segment come through the alias.
    EXPECT_EQ(zquser::readByte(alias, kCode, 0x42), uint8_t{0x42});
}

TEST_F(AliasTest, RightsKeepTheGranularityTheHostGaveWithTheLimit) {
    AliasDescriptor alias(kFlat);
    alias.attach(kFlat);
    ASSERT_EQ(alias.allocated, 1);
    const auto& setRights = calls().back();
    ASSERT_EQ(setRights.in.ax, 0x0009);
    // The 16-bit build's limits stop at 0xFFFF, so its alias would stay byte granular.
    EXPECT_EQ(setRights.in.ch() & 0x80, zquser::kBuild16 ? 0 : 0x80);
    EXPECT_FALSE(setRights.out.carry());
    EXPECT_EQ(zquser::segmentLimit(alias.selector), zquser::kBuild16 ? 0xFFFFu : 0xFFFFFFFFu);
    EXPECT_EQ(alias.limit, zquser::kBuild16 ? 0xFFFFu : 0xFFFFFFFFu);
}

TEST_F(AliasTest, RightsKeepALimitWhoseBits19To16AreSet) {
    // The 32-bit LAR of the alias carries its limit bits 19:16 in the byte that the rights call
    // hands back as CH; the host takes nothing from those bits and must not refuse them.
    constexpr uint16_t kWide = 0x00A7;
    place(kWide, Descriptor::make(0x00200000, 0xABCDE, 0xF3, false, true));
    AliasDescriptor alias(kWide);
    alias.attach(kWide);
    ASSERT_EQ(alias.allocated, 1);
    const auto& setRights = calls().back();
    ASSERT_EQ(setRights.in.ax, 0x0009);
    EXPECT_FALSE(setRights.out.carry());
    // The 16-bit build sees only the low word of the limit.
    uint32_t limit = zquser::kBuild16 ? 0xBCDE : 0xABCDE;
    EXPECT_EQ(setRights.in.ch() & 0x0Fu, limit >> 16);
    EXPECT_EQ(alias.access, 0xF0);
    EXPECT_EQ(entryOf(alias.selector).byteLimit(), limit);
    EXPECT_EQ(zquser::segmentLimit(alias.selector), limit);
    EXPECT_EQ(zquser::accessByte(alias.selector), 0xF0);
}

TEST_F(AliasTest, TwoAttachesInARowHoldOneAliasCarryingTheNewSelectorsBaseAndLimit) {
    AliasDescriptor alias(kCode);
    alias.attach(kCode);
    uint16_t first = alias.selector;
    zqm::machine().dpmi().clearCalls();
    alias.attach(kData);
    // The first alias goes back before the second is asked for.
    ASSERT_GE(calls().size(), 2u);
    EXPECT_EQ(calls()[0].in.ax, 0x0001);
    EXPECT_EQ(calls()[0].in.bx, first);
    EXPECT_EQ(dpmiFunctions(),
              (std::vector<uint16_t>{0x0001, 0x0006, 0x0000, 0x0007, 0x0008, 0x0009}));
    EXPECT_EQ(alias.allocated, 1);
    EXPECT_EQ(entryOf(alias.selector).base(), 0x00120000u);
    EXPECT_EQ(entryOf(alias.selector).byteLimit(), 0xFFFFu);
    EXPECT_EQ(zquser::accessByte(alias.selector), 0xF0);
}

TEST_F(AliasTest, AtMostOneAliasIsEverHeld) {
    unsigned before = entriesInUse();
    AliasDescriptor alias(kCode);
    for (uint16_t target : {kCode, kData, kFlat, kData, kCode}) {
        alias.attach(target);
        EXPECT_EQ(entriesInUse(), before + 1);
    }
}

struct OwnCase {
    const char* name;
    uint16_t selector;
};

class AliasOfOwnSelector : public AliasTest, public ::testing::WithParamInterface<OwnCase> {};

TEST_P(AliasOfOwnSelector, IsNeverTakenAndFreesThePreviousAlias) {
    const uint16_t own = GetParam().selector;
    AliasDescriptor alias(kData);
    alias.attach(kData);
    uint16_t held = alias.selector;
    zqm::machine().dpmi().clearCalls();
    alias.attach(own);
    EXPECT_EQ(alias.allocated, 0);
    EXPECT_EQ(alias.selector, own);
    EXPECT_EQ(dpmiFunctions(), (std::vector<uint16_t>{0x0001, 0x0006}));
    EXPECT_EQ(calls()[0].in.bx, held);
    EXPECT_FALSE(zqm::machine().ldt().inUse(zqm::selectorIndex(held)));
}

INSTANTIATE_TEST_SUITE_P(Selectors, AliasOfOwnSelector,
                         ::testing::Values(OwnCase{"OwnCode", TargetFixture::kOwnCode},
                                           OwnCase{"OwnData", TargetFixture::kOwnData}),
                         zqtest::RowName{});

TEST_F(AliasTest, FreeWithoutAnAliasReturnsMinusOneAndCallsNothing) {
    AliasDescriptor alias(kData);
    zqm::machine().dpmi().clearCalls();
    EXPECT_EQ(alias.free(), -1);
    EXPECT_TRUE(calls().empty());
}

TEST_F(AliasTest, DestructionGivesTheAliasBack) {
    auto alias = std::make_unique<AliasDescriptor>(kData);
    alias->attach(kData);
    uint16_t held = alias->selector;
    ASSERT_TRUE(zqm::machine().ldt().inUse(zqm::selectorIndex(held)));
    zqm::machine().dpmi().clearCalls();
    alias.reset();
    EXPECT_EQ(dpmiFunctions(), std::vector<uint16_t>{0x0001});
    EXPECT_EQ(calls()[0].in.bx, held);
    EXPECT_FALSE(zqm::machine().ldt().inUse(zqm::selectorIndex(held)));
    // Without an alias the destructor asks nothing.
    auto idle = std::make_unique<AliasDescriptor>(kData);
    zqm::machine().dpmi().clearCalls();
    idle.reset();
    EXPECT_TRUE(calls().empty());
}

// With the table full the allocation is refused and no alias is held: the bare offset as a
// flat address of the debuggee is the segment's byte only where the segment's base is 0.
struct RefusedAllocationCase {
    const char* name;
    uint16_t selector;
    bool flatBytesAreItsOwn;
};

class RefusedAllocation : public AliasTest,
                          public ::testing::WithParamInterface<RefusedAllocationCase> {};

TEST_P(RefusedAllocation, LeavesItUnallocatedAndReadsFlatMemoryOnlyForABaseOfZero) {
    const RefusedAllocationCase& row = GetParam();
    auto& ldt = zqm::machine().ldt();
    for (unsigned i = 1; i < zqm::kLdtEntries; ++i) {
        if (!ldt.inUse(i)) ldt.set(i, Descriptor{});
    }
    AliasDescriptor alias(row.selector);
    zqm::machine().dpmi().clearCalls();
    alias.attach(row.selector);
    EXPECT_EQ(alias.allocated, 0);
    EXPECT_EQ(alias.selector, row.selector);
    EXPECT_EQ(dpmiFunctions(), (std::vector<uint16_t>{0x0006, 0x0000}));
    if constexpr (!zquser::kBuild16) {
        fill(0x00000000, 0x1000);
        EXPECT_EQ(zquser::isReadable(alias, row.selector, 0x0010), row.flatBytesAreItsOwn);
        EXPECT_EQ(zquser::readByte(alias, row.selector, 0x0010),
                  row.flatBytesAreItsOwn ? std::optional<uint8_t>{0x10} : std::nullopt);
        uint8_t out[16] = {};
        auto run = zquser::readBytes(alias, row.selector, 0x0010, out, sizeof out);
        EXPECT_EQ(run.count, row.flatBytesAreItsOwn ? 16u : 0u);
        if (!row.flatBytesAreItsOwn) {
            EXPECT_EQ(run.resume, zquser::ByteRun::kNoMore);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Segments, RefusedAllocation,
                         ::testing::Values(RefusedAllocationCase{"FlatBaseZero", kFlat, true},
                                           RefusedAllocationCase{"DataAt00120000", kData, false},
                                           RefusedAllocationCase{"CodeAt00110000", kCode, false}),
                         zqtest::RowName{});

// The rights the alias is given for a target's access byte: read-only data with the present
// bit, the privilege level and the S bit kept; an expand-down data segment stays expand-down,
// so that offsets outside it stay outside; code never passes its conforming bit on.
struct AliasRightsCase {
    const char* name;
    uint8_t targetAccess;
    uint8_t aliasAccess;
};

class AliasRights : public AliasTest, public ::testing::WithParamInterface<AliasRightsCase> {};

TEST_P(AliasRights, FollowTheTargetsKind) {
    const AliasRightsCase& row = GetParam();
    place(0x009F, Descriptor::make(0x00110000, 0x0FFF, row.targetAccess));
    AliasDescriptor alias(0x009F);
    zqm::machine().dpmi().clearCalls();
    alias.attach(0x009F);
    ASSERT_EQ(alias.allocated, 1);
    ASSERT_EQ(calls().size(), 5u);
    EXPECT_EQ(calls()[4].in.cl(), row.aliasAccess);
    EXPECT_EQ(zquser::accessByte(alias.selector), row.aliasAccess);
}

INSTANTIATE_TEST_SUITE_P(AccessBytes, AliasRights,
                         ::testing::Values(AliasRightsCase{"ReadWriteData", 0xF3, 0xF0},
                                           AliasRightsCase{"ExpandDownReadWrite", 0xF7, 0xF4},
                                           AliasRightsCase{"ExpandDownReadOnly", 0xF5, 0xF4},
                                           AliasRightsCase{"ReadableCode", 0xFB, 0xF0},
                                           AliasRightsCase{"ConformingReadableCode", 0xFF, 0xF0},
                                           AliasRightsCase{"NotPresentExpandDown", 0x77, 0x74}),
                         zqtest::RowName{});

TEST_F(AliasTest, AnExpandDownAliasReadsOnlyTheOffsetsAboveTheLimit) {
    // A 16-bit expand-down segment over 0x00110000: offsets 0x1000 to 0xFFFF are its own.
    place(0x009F, Descriptor::make(0x00110000, 0x0FFF, 0xF7));
    fill(0x00110000, 0x2000);
    AliasDescriptor alias(0x009F);
    alias.attach(0x009F);
    ASSERT_EQ(alias.allocated, 1);
    if constexpr (!zquser::kBuild16) {
        EXPECT_EQ(zquser::readByte(alias, 0x009F, 0x0800), std::nullopt);
        EXPECT_EQ(zquser::readByte(alias, 0x009F, 0x1042), uint8_t{0x42});
    }
}

// A base the host refuses to give (a selector that is no descriptor of the client's) is no
// base to aim an alias at: nothing is allocated and nothing is readable.
TEST_F(AliasTest, ARefusedBaseQueryLeavesTheAliasUnattached) {
    AliasDescriptor alias(0x00BF);  // a free entry
    EXPECT_FALSE(alias.baseGiven);
    zqm::machine().dpmi().clearCalls();
    alias.attach(0x00BF);
    EXPECT_EQ(alias.allocated, 0);
    EXPECT_EQ(dpmiFunctions(), std::vector<uint16_t>{0x0006});
    if constexpr (!zquser::kBuild16) {
        fill(0x00000000, 0x1000);
        EXPECT_FALSE(zquser::isReadable(alias, 0x00BF, 0x0010));
        EXPECT_EQ(zquser::readByte(alias, 0x00BF, 0x0010), std::nullopt);
    }
}

TEST_F(AliasTest, RefusedCallsChangeNoFieldAndReturnMinusOne) {
    AliasDescriptor alias(kData);
    ASSERT_EQ(alias.allocate(), 0);
    uint16_t held = alias.selector;
    uint32_t limit = alias.limit;
    // A limit of 1 MiB or more needs its low 12 bits set.
    EXPECT_EQ(alias.setLimit(0x00100000), -1);
    EXPECT_EQ(alias.limit, limit);
    // Code rights must be readable.
    EXPECT_EQ(alias.setRights(0xF8), -1);
    EXPECT_EQ(alias.access, 0xF3);
    EXPECT_EQ(alias.setBase(0x00300000), 0);
    EXPECT_EQ(alias.base, 0x00300000u);
    // Freed behind its back: the free is refused and the alias still counts as held, so the
    // destructor tries again.
    zqm::RegisterBlock r;
    r.ax = 0x0001;
    r.bx = held;
    zqm::machine().interrupt(zqm::vector::kDpmi, r);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(alias.free(), -1);
    EXPECT_EQ(alias.allocated, 1);
    EXPECT_EQ(alias.setBase(0x00400000), -1);
    EXPECT_EQ(alias.base, 0x00300000u);
}

TEST_F(AliasTest, ANotPresentTargetGivesANotPresentAliasThatReadsNothing) {
    place(0x009F, Descriptor::make(0x00110000, 0x0FFF, 0x73));
    AliasDescriptor alias(0x009F);
    alias.attach(0x009F);
    ASSERT_EQ(alias.allocated, 1);
    EXPECT_EQ(zquser::accessByte(alias.selector), 0x70);
    if constexpr (!zquser::kBuild16) {
        EXPECT_FALSE(zquser::isReadable(alias, 0x009F, 0));
        EXPECT_EQ(zquser::readByte(alias, 0x009F, 0), std::nullopt);
    }
}

}  // namespace
