// The guest's descriptor tables read through a fake memory, and their copy in the machine's.
#include "host/live/guesttables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "machine/machine.h"
#include "tests/support/cases.h"

namespace zqhost {
namespace {

// Entry i of a table at `base` describes a segment at i * 0x1000; pages in `unreadable` cannot
// be read.
struct FakeGuest {
    struct Call {
        uint32_t linear, size;
        bool operator==(const Call&) const = default;
    };
    uint32_t base = 0;
    std::set<uint32_t> unreadable;
    std::vector<Call> calls;

    static zqm::Descriptor entry(unsigned i) {
        return zqm::Descriptor::make(i * 0x1000, 0xFFF, 0xF2);
    }
    GuestTables::Fetch fetch() {
        return [this](uint32_t linear, uint8_t* out, uint32_t size) {
            calls.push_back({linear, size});
            for (uint32_t k = 0; k < size; ++k) {
                uint32_t at = linear + k;
                if (unreadable.count(at / zqm::kPageSize)) return false;
                out[k] = entry((at - base) / 8).raw[(at - base) % 8];
            }
            return true;
        };
    }
};

using Call = FakeGuest::Call;

GuestState gdtAt(uint32_t base, uint32_t limit) {
    GuestState s;
    s.gdtBase = base;
    s.gdtLimit = limit;
    return s;
}

struct GdtRow {
    const char* name;
    uint32_t base, limit;
    std::set<uint32_t> unreadable;
    size_t entries;
    std::vector<Call> calls;
    std::vector<unsigned> empty;  // entries left empty
};

class GuestTablesGdt : public ::testing::TestWithParam<GdtRow> {};

TEST_P(GuestTablesGdt, TheGdtIsReadAPageAtATimeAsTheLimitSays) {
    const GdtRow& c = GetParam();
    FakeGuest guest;
    guest.base = c.base;
    guest.unreadable = c.unreadable;
    GuestTables tables;
    tables.read(gdtAt(c.base, c.limit), guest.fetch());
    ASSERT_EQ(tables.gdt().size(), c.entries);
    EXPECT_TRUE(tables.ldt().empty());  // no LDT selector
    EXPECT_EQ(guest.calls, c.calls);
    for (unsigned i = 0; i < c.entries; ++i) {
        bool empty = c.unreadable.count((c.base + i * 8) / zqm::kPageSize) != 0;
        EXPECT_EQ(tables.gdt()[i], empty ? zqm::Descriptor{} : FakeGuest::entry(i)) << i;
    }
    for (unsigned i : c.empty) EXPECT_EQ(tables.gdt()[i], zqm::Descriptor{}) << i;
}

const GdtRow kGdts[] = {
    {"FiveEntries", 0x1000, 0x27, {}, 5, {{0x1000, 40}}, {}},
    {"ALimitOneShortOfASixth", 0x1000, 0x2e, {}, 5, {{0x1000, 40}}, {}},
    {"Six", 0x1000, 0x2f, {}, 6, {{0x1000, 48}}, {}},
    {"None", 0x1000, 0, {}, 0, {}, {}},
    {"AcrossAPage", 0x1f80, 0xff, {}, 32, {{0x1f80, 128}, {0x2000, 128}}, {}},
    {"TheSecondPageUnreadable",
     0x1f80,
     0xff,
     {0x2},
     32,
     {{0x1f80, 128}, {0x2000, 128}},
     {16, 17, 30, 31}},
    // An entry that straddles two pages is read by itself.
    {"AnEntryAcrossAPage", 0x1ffc, 0x17, {}, 3, {{0x1ffc, 8}, {0x2004, 16}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, GuestTablesGdt, ::testing::ValuesIn(kGdts), zqtest::RowName{});

// A limit past 64 KiB: the processor's tables are no larger, and neither is the copy.
TEST(GuestTables, AGdtLimitPast64KiBReadsNoMoreThanTheProcessorsLargestTable) {
    FakeGuest guest;
    guest.base = 0x10000;
    GuestTables tables;
    tables.read(gdtAt(0x10000, 0xffffff), guest.fetch());
    ASSERT_EQ(tables.gdt().size(), 8192u);
    EXPECT_EQ(tables.gdt()[8191], FakeGuest::entry(8191));
    EXPECT_EQ(guest.calls.size(), 16u);  // a page each
}

// The same for the LDT, whose descriptor can name a limit of up to 4 GiB: a guest's absurd
// 7FFFFFFF is read as 8192 entries.
TEST(GuestTables, AnLdtLimitPast64KiBReadsNoMoreThanTheProcessorsLargestTable) {
    FakeGuest guest;
    guest.base = 0x10000;
    GuestState s = gdtAt(0x10000, 0x7);
    s.ldt = {0x0018, 0x10000, 0x7fffffff, 0x8200};
    GuestTables tables;
    tables.read(s, guest.fetch());
    ASSERT_EQ(tables.ldt().size(), 8192u);
    EXPECT_EQ(tables.ldt()[8191], FakeGuest::entry(8191));
    EXPECT_EQ(guest.calls.size(), 1u + 16u);  // the GDT's one entry, then a page each
}

struct LdtRow {
    uint16_t selector;
    uint32_t flags;
    size_t entries;
};

class GuestTablesLdt : public ::testing::TestWithParam<LdtRow> {};

TEST_P(GuestTablesLdt, TheLdtIsReadOnlyWhenTheGuestHasAUsableOne) {
    const LdtRow& c = GetParam();
    FakeGuest guest;
    guest.base = 0x5000;
    GuestState s = gdtAt(0x5000, 0x7);
    s.ldt = {c.selector, 0x5000, 0x1f, c.flags};
    GuestTables tables;
    tables.read(s, guest.fetch());
    ASSERT_EQ(tables.ldt().size(), c.entries) << std::hex << c.selector << " " << c.flags;
    for (unsigned i = 0; i < c.entries; ++i) EXPECT_EQ(tables.ldt()[i], FakeGuest::entry(i));
    EXPECT_EQ(guest.calls.size(), c.entries ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, GuestTablesLdt,
                         ::testing::Values(LdtRow{0x28, 0x8200, 4}, LdtRow{0x00, 0x8200, 0},
                                           LdtRow{0x28, 0x0200, 0}),
                         zqtest::RowName{});

TEST(GuestTables, TheCopyLeavesTheMachinesEntriesAndClearsOnlyItsOwn) {
    auto& m = zqm::machine();
    m.reset();
    auto own = zqm::Descriptor::make(0x9000, 0xFF, 0xF3);
    m.ldt().set(2, own);
    m.gdt().set(3, own);

    FakeGuest guest;
    guest.base = 0x1000;
    GuestState s = gdtAt(0x1000, 0x2f);  // six entries
    s.ldt = {0x28, 0x1000, 0x2f, 0x8200};
    GuestTables tables;
    tables.read(s, guest.fetch());
    tables.install(m);
    EXPECT_EQ(m.gdt().entry(0), zqm::Descriptor{});  // the null descriptor stays
    EXPECT_FALSE(m.gdt().inUse(0));
    for (unsigned i = 1; i < 6; ++i)
        EXPECT_EQ(m.gdt().entry(i), i == 3 ? own : FakeGuest::entry(i)) << i;
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(m.ldt().entry(i), i == 2 ? own : FakeGuest::entry(i)) << i;
    EXPECT_FALSE(m.gdt().inUse(6));

    // The machine takes an entry past the guest's tables meanwhile; then the guest's tables
    // shrink to two entries and its LDT goes away.
    m.gdt().set(7, own);
    s.gdtLimit = 0xf;
    s.ldt.selector = 0;
    tables.read(s, guest.fetch());
    tables.install(m);
    EXPECT_EQ(m.gdt().entry(1), FakeGuest::entry(1));
    for (unsigned i : {2u, 4u, 5u}) {
        EXPECT_FALSE(m.gdt().inUse(i)) << i;
        EXPECT_EQ(m.gdt().entry(i), zqm::Descriptor{}) << i;
    }
    EXPECT_EQ(m.gdt().entry(3), own);
    EXPECT_EQ(m.gdt().entry(7), own);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(m.ldt().inUse(i), i == 2) << i;
    EXPECT_EQ(m.ldt().entry(2), own);
    m.reset();
}

}  // namespace
}  // namespace zqhost
