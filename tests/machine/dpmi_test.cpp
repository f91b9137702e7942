// INT 31h descriptor functions: what each accepts, what it refuses with which error code, and
// what it leaves in the descriptor table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/cases.h"

namespace {

using zqm::Descriptor;
using zqm::RegisterBlock;

constexpr uint16_t kTarget = 0x008F;  // a descriptor the host declared: entry 17
constexpr uint16_t kFree = 0x00BF;    // entry 23, never used

// Runs INT 31h through the machine as a client would. The host answers by changing the same block,
// so the returned copy holds the results and the carry flag, and the values passed in are gone
// unless the caller kept them.
RegisterBlock call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    RegisterBlock r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    zqm::machine().interrupt(zqm::vector::kDpmi, r);
    return r;
}

// Gives a reference into the live table, not a snapshot: a test that compares before and after
// must copy the entry first, as SetRights does. Only the index is used, so the selector must be a
// local one; RPL and the table bit are ignored.
const Descriptor& entryOf(uint16_t selector) {
    return zqm::machine().ldt().entry(zqm::selectorIndex(selector));
}

class DpmiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& m = zqm::machine();
        // The machine is shared by all tests, so the reset must come first; after it, entry 17 is
        // put in place directly, without an INT 31h call that would show up in the call record.
        m.reset();
        m.ldt().set(zqm::selectorIndex(kTarget), Descriptor::make(0x00120000, 0xFFFF, 0xF3));
    }
    static uint16_t allocateOne() {
        auto r = call(0x0000, 0, 1);
        // A failed expectation does not stop the test, so after a refused allocation the value
        // returned would be the error code, not a selector.
        EXPECT_FALSE(r.carry());
        return r.ax;
    }
    static void expectRefused(const RegisterBlock& r, uint16_t code) {
        // A refusal has two halves: carry set, and AX overwritten with the error code.
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, code);
    }
};

TEST_F(DpmiTest, AllocateHandsOutTheLowestFreeEntriesWithTheInitialDescriptor) {
    // Takes entry 1, so that the lowest free one is entry 2: (2 << 3) | 4 (local) | 3 (RPL) =
    // 0x0017.
    zqm::machine().ldt().set(1, Descriptor::make(0, 0, 0xF3));
    auto r = call(0x0000, 0, 1);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 0x0017);  // entry 2, local, RPL 3
    EXPECT_EQ(entryOf(0x0017), Descriptor::make(0, 0, 0xF2));
    EXPECT_TRUE(zqm::machine().ldt().inUse(2));

    // A request for several descriptors answers with the first selector only; the others are the
    // entries that follow, here 3 (0x001F) and 4.
    auto two = call(0x0000, 0, 2);
    ASSERT_FALSE(two.carry());
    EXPECT_EQ(two.ax, 0x001F);
    EXPECT_TRUE(zqm::machine().ldt().inUse(3));
    EXPECT_TRUE(zqm::machine().ldt().inUse(4));
}

TEST_F(DpmiTest, AllocateSkipsEntriesInUseThatHoldZeroBytesAndGivesA32BitClientBigDescriptors) {
    // An empty descriptor that was set still counts as in use. An allocator that looked for zero
    // bytes would hand out entry 1 (0x000F) instead of entry 4 (0x0027).
    for (unsigned i = 1; i <= 3; ++i) zqm::machine().ldt().set(i, Descriptor{});
    // Must precede the allocation, since the client's size decides whether the new descriptor has
    // its big bit set.
    zqm::machine().dpmi().setClient32(true);
    uint16_t selector = allocateOne();
    EXPECT_EQ(selector, 0x0027);
    EXPECT_EQ(entryOf(selector), Descriptor::make(0, 0, 0xF2, false, true));
}

TEST_F(DpmiTest, AllocateRefusesZeroAndAFullTable) {
    expectRefused(call(0x0000, 0, 0), zqm::dpmi::kInvalidValue);
    auto& ldt = zqm::machine().ldt();
    // Entry 0 is left out of the filling, so the refusal below also depends on it not being handed
    // out. Entries already in use, such as kTarget's, keep their contents.
    for (unsigned i = 1; i < zqm::kLdtEntries; ++i) {
        if (!ldt.inUse(i)) ldt.set(i, Descriptor{});
    }
    expectRefused(call(0x0000, 0, 1), zqm::dpmi::kDescriptorUnavailable);
}

TEST_F(DpmiTest, FreeGivesTheEntryBackAndClearsRegistersThatHoldIt) {
    uint16_t selector = allocateOne();
    auto& m = zqm::machine();
    // ES has to hold the selector before the entry is freed; otherwise the check for a cleared
    // register below would prove nothing.
    ASSERT_FALSE(zqm::loadSegment(zqm::SegmentRegister::es, selector));
    auto r = call(0x0001, selector);
    EXPECT_FALSE(r.carry());
    EXPECT_FALSE(m.ldt().inUse(zqm::selectorIndex(selector)));
    EXPECT_TRUE(entryOf(selector).isEmpty());
    EXPECT_EQ(m.processor().es.selector, 0);
    uint16_t v = 0;
    EXPECT_FALSE(zqm::lar16(selector, v));
    // Twice is once too often.
    expectRefused(call(0x0001, selector), zqm::dpmi::kInvalidSelector);
    // The next allocation reuses it.
    EXPECT_EQ(allocateOne(), selector);
}

// A descriptor function called with a selector the client does not own.
struct NotOwnedRow {
    // A std::string, unlike the names in the other tables, because notOwnedRows() joins each name
    // from two parts at run time.
    std::string name;
    uint16_t selector;
    uint16_t function;
};

// Every function that takes a selector, with each kind of selector the client does not own.
std::vector<NotOwnedRow> notOwnedRows() {
    // Crosses three selectors with five functions and leaves out one pair, which gives 14 rows,
    // with names such as GetBase0006_Null0000.
    struct Named {
        const char* name;
        uint16_t value;
    };
    const Named selectors[] = {{"FreeEntry00BF", kFree}, {"Global001B", 0x001B}, {"Null0000", 0}};
    const Named functions[] = {{"Free0001", 0x0001},
                               {"GetBase0006", 0x0006},
                               {"SetBase0007", 0x0007},
                               {"SetLimit0008", 0x0008},
                               {"SetRights0009", 0x0009}};
    std::vector<NotOwnedRow> rows;
    for (const auto& selector : selectors) {
        for (const auto& function : functions) {
            // The base of a present global descriptor is answered (GetBaseOfOtherDescriptors).
            if (function.value == 0x0006 && selector.value == 0x001B) continue;
            rows.push_back(
                {std::string(function.name) + "_" + selector.name, selector.value, function.value});
        }
    }
    return rows;
}

class SelectorsTheClientDoesNotOwn : public DpmiTest,
                                     public ::testing::WithParamInterface<NotOwnedRow> {};

TEST_P(SelectorsTheClientDoesNotOwn, AreRefused) {
    const NotOwnedRow& row = GetParam();
    // Fills the entry behind 0x001B with a present, flat DPL-3 segment, so that the refusal comes
    // from ownership and not from an empty entry.
    zqm::machine().gdt().set(3, Descriptor::make(0, 0xFFFFF, 0xF3, true, true));
    // CX = 0x00F2 is an acceptable rights value for 0009h, so only the selector can be at fault
    // there. For 0008h it makes the limit 0x00F20000, which is not a page end, so the expected
    // code also shows that the selector is checked before the limit.
    expectRefused(call(row.function, row.selector, 0x00F2, 0), zqm::dpmi::kInvalidSelector);
    // A refused setter must not bring the free entry into use as a side effect.
    EXPECT_FALSE(zqm::machine().ldt().inUse(zqm::selectorIndex(kFree)));
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, SelectorsTheClientDoesNotOwn,
                         ::testing::ValuesIn(notOwnedRows()), zqtest::RowName{});

TEST_F(DpmiTest, GetBaseAnswersForDeclaredEntriesWhateverTheRpl) {
    // 0x008C is entry 17 again, local but with RPL 0. Both selectors must give base 0x00120000,
    // split into CX = 0x0012 and DX = 0x0000.
    for (uint16_t selector : {kTarget, uint16_t{0x008C}}) {
        auto r = call(0x0006, selector);
        EXPECT_FALSE(r.carry());
        EXPECT_EQ(r.cx, 0x0012);
        EXPECT_EQ(r.dx, 0x0000);
    }
    // An entry in use answers even when it holds nothing a processor would accept.
    zqm::machine().ldt().set(30, Descriptor::make(0x00345678, 0, 0x00));
    auto r = call(0x0006, zqm::localSelector(30));
    EXPECT_FALSE(r.carry());
    EXPECT_EQ((uint32_t{r.cx} << 16) | r.dx, 0x00345678u);
}

// 0006h for descriptors the client does not own: every present one LAR reports on, in either
// table, answers with its base; the rest are refused.
struct OtherBaseRow {
    const char* name;
    uint16_t selector;
    uint8_t access;
    // When false, the call must be refused as an invalid selector.
    bool answered;
};

class GetBaseOfOtherDescriptors : public DpmiTest,
                                  public ::testing::WithParamInterface<OtherBaseRow> {};

// The descriptor is put straight into its table, so it never passes through an allocation and the
// answer rests on its access byte and selector alone.
TEST_P(GetBaseOfOtherDescriptors, AnswersWhereLarReports) {
    const OtherBaseRow& row = GetParam();
    auto d = Descriptor::make(0x00C0FFEE, 0xFFFF, row.access);
    unsigned index = zqm::selectorIndex(row.selector);
    if (zqm::selectorIsLocal(row.selector)) {
        zqm::machine().ldt().set(index, d);
    } else {
        zqm::machine().gdt().set(index, d);
    }
    auto r = call(0x0006, row.selector);
    if (row.answered) {
        EXPECT_FALSE(r.carry());
        EXPECT_EQ((uint32_t{r.cx} << 16) | r.dx, 0x00C0FFEEu);
    } else {
        expectRefused(r, zqm::dpmi::kInvalidSelector);
    }
}

// The TSS (0xE9) and the DPL-0 conforming code (0x9F) answer because LAR accepts them from level
// 3; the interrupt gate and the DPL-0 data do not. The not-present row is stricter than LAR, which
// ignores presence. The null row places a good descriptor in global entry 0 and must still be
// refused.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, GetBaseOfOtherDescriptors,
    ::testing::Values(OtherBaseRow{"GlobalFlatData007B", 0x007B, 0xF3, true},
                      OtherBaseRow{"GlobalCode0073", 0x0073, 0xFB, true},
                      OtherBaseRow{"GlobalWithRpl0Selector0078", 0x0078, 0xF3, true},
                      OtherBaseRow{"GlobalTss0080", 0x0080, 0xE9, true},
                      OtherBaseRow{"GlobalNotPresent0033", 0x0033, 0x73, false},
                      OtherBaseRow{"GlobalKernelData0068", 0x0068, 0x93, false},
                      OtherBaseRow{"GlobalInterruptGate0088", 0x0088, 0xEE, false},
                      OtherBaseRow{"GlobalConformingKernelCode0090", 0x0090, 0x9F, true},
                      OtherBaseRow{"NullGlobal0003", 0x0003, 0xF3, false}),
    zqtest::RowName{});

TEST_F(DpmiTest, SetBaseTakesAll32Bits) {
    uint16_t selector = allocateOne();
    // CX carries the high word and DX the low one. A base with its top byte set shows that none of
    // the 32 bits is lost.
    EXPECT_FALSE(call(0x0007, selector, 0xFE12, 0x3456).carry());
    EXPECT_EQ(entryOf(selector).base(), 0xFE123456u);
    auto r = call(0x0006, selector);
    EXPECT_EQ(r.cx, 0xFE12);
    EXPECT_EQ(r.dx, 0x3456);
}

struct LimitRow {
    const char* name;
    uint32_t limit;
    bool accepted;
    // The 20-bit field as stored. With granular set, the byte limit is (rawLimit << 12) | 0xFFF,
    // so 0x3FF stands for 0x3FFFFF. Both expectations are ignored in refused rows.
    uint32_t rawLimit;
    bool granular;
};

class SetLimit : public DpmiTest, public ::testing::WithParamInterface<LimitRow> {};

TEST_P(SetLimit, ChoosesGranularityItself) {
    const LimitRow& row = GetParam();
    uint16_t selector = allocateOne();
    // Start from a page-granular descriptor, so that a byte limit must clear G.
    ASSERT_FALSE(call(0x0008, selector, 0xFFFF, 0xFFFF).carry());
    auto r = call(0x0008, selector, static_cast<uint16_t>(row.limit >> 16),
                  static_cast<uint16_t>(row.limit));
    if (!row.accepted) {
        expectRefused(r, zqm::dpmi::kInvalidValue);
        // The refused call must leave the 4 GiB limit set just before it.
        EXPECT_EQ(entryOf(selector).byteLimit(), 0xFFFFFFFFu);
        return;
    }
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(entryOf(selector).rawLimit(), row.rawLimit);
    EXPECT_EQ(entryOf(selector).granular(), row.granular);
    EXPECT_EQ(entryOf(selector).byteLimit(), row.limit);
    uint32_t lsl = 0;
    // Reads the limit back through the processor's own instruction as well, so that the table and
    // LSL must agree.
    ASSERT_TRUE(zqm::lsl32(selector, lsl));
    EXPECT_EQ(lsl, row.limit);
}

// 0xFFFFF is the largest limit that fits the 20-bit field in bytes. Above it the low 12 bits must
// all be set: 0x100FFF is the first such value, while 0x100000 and 0x1FFFFE cannot be expressed.
INSTANTIATE_TEST_SUITE_P(
    Limits, SetLimit,
    ::testing::Values(LimitRow{"Bytes0", 0x0, true, 0x0, false},
                      LimitRow{"BytesFFFF", 0xFFFF, true, 0xFFFF, false},
                      LimitRow{"BytesFFFFF", 0xFFFFF, true, 0xFFFFF, false},
                      LimitRow{"Pages100FFF", 0x100FFF, true, 0x100, true},
                      LimitRow{"Pages3FFFFF", 0x3FFFFF, true, 0x3FF, true},
                      LimitRow{"PagesFFFFFFFF", 0xFFFFFFFF, true, 0xFFFFF, true},
                      LimitRow{"RefusedNotAPageEnd100000", 0x100000, false, 0, false},
                      LimitRow{"RefusedNotAPageEnd1FFFFE", 0x1FFFFE, false, 0, false}),
    zqtest::RowName{});

struct RightsRow {
    const char* name;
    // CL is the access byte. In CH, 0x80 is granularity, 0x40 big and 0x10 available; 0x20 is
    // reserved and must be clear for a present segment.
    uint8_t cl, ch;
    bool accepted;
};

class SetRights : public DpmiTest, public ::testing::WithParamInterface<RightsRow> {};

TEST_P(SetRights, FollowsTheStandardsRules) {
    const RightsRow& row = GetParam();
    uint16_t selector = allocateOne();
    // Gives the limit a known value with bits 19:16 clear. If CH = 0x0F were taken as limit bits,
    // the raw limit would become 0xF0FFF.
    ASSERT_FALSE(call(0x0008, selector, 0x0000, 0x0FFF).carry());
    // A copy on purpose: a reference would follow the table, and the comparison after a refusal
    // could never fail.
    Descriptor before = entryOf(selector);
    auto r = call(0x0009, selector, static_cast<uint16_t>((row.ch << 8) | row.cl));
    if (!row.accepted) {
        expectRefused(r, zqm::dpmi::kInvalidValue);
        EXPECT_EQ(entryOf(selector), before);
        return;
    }
    EXPECT_FALSE(r.carry());
    const Descriptor& d = entryOf(selector);
    EXPECT_EQ(d.access(), row.cl);
    EXPECT_EQ(d.granular(), (row.ch & 0x80) != 0);
    EXPECT_EQ(d.big(), (row.ch & 0x40) != 0);
    EXPECT_EQ(d.available(), (row.ch & 0x10) != 0);
    // The low nibble of CH is not the limit.
    EXPECT_EQ(d.rawLimit(), 0x0FFFu);
    EXPECT_EQ(d.base(), before.base());
}

// A present descriptor must be a DPL-3 data segment or readable, non-conforming code. Clearing the
// present bit lifts the type and reserved-bit rules, so 0xF8 is refused but 0x78 accepted, while
// DPL 3 and the S bit stay required, as 0x12 and 0x62 show.
INSTANTIATE_TEST_SUITE_P(
    Rights, SetRights,
    ::testing::Values(RightsRow{"ReadOnlyData", 0xF0, 0x00, true},
                      RightsRow{"ReadWriteDataAccessed", 0xF3, 0x00, true},
                      RightsRow{"ExpandDown", 0xF6, 0x40, true},
                      RightsRow{"ReadableCode", 0xFA, 0x40, true},
                      RightsRow{"GranularBigAvailable", 0xF2, 0xD0, true},
                      RightsRow{"LowNibbleOfChIgnored", 0xF2, 0x0F, true},
                      RightsRow{"ExecuteOnlyCode", 0xF8, 0x00, false},
                      RightsRow{"ConformingCode", 0xFE, 0x00, false},
                      RightsRow{"Dpl0", 0x92, 0x00, false}, RightsRow{"Dpl2", 0xD2, 0x00, false},
                      RightsRow{"SystemDescriptor", 0xE2, 0x00, false},
                      RightsRow{"ReservedChBit", 0xF2, 0x20, false},
                      // Not present: anything but the privilege level and the S bit.
                      RightsRow{"NotPresentData", 0x72, 0x00, true},
                      RightsRow{"NotPresentExecuteOnly", 0x78, 0x00, true},
                      RightsRow{"NotPresentConforming", 0x7C, 0x00, true},
                      RightsRow{"NotPresentReservedChBit", 0x72, 0x20, true},
                      RightsRow{"NotPresentDpl0", 0x12, 0x00, false},
                      RightsRow{"NotPresentSystem", 0x62, 0x00, false}),
    zqtest::RowName{});

struct ChRow {
    const char* name;
    uint8_t ch;
};

class SetRightsLeavesLimitBits19To16 : public DpmiTest,
                                       public ::testing::WithParamInterface<ChRow> {};

TEST_P(SetRightsLeavesLimitBits19To16, WhateverTheLowNibbleOfCh) {
    const uint8_t ch = GetParam().ch;
    uint16_t selector = allocateOne();
    // 0xABCDE fits in 20 bits, so it is stored in bytes with 0xA in bits 19:16. A host that copied
    // CH's low nibble would turn it into 0x5BCDE for CH = 0x45.
    ASSERT_FALSE(call(0x0008, selector, 0x000A, 0xBCDE).carry());
    ASSERT_FALSE(call(0x0009, selector, static_cast<uint16_t>((ch << 8) | 0xF2)).carry());
    EXPECT_EQ(entryOf(selector).rawLimit(), 0xABCDEu);
    // Only the big flag is set, from CH bit 0x40.
    EXPECT_EQ(entryOf(selector).flagsNibble(), 0x4);
}

INSTANTIATE_TEST_SUITE_P(Ch, SetRightsLeavesLimitBits19To16,
                         ::testing::Values(ChRow{"Ch40", 0x40}, ChRow{"Ch45", 0x45},
                                           ChRow{"Ch4A", 0x4A}, ChRow{"Ch4F", 0x4F}),
                         zqtest::RowName{});

TEST_F(DpmiTest, ChangesReachASegmentRegisterThatHoldsTheSelector) {
    auto& m = zqm::machine();
    m.memory().commit(0x00300000, 0x1000);
    uint8_t mark = 0x77;
    m.memory().write(0x00300010, &mark, 1);
    uint16_t selector = allocateOne();
    // ES is loaded while the descriptor still has base 0 and limit 0, and is not loaded again.
    // Without a refresh by the two calls below, reading offset 0x10 would exceed the old limit and
    // fault; with it, the read reaches 0x00300000 + 0x10, where the mark lies.
    ASSERT_FALSE(zqm::loadSegment(zqm::SegmentRegister::es, selector));
    ASSERT_FALSE(call(0x0007, selector, 0x0030, 0x0000).carry());
    ASSERT_FALSE(call(0x0008, selector, 0x0000, 0x00FF).carry());
    uint8_t value = 0;
    EXPECT_FALSE(zqm::readSegmentByte(zqm::SegmentRegister::es, 0x10, value));
    EXPECT_EQ(value, 0x77);
}

struct FunctionRow {
    const char* name;
    uint16_t function;
};

class EveryOtherFunction : public DpmiTest, public ::testing::WithParamInterface<FunctionRow> {};

TEST_P(EveryOtherFunction, SetsCarry) {
    // kTarget is a selector the client owns, so the refusal can only be about the function number.
    expectRefused(call(GetParam().function, kTarget, 1, 0), zqm::dpmi::kUnsupportedFunction);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, EveryOtherFunction,
    ::testing::Values(FunctionRow{"Function0002", 0x0002}, FunctionRow{"Function0003", 0x0003},
                      FunctionRow{"Function000A", 0x000A}, FunctionRow{"Function000B", 0x000B},
                      FunctionRow{"Function0100", 0x0100}, FunctionRow{"Function0501", 0x0501},
                      FunctionRow{"Function0400", 0x0400}),
    zqtest::RowName{});

TEST_F(DpmiTest, RecordsAndLogsEveryCallWithRegistersBeforeAndAfter) {
    auto& m = zqm::machine();
    m.log().startCapture();
    uint16_t selector = allocateOne();
    // A refused call is recorded and logged like any other; only AX and carry differ between its
    // two halves.
    call(0x0001, kFree);
    m.log().stopCapture();
    // Exactly two, since the fixture sets up its descriptor without INT 31h.
    ASSERT_EQ(m.dpmi().calls().size(), 2u);
    EXPECT_EQ(m.dpmi().calls()[0].in.ax, 0x0000);
    EXPECT_EQ(m.dpmi().calls()[0].in.cx, 1);
    EXPECT_EQ(m.dpmi().calls()[0].out.ax, selector);
    EXPECT_FALSE(m.dpmi().calls()[0].out.carry());
    EXPECT_TRUE(m.dpmi().calls()[1].out.carry());
    EXPECT_EQ(m.log().captured(),
              (std::vector<std::string>{
                  "int31 AX=0000 BX=0000 CX=0001 DX=0000 -> CF=0 AX=000F BX=0000 CX=0001 DX=0000",
                  "int31 AX=0001 BX=00BF CX=0000 DX=0000 -> CF=1 AX=8022 BX=00BF CX=0000 "
                  "DX=0000"}));
}

TEST_F(DpmiTest, TheRecordKeepsTheLatestCallsAndDoesNotGrowWithEveryCall) {
    auto& m = zqm::machine();
    size_t most = 0;
    for (uint16_t i = 0; i < 5000; ++i) {
        // The answer overwrites CX with the base's high word, so the count survives only in the
        // recorded input.
        call(0x0006, kTarget, i);  // get base, CX a count to tell the calls apart
        // Sampled after every call, because a record that is trimmed now and then could exceed the
        // bound between trims and still end up small.
        most = std::max(most, m.dpmi().calls().size());
    }
    EXPECT_LE(most, 1024u);
    const auto& calls = m.dpmi().calls();
    // At least 512 calls must be kept. The oldest one kept then has the count 5000 - size: with
    // 1000 kept, the counts run from 4000 to 4999.
    ASSERT_GE(calls.size(), 512u);
    // The latest calls, in order and without a gap.
    for (size_t i = 0; i < calls.size(); ++i)
        ASSERT_EQ(calls[i].in.cx, 5000 - calls.size() + i) << i;
}

}  // namespace
