// The descriptor's named fields against the access bytes and flags the manuals give.
#include <gtest/gtest.h>

#include "machine/descriptor.h"
#include "tests/support/cases.h"

namespace {

using zqm::accessByte;
using zqm::Descriptor;
using zqm::SystemType;
namespace segment = zqm::segment;

// An access byte put together from its fields, the byte the manuals give for it, and the kind
// a descriptor with it reads back as.
struct KindRow {
    const char* name;
    uint8_t access;
    uint8_t expected;
    bool code, data, writable, readable, conforming, expandDown;
    int system;  // the SystemType value, or -1 for a code or data segment
};

constexpr unsigned sys(SystemType t) {
    return static_cast<unsigned>(t);
}

const KindRow kKinds[] = {
    {"ReadWriteData", accessByte(true, 3, true, segment::kWritable), 0xF2, false, true, true, true,
     false, false, -1},
    {"AccessedExpandDownDataDpl1",
     accessByte(true, 1, true, segment::kExpandDown | segment::kWritable | segment::kAccessed),
     0xB7, false, true, true, true, false, true, -1},
    {"ReadableCode", accessByte(true, 3, true, segment::kCode | segment::kReadable), 0xFA, true,
     false, false, true, false, false, -1},
    {"ExecuteOnlyConformingCodeNotPresent",
     accessByte(false, 0, true, segment::kCode | segment::kConforming), 0x1C, true, false, false,
     false, true, false, -1},
    {"Available386Tss", accessByte(true, 0, false, sys(SystemType::available386Tss)), 0x89, false,
     false, false, false, false, false, 0x9},
    {"Ldt", accessByte(true, 0, false, sys(SystemType::ldt)), 0x82, false, false, false, false,
     false, false, 0x2},
    {"CallGate386Dpl3", accessByte(true, 3, false, sys(SystemType::callGate386)), 0xEC, false,
     false, false, false, false, false, 0xC},
};

class AccessBytesFromTheirFields : public ::testing::TestWithParam<KindRow> {};

TEST_P(AccessBytesFromTheirFields, ReadBackAsTheirKinds) {
    const KindRow& c = GetParam();
    EXPECT_EQ(c.access, c.expected);
    Descriptor d = Descriptor::make(0, 0, c.access);
    EXPECT_EQ(d.isCode(), c.code);
    EXPECT_EQ(d.isData(), c.data);
    EXPECT_EQ(d.writable(), c.writable);
    EXPECT_EQ(d.readable(), c.readable);
    EXPECT_EQ(d.conforming(), c.conforming);
    EXPECT_EQ(d.expandDown(), c.expandDown);
    for (unsigned t = 0; t < 16; ++t)
        EXPECT_EQ(d.isSystem(static_cast<SystemType>(t)), c.system == static_cast<int>(t)) << t;
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccessBytesFromTheirFields, ::testing::ValuesIn(kKinds),
                         zqtest::RowName{});

TEST(Descriptor, FlagsAndAccessRights) {
    // G, D/B, L and AVL all set, limit 19:16 = 5.
    Descriptor d = Descriptor::make(0x12345678, 0x5ABCD, 0xF3);
    d.setFlagsNibble(0xF);
    EXPECT_TRUE(d.longCode());
    d.setGranular(false);
    EXPECT_EQ(d.flagsNibble(), 0x7) << "only G changes";
    EXPECT_EQ(d.rawLimit(), 0x5ABCDu);
    d.setFlags(true, true, true);
    EXPECT_EQ(d.flagsNibble(), 0xD) << "G, B and AVL; L cleared";
    EXPECT_EQ(d.accessRights16(), 0xF300);
    EXPECT_EQ(d.accessRights32(), 0x00D5F300u);
    d.setAccess(0xF2);
    d.setAccessed();
    EXPECT_EQ(d.access(), 0xF3);
}

}  // namespace
