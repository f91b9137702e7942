// The descriptor instructions and segment loads against descriptors of every kind, seen from
// privilege level 3, by the manuals' rules. The DPL-3 code and data forms that Linux's
// modify_ldt installs are also compared with the real processor (cpu_oracle_test.cpp);
// system descriptors, gates, DPL 0-2 and present conforming code cannot be installed there, so
// for those these tables are the only check.
#include <gtest/gtest.h>

#include <string>

#include "machine/machine.h"
#include "tests/support/cases.h"
#include "tests/support/debuggee_pages.h"

namespace {

using zqm::Descriptor;
using zqm::Fault;
using zqm::SegmentRegister;

constexpr uint16_t kSelector = 0x0087;  // local entry 16, RPL 3
constexpr uint16_t kUntouched16 = 0xDEAD;
constexpr uint32_t kUntouched32 = 0xDEADBEEF;

class ProcessorTest : public ::testing::Test {
  protected:
    void SetUp() override { zqm::machine().reset(); }
    static void place(uint16_t selector, const Descriptor& d) {
        if (zqm::selectorIsLocal(selector)) {
            zqm::machine().ldt().set(zqm::selectorIndex(selector), d);
        } else {
            zqm::machine().gdt().set(zqm::selectorIndex(selector), d);
        }
    }
};

// What each instruction answers for one descriptor. Zero-flag-clear rows leave the destination
// as it was.
struct Row {
    const char* name;
    Descriptor descriptor;
    uint16_t selector;
    bool lar, lsl, verr, verw;
    uint32_t lar32;  // expected 32-bit LAR value when lar
    uint32_t limit;  // expected 32-bit LSL value when lsl
};

Descriptor data(uint8_t access, uint32_t rawLimit = 0x1234, bool granular = false,
                bool big = false) {
    return Descriptor::make(0x00120000, rawLimit, access, granular, big);
}

std::vector<Row> instructionRows() {
    std::vector<Row> rows;
    // Code and data descriptors of every type, present, DPL 3: LAR and LSL take them all;
    // VERR refuses only execute-only code, conforming or not; VERW takes writable data only.
    for (uint8_t type = 0; type < 16; ++type) {
        auto access = static_cast<uint8_t>(0xF0 | type);
        bool executeOnly = (type & 8) && !(type & 2);
        bool writableData = !(type & 8) && (type & 2);
        static const char* kNames[] = {
            "RoData",       "RoDataAccessed", "RwData",       "RwDataAccessed",
            "RoExpandDown", "RoExpandDownA",  "RwExpandDown", "RwExpandDownA",
            "ExecOnly",     "ExecOnlyA",      "ExecRead",     "ExecReadA",
            "ExecOnlyConf", "ExecOnlyConfA",  "ExecReadConf", "ExecReadConfA"};
        rows.push_back({kNames[type], data(access, 0x1234, false, true), kSelector, true, true,
                        !executeOnly, writableData, 0x00400000u | (uint32_t{access} << 8), 0x1234});
    }
    // System descriptors and gates, DPL 3: LAR takes TSSs, the LDT, call and task gates; LSL
    // only TSSs and the LDT; VERR and VERW none.
    struct SystemType {
        const char* name;
        uint8_t type;
        bool lar, lsl;
    };
    static constexpr SystemType kSystem[] = {
        {"Reserved0", 0x0, false, false}, {"Tss16", 0x1, true, true},
        {"Ldt", 0x2, true, true},         {"BusyTss16", 0x3, true, true},
        {"CallGate16", 0x4, true, false}, {"TaskGate", 0x5, true, false},
        {"IntGate16", 0x6, false, false}, {"TrapGate16", 0x7, false, false},
        {"Reserved8", 0x8, false, false}, {"Tss32", 0x9, true, true},
        {"ReservedA", 0xA, false, false}, {"BusyTss32", 0xB, true, true},
        {"CallGate32", 0xC, true, false}, {"ReservedD", 0xD, false, false},
        {"IntGate32", 0xE, false, false}, {"TrapGate32", 0xF, false, false},
    };
    for (const auto& s : kSystem) {
        auto access = static_cast<uint8_t>(0xE0 | s.type);
        rows.push_back({s.name, data(access), kSelector, s.lar, s.lsl, false, false,
                        uint32_t{access} << 8, 0x1234});
    }
    // Presence is not looked at.
    rows.push_back(
        {"NotPresentData", data(0x73), kSelector, true, true, true, true, 0x7300, 0x1234});
    // Privilege: DPL 0 is out of reach from level 3 unless the segment is conforming code.
    rows.push_back({"Dpl0Data", data(0x93), kSelector, false, false, false, false, 0, 0});
    rows.push_back({"Dpl0Code", data(0x9A), kSelector, false, false, false, false, 0, 0});
    rows.push_back({"Dpl0Tss", data(0x89), kSelector, false, false, false, false, 0, 0});
    rows.push_back(
        {"Dpl0ConformingReadable", data(0x9E), kSelector, true, true, true, false, 0x9E00, 0x1234});
    rows.push_back({"Dpl0ConformingExecOnly", data(0x9C), kSelector, true, true, false, false,
                    0x9C00, 0x1234});
    rows.push_back({"Dpl2DataRpl3", data(0xD3), kSelector, false, false, false, false, 0, 0});
    // RPL 0 does not lift the client above its own level 3.
    rows.push_back({"Dpl2DataRpl0", data(0xD3), 0x0084, false, false, false, false, 0, 0});
    rows.push_back({"Dpl3DataRpl0", data(0xF3), 0x0084, true, true, true, true, 0xF300, 0x1234});
    // Limits: page granularity scales the raw field; LSL ignores expand-down.
    rows.push_back({"PageGranular1MiB", data(0xF3, 0xFF, true), kSelector, true, true, true, true,
                    0x0080F300, 0xFFFFF});
    rows.push_back({"PageGranular4GiB", data(0xF3, 0xFFFFF, true, true), kSelector, true, true,
                    true, true, 0x00CFF300, 0xFFFFFFFF});
    rows.push_back(
        {"ExpandDownLimit", data(0xF7, 0x0FFF), kSelector, true, true, true, true, 0xF700, 0x0FFF});
    // The 32-bit LAR value carries limit bits 19:16 (undefined in the manuals, passed through
    // by the processor) and AVL.
    rows.push_back({"HighLimitNibble", Descriptor::make(0, 0xF1234, 0xF3, false, false, true),
                    kSelector, true, true, true, true, 0x001FF300, 0xF1234});
    // Entry 0 of the local table is a real entry: only global index 0 is null.
    rows.push_back({"LocalEntryZero", data(0xF3), 0x0007, true, true, true, true, 0xF300, 0x1234});
    // Global entries answer as local ones do.
    rows.push_back({"GlobalData", data(0xF3), 0x001B, true, true, true, true, 0xF300, 0x1234});
    return rows;
}

class InstructionTable : public ProcessorTest, public ::testing::WithParamInterface<Row> {};

TEST_P(InstructionTable, AnswersAsA386) {
    const Row& r = GetParam();
    place(r.selector, r.descriptor);
    uint16_t lar16 = kUntouched16, lsl16 = kUntouched16;
    uint32_t lar32 = kUntouched32, lsl32 = kUntouched32;
    EXPECT_EQ(zqm::lar16(r.selector, lar16), r.lar);
    EXPECT_EQ(zqm::lar32(r.selector, lar32), r.lar);
    EXPECT_EQ(zqm::lsl16(r.selector, lsl16), r.lsl);
    EXPECT_EQ(zqm::lsl32(r.selector, lsl32), r.lsl);
    EXPECT_EQ(zqm::verr(r.selector), r.verr);
    EXPECT_EQ(zqm::verw(r.selector), r.verw);
    EXPECT_EQ(lar16, r.lar ? static_cast<uint16_t>(r.lar32 & 0xFF00) : kUntouched16);
    EXPECT_EQ(lar32, r.lar ? r.lar32 : kUntouched32);
    EXPECT_EQ(lsl16, r.lsl ? static_cast<uint16_t>(r.limit) : kUntouched16);
    EXPECT_EQ(lsl32, r.lsl ? r.limit : kUntouched32);
    // None of them touches the descriptor (no accessed bit).
    const Descriptor* after = zqm::machine().descriptorFor(r.selector);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(*after, r.descriptor);
}

INSTANTIATE_TEST_SUITE_P(DescriptorKinds, InstructionTable, ::testing::ValuesIn(instructionRows()),
                         zqtest::RowName{});

// Selectors with no descriptor behind them.
struct NoDescriptorRow {
    const char* name;
    uint16_t selector;
};

class NullBeyondTheTableAndFreeEntries : public ProcessorTest,
                                         public ::testing::WithParamInterface<NoDescriptorRow> {};

TEST_P(NullBeyondTheTableAndFreeEntries, SetNoZeroFlag) {
    const uint16_t selector = GetParam().selector;
    // A descriptor in global entry 0 must not make the null selectors usable.
    zqm::machine().gdt().set(0, data(0xF3));
    uint16_t v16 = kUntouched16;
    uint32_t v32 = kUntouched32;
    EXPECT_FALSE(zqm::lar16(selector, v16));
    EXPECT_FALSE(zqm::lar32(selector, v32));
    EXPECT_FALSE(zqm::lsl16(selector, v16));
    EXPECT_FALSE(zqm::lsl32(selector, v32));
    EXPECT_FALSE(zqm::verr(selector));
    EXPECT_FALSE(zqm::verw(selector));
    EXPECT_EQ(v16, kUntouched16);
    EXPECT_EQ(v32, kUntouched32);
}

INSTANTIATE_TEST_SUITE_P(Selectors, NullBeyondTheTableAndFreeEntries,
                         ::testing::Values(NoDescriptorRow{"Null0000", 0x0000},
                                           NoDescriptorRow{"Null0001", 0x0001},
                                           NoDescriptorRow{"Null0002", 0x0002},
                                           NoDescriptorRow{"Null0003", 0x0003},
                                           NoDescriptorRow{"GlobalBeyondTheTable0083", 0x0083},
                                           NoDescriptorRow{"GlobalBeyondTheTableFFFB", 0xFFFB},
                                           NoDescriptorRow{"FreeLocalEntry00BF", 0x00BF}),
                         zqtest::RowName{});

// A segment load: which descriptors fault, with which vector and error code.
struct LoadRow {
    const char* name;
    uint16_t selector;
    uint8_t access;  // placed at the selector's entry unless 0
    std::optional<Fault> fault;
};

class LoadTable : public ProcessorTest, public ::testing::WithParamInterface<LoadRow> {};

TEST_P(LoadTable, ChecksInTheProcessorsOrder) {
    const LoadRow& r = GetParam();
    if (r.access) place(r.selector, data(r.access));
    zqm::machine().processor().es.selector = 0x1234;
    auto fault = zqm::loadSegment(SegmentRegister::es, r.selector);
    EXPECT_EQ(fault, r.fault);
    // A faulting load leaves the register as it was.
    EXPECT_EQ(zqm::machine().processor().es.selector, r.fault ? 0x1234 : r.selector);
}

constexpr Fault gp(uint32_t code) {
    return Fault{Fault::kGeneralProtection, code, 0};
}
constexpr Fault np(uint32_t code) {
    return Fault{Fault::kNotPresent, code, 0};
}

INSTANTIATE_TEST_SUITE_P(Loads, LoadTable,
                         ::testing::Values(LoadRow{"NullIsAllowed", 0x0003, 0, std::nullopt},
                                           LoadRow{"ReadWriteData", kSelector, 0xF3, std::nullopt},
                                           LoadRow{"ReadableCode", kSelector, 0xFB, std::nullopt},
                                           LoadRow{"ConformingDpl0", kSelector, 0x9E, std::nullopt},
                                           LoadRow{"BeyondTheGlobalTable", 0x00FB, 0, gp(0x00F8)},
                                           LoadRow{"FreeEntry", kSelector, 0, gp(0x0084)},
                                           LoadRow{"SystemDescriptor", kSelector, 0xE9, gp(0x0084)},
                                           LoadRow{"ExecuteOnlyCode", kSelector, 0xF9, gp(0x0084)},
                                           LoadRow{"Dpl0Data", kSelector, 0x93, gp(0x0084)},
                                           LoadRow{"NotPresent", kSelector, 0x73, np(0x0084)},
                                           // Type and privilege come before presence.
                                           LoadRow{"NotPresentDpl0", kSelector, 0x13, gp(0x0084)},
                                           LoadRow{"NotPresentSystem", kSelector, 0x69,
                                                   gp(0x0084)}),
                         zqtest::RowName{});

TEST_F(ProcessorTest, SuccessfulLoadSetsTheAccessedBitAndAFaultingOneDoesNot) {
    place(kSelector, data(0xF2));
    place(0x008F, data(0x72));
    ASSERT_FALSE(zqm::loadSegment(SegmentRegister::ds, kSelector));
    EXPECT_EQ(zqm::machine().descriptorFor(kSelector)->access(), 0xF3);
    ASSERT_TRUE(zqm::loadSegment(SegmentRegister::ds, 0x008F));
    EXPECT_EQ(zqm::machine().descriptorFor(0x008F)->access(), 0x72);
}

TEST_F(ProcessorTest, ReadThroughANullRegisterFaults) {
    ASSERT_FALSE(zqm::loadSegment(SegmentRegister::gs, 0));
    uint8_t value = 0;
    EXPECT_EQ(zqm::readSegmentByte(SegmentRegister::gs, 0, value), gp(0));
}

// Reads after a load: the limit check of expand-up and expand-down segments and the page check.
struct ReadRow {
    const char* name;
    Descriptor descriptor;
    uint32_t offset;
    bool faults;
};

class ReadTable : public ProcessorTest, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(ReadTable, LimitCheck) {
    const ReadRow& r = GetParam();
    auto& memory = zqm::machine().memory();
    memory.commit(0, 0x20000);
    uint32_t linear = r.descriptor.base() + r.offset;
    // The byte under test is committed and marked, so that only the limit check can fail; at
    // the top of the linear space it is the debuggee's page, which only a page source gives.
    zqtest::DebuggeePages top;
    uint8_t mark = 0x5A;
    if (linear >= zqm::kPlatformBase) {
        top.put(linear, mark);
    } else {
        if (linear >= 0x20000) memory.commit(linear, 1);
        memory.write(linear, &mark, 1);
    }
    place(kSelector, r.descriptor);
    ASSERT_FALSE(zqm::loadSegment(SegmentRegister::es, kSelector));
    uint8_t value = 0;
    auto fault = zqm::readSegmentByte(SegmentRegister::es, r.offset, value);
    if (r.faults) {
        EXPECT_EQ(fault, gp(0));
    } else {
        EXPECT_FALSE(fault);
        EXPECT_EQ(value, 0x5A);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ReadTable,
    ::testing::Values(
        ReadRow{"ExpandUpAtLimit", Descriptor::make(0x1000, 0x0F, 0xF3), 0x0F, false},
        ReadRow{"ExpandUpPastLimit", Descriptor::make(0x1000, 0x0F, 0xF3), 0x10, true},
        ReadRow{"OneByteSegment", Descriptor::make(0x1000, 0, 0xF3), 0, false},
        ReadRow{"PageGranularLastByte", Descriptor::make(0x1000, 0, 0xF3, true), 0xFFF, false},
        ReadRow{"PageGranularPastEnd", Descriptor::make(0x1000, 0, 0xF3, true), 0x1000, true},
        ReadRow{"ReadableCode", Descriptor::make(0x1000, 0xFF, 0xFB), 0x80, false},
        ReadRow{"ExpandDownAtLimit", Descriptor::make(0, 0x0FFF, 0xF7), 0x0FFF, true},
        ReadRow{"ExpandDownAboveLimit", Descriptor::make(0, 0x0FFF, 0xF7), 0x1000, false},
        ReadRow{"ExpandDownTop16", Descriptor::make(0, 0x0FFF, 0xF7), 0xFFFF, false},
        ReadRow{"ExpandDownPast16", Descriptor::make(0, 0x0FFF, 0xF7), 0x10000, true},
        ReadRow{"ExpandDownBigPast16", Descriptor::make(0, 0x0FFF, 0xF7, false, true), 0x10000,
                false},
        ReadRow{"ExpandDownBigTop", Descriptor::make(0, 0x0FFF, 0xF7, false, true), 0xFFFFFFFF,
                false},
        ReadRow{"ExpandDownZeroLimitOffset0", Descriptor::make(0, 0, 0xF7), 0, true},
        ReadRow{"ExpandDownZeroLimitOffset1", Descriptor::make(0, 0, 0xF7), 1, false},
        ReadRow{"ExpandDownGranular", Descriptor::make(0, 0, 0xF7, true), 0x0FFF, true},
        ReadRow{"ExpandDownGranularFirst", Descriptor::make(0, 0, 0xF7, true), 0x1000, false}),
    zqtest::RowName{});

TEST_F(ProcessorTest, UncommittedPageWithinTheLimitIsAPageFault) {
    auto& memory = zqm::machine().memory();
    memory.commit(0x120000, 0x1000);
    place(kSelector, Descriptor::make(0x120000, 0x1FFF, 0xF3));
    ASSERT_FALSE(zqm::loadSegment(SegmentRegister::es, kSelector));
    uint8_t value = 0;
    EXPECT_FALSE(zqm::readSegmentByte(SegmentRegister::es, 0xFFF, value));
    EXPECT_EQ(zqm::readSegmentByte(SegmentRegister::es, 0x1000, value),
              (Fault{Fault::kPageFault, 4, 0x121000}));
}

TEST_F(ProcessorTest, ReadThroughASelectorRestoresTheScratchRegister) {
    auto& m = zqm::machine();
    m.memory().commit(0x120000, 0x1000);
    uint8_t bytes[] = {0x11, 0x22, 0x33};
    m.memory().write(0x120000, bytes, sizeof bytes);
    place(kSelector, Descriptor::make(0x120000, 0xFFF, 0xF3));
    place(0x008F, Descriptor::make(0x120000, 0xFFF, 0x73));
    place(0x0097, Descriptor::make(0x120000, 0x0FFF, 0xF3));
    ASSERT_FALSE(zqm::loadSegment(SegmentRegister::fs, 0x0097));

    auto ok = zqm::readByteThrough(kSelector, 2, zqm::AddressSize::bits32);
    EXPECT_FALSE(ok.fault);
    EXPECT_EQ(ok.value, 0x33);
    // 16-bit addressing drops the offset's high word before the limit check.
    auto wrapped = zqm::readByteThrough(kSelector, 0x10001, zqm::AddressSize::bits16);
    EXPECT_FALSE(wrapped.fault);
    EXPECT_EQ(wrapped.value, 0x22);
    auto beyond = zqm::readByteThrough(kSelector, 0x10001, zqm::AddressSize::bits32);
    EXPECT_EQ(beyond.fault, gp(0));
    auto absent = zqm::readByteThrough(0x008F, 0, zqm::AddressSize::bits32);
    EXPECT_EQ(absent.fault, np(0x008C));

    EXPECT_EQ(m.processor().fs.selector, 0x0097);
    uint8_t value = 0;
    EXPECT_FALSE(zqm::readSegmentByte(SegmentRegister::fs, 0, value));
    EXPECT_EQ(value, 0x11);
}

TEST_F(ProcessorTest, InstructionsAndReadsAreLogged) {
    auto& m = zqm::machine();
    place(kSelector, Descriptor::make(0, 0xFF, 0xF3));
    m.log().startCapture();
    uint16_t v16 = 0;
    uint32_t v32 = 0;
    zqm::lar16(kSelector, v16);
    zqm::lsl32(kSelector, v32);
    zqm::verr(0x008F);
    zqm::verw(kSelector);
    zqm::readByteThrough(kSelector, 0x10, zqm::AddressSize::bits32);
    m.log().stopCapture();
    EXPECT_EQ(m.log().captured(),
              (std::vector<std::string>{"lar16 0087 -> ZF=1 F300", "lsl32 0087 -> ZF=1 000000FF",
                                        "verr 008F -> ZF=0", "verw 0087 -> ZF=1",
                                        "read 0087:00000010 -> #PF(0004) at 00000010"}));
}

}  // namespace
