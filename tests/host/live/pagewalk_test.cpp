// The guest's page tables walked over a fake physical memory: the two-level tables with and
// without large pages, PAE's three levels, tables that cannot be read, and the walk's reads.
#include "host/live/pagewalk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "host/live/inforegisters.h"
#include "tests/support/cases.h"

namespace zqhost {
namespace {

constexpr uint64_t P = 1, PS = 0x80;

// Physical memory a page at a time; pages never written read as zeros, pages in `unreadable`
// cannot be read.
struct FakePhysical {
    std::map<uint64_t, std::array<uint8_t, 0x1000>> pages;
    std::set<uint64_t> unreadable;
    std::vector<uint64_t> reads;

    void put(uint64_t at, uint64_t value, unsigned width) {
        auto& page = pages[at >> 12];
        std::memcpy(page.data() + (at & 0xFFF), &value, width);
    }
    PhysicalRead reader() {
        return [this](uint64_t at, void* out, uint32_t size) {
            reads.push_back(at);
            auto* bytes = static_cast<uint8_t*>(out);
            for (uint32_t i = 0; i < size; ++i) {
                uint64_t a = at + i;
                if (unreadable.count(a >> 12)) return false;
                auto found = pages.find(a >> 12);
                bytes[i] = found == pages.end() ? 0 : found->second[a & 0xFFF];
            }
            return true;
        };
    }
};

PagingMode twoLevel(bool pse) {
    return {true, false, pse, 0x1000};
}
PagingMode pae(bool nxe = true) {
    return {true, true, false, 0x3020, nxe};
}

// Two-level tables: directory at 1000; linear 00400000-007FFFFF through the page table at 2000
// (page 0 at 00100000, page 1 at 00105000, page 3 at 00101000, the rest absent); linear
// 00C00000 a large page at 01000000; linear 01000000 a large page with address bits 32-39 = 1;
// everything else absent.
FakePhysical twoLevelTables() {
    FakePhysical f;
    f.put(0x1000 + 1 * 4, 0x2000 | P, 4);
    f.put(0x1000 + 3 * 4, 0x01000000 | PS | P, 4);
    f.put(0x1000 + 4 * 4, 0x00000000 | (uint64_t{1} << 13) | PS | P, 4);
    f.put(0x2000 + 0 * 4, 0x00100000 | P, 4);
    f.put(0x2000 + 1 * 4, 0x00105000 | P, 4);
    f.put(0x2000 + 2 * 4, 0x00102000, 4);  // not present
    f.put(0x2000 + 3 * 4, 0x00101000 | P, 4);
    return f;
}

// PAE: pointer table at 3020 (entry 0 to the directory at 4000, entry 3 absent); the directory
// maps 00000000-001FFFFF through the page table at 5000 (page 1 at 0x1_2345_6000) and 00200000
// as a 2 MiB page at 00600000.
FakePhysical paeTables() {
    FakePhysical f;
    f.put(0x3020 + 0 * 8, 0x4000 | P, 8);
    f.put(0x3020 + 1 * 8, 0x7000 | P, 8);  // a directory with nothing present
    f.put(0x4000 + 0 * 8, 0x5000 | P, 8);
    f.put(0x4000 + 1 * 8, 0x00600000 | PS | P, 8);
    f.put(0x5000 + 1 * 8, 0x0000000123456000ULL | P, 8);
    f.put(0x5000 + 2 * 8, 0x8000000000007000ULL | P, 8);  // the execute-disable bit is no address
    return f;
}

struct TranslateRow {
    const char* name;
    PagingMode mode;
    FakePhysical (*tables)();
    uint32_t linear;
    std::optional<uint64_t> physical;
};

FakePhysical noTables() {
    return {};
}

const TranslateRow kTranslate[] = {
    {"NoPagingIsOneToOne", {}, noTables, 0xFFFFF123, 0xFFFFF123},
    {"SmallPage", twoLevel(false), twoLevelTables, 0x00400ABC, 0x00100ABC},
    {"SmallPageSecond", twoLevel(false), twoLevelTables, 0x00401FFF, 0x00105FFF},
    {"SmallPageAbsent", twoLevel(false), twoLevelTables, 0x00402000, std::nullopt},
    {"SmallPageBeyondTable", twoLevel(false), twoLevelTables, 0x00404000, std::nullopt},
    {"DirectoryEntryAbsent", twoLevel(false), twoLevelTables, 0x00000000, std::nullopt},
    {"LargePage", twoLevel(true), twoLevelTables, 0x00C12345, 0x01012345},
    {"LargePageHighAddressBits", twoLevel(true), twoLevelTables, 0x01000010, 0x100000010},
    // Without CR4.PSE the size bit means nothing: the entry names a page table at 01000000,
    // which holds zeros.
    {"LargePageWithoutPse", twoLevel(false), twoLevelTables, 0x00C12345, std::nullopt},
    {"PaeSmallPage", pae(), paeTables, 0x00001234, 0x123456234},
    {"PaeExecuteDisableIgnored", pae(), paeTables, 0x00002004, 0x7004},
    // Without EFER.NXE bit 63 is reserved: the processor faults.
    {"PaeExecuteDisableWithoutNxe", pae(false), paeTables, 0x00002004, std::nullopt},
    {"PaeLargePage", pae(), paeTables, 0x002ABCDE, 0x006ABCDE},
    {"PaeAbsentPage", pae(), paeTables, 0x00000000, std::nullopt},
    {"PaeEmptyDirectory", pae(), paeTables, 0x40001000, std::nullopt},
    {"PaePointerAbsent", pae(), paeTables, 0xC0000000, std::nullopt},
};

class PageWalkTranslate : public ::testing::TestWithParam<TranslateRow> {};

TEST_P(PageWalkTranslate, FindsThePhysicalAddress) {
    const TranslateRow& row = GetParam();
    FakePhysical memory = row.tables();
    PageWalk walk(row.mode, memory.reader());
    EXPECT_EQ(walk.translate(row.linear), row.physical);
}

INSTANTIATE_TEST_SUITE_P(Rows, PageWalkTranslate, ::testing::ValuesIn(kTranslate),
                         zqtest::RowName{});

struct NextRow {
    const char* name;
    PagingMode mode;
    FakePhysical (*tables)();
    uint32_t linear;
    uint64_t end;
    std::optional<uint32_t> next;
};

const NextRow kNext[] = {
    {"NoPagingHere", {}, noTables, 0x1234, 0x2000, 0x1234},
    {"NoPagingEmptyRange", {}, noTables, 0x1234, 0x1234, std::nullopt},
    {"PresentHere", twoLevel(false), twoLevelTables, 0x00400010, 0x100000000, 0x00400010},
    {"AcrossAbsentDirectoryEntry", twoLevel(false), twoLevelTables, 0x00000123, 0x100000000,
     0x00400000},
    {"AcrossAbsentPage", twoLevel(false), twoLevelTables, 0x00402800, 0x100000000, 0x00403000},
    {"ToTheLargePage", twoLevel(true), twoLevelTables, 0x00404000, 0x100000000, 0x00C00000},
    {"NothingBeforeTheEnd", twoLevel(false), twoLevelTables, 0x00404000, 0x00C00000, std::nullopt},
    {"NothingToTheTop", twoLevel(true), twoLevelTables, 0x01400000, 0x100000000, std::nullopt},
    {"PaeAcrossAbsentPointer", pae(), paeTables, 0x00400000, 0x100000000, std::nullopt},
    {"PaeToTheLargePage", pae(), paeTables, 0x00003000, 0x100000000, 0x00200000},
};

class PageWalkNext : public ::testing::TestWithParam<NextRow> {};

TEST_P(PageWalkNext, PassesWhatIsNotPresent) {
    const NextRow& row = GetParam();
    FakePhysical memory = row.tables();
    PageWalk walk(row.mode, memory.reader());
    EXPECT_EQ(walk.nextPresent(row.linear, row.end), row.next);
}

INSTANTIATE_TEST_SUITE_P(Rows, PageWalkNext, ::testing::ValuesIn(kNext), zqtest::RowName{});

TEST(PageWalk, ReadsEachTableOnceUntilForgotten) {
    FakePhysical memory = twoLevelTables();
    PageWalk walk(twoLevel(false), memory.reader());
    for (uint32_t at = 0x00400000; at < 0x00404000; at += 0x100) walk.translate(at);
    EXPECT_EQ(walk.tableReads(), 2u);  // the directory and the one page table
    // Up to 01000000: the rest of that table, an absent directory entry, and (without PSE)
    // the entry at 00C00000 naming a table of zeros, the one more read.
    EXPECT_EQ(walk.nextPresent(0x00404000, 0x01000000), std::nullopt);
    EXPECT_EQ(walk.tableReads(), 3u);
    walk.forget();
    walk.translate(0x00400000);
    EXPECT_EQ(walk.tableReads(), 5u);
}

TEST(PageWalk, NoticesTheModeChanging) {
    FakePhysical memory = twoLevelTables();
    PageWalk walk(twoLevel(false), memory.reader());
    EXPECT_EQ(walk.translate(0x00C00000), std::nullopt);
    walk.setMode(twoLevel(true));
    EXPECT_EQ(walk.translate(0x00C00000), 0x01000000u);
}

TEST(PageWalk, TableThatCannotBeReadLeavesItsAreaAbsent) {
    FakePhysical memory = twoLevelTables();
    memory.unreadable.insert(0x2);  // the page table at 2000
    PageWalk walk(twoLevel(true), memory.reader());
    EXPECT_EQ(walk.translate(0x00400000), std::nullopt);
    EXPECT_EQ(walk.nextPresent(0x00400000, 0x100000000), 0x00C00000u);
    memory.unreadable.insert(0x1);  // and the directory
    walk.forget();
    EXPECT_EQ(walk.nextPresent(0, 0x100000000), std::nullopt);
}

struct ContiguousRow {
    const char* name;
    PagingMode mode;
    FakePhysical (*tables)();
    uint32_t linear, size, contiguous;
};

const ContiguousRow kContiguous[] = {
    {"NoPaging", {}, noTables, 0x1000, 0x10000, 0x10000},
    {"WithinAPage", twoLevel(false), twoLevelTables, 0x00400100, 0x200, 0x200},
    // Page 0 at 00100000, page 1 at 00105000: not next to each other.
    {"EndsWhereTheFramesPart", twoLevel(false), twoLevelTables, 0x00400800, 0x2000, 0x800},
    {"EndsAtAnAbsentPage", twoLevel(false), twoLevelTables, 0x00401800, 0x2000, 0x800},
    {"AbsentAtOnce", twoLevel(false), twoLevelTables, 0x00402000, 0x1000, 0},
    {"AcrossALargePage", twoLevel(true), twoLevelTables, 0x00C00000, 0x400000, 0x400000},
    {"PaeLargePage", pae(), paeTables, 0x00200000, 0x300000, 0x200000},
};

class PageWalkContiguous : public ::testing::TestWithParam<ContiguousRow> {};

TEST_P(PageWalkContiguous, EndsWherePhysicalMemoryBreaks) {
    const ContiguousRow& row = GetParam();
    FakePhysical memory = row.tables();
    PageWalk walk(row.mode, memory.reader());
    EXPECT_EQ(walk.physicallyContiguous(row.linear, row.size), row.contiguous);
}

INSTANTIATE_TEST_SUITE_P(Rows, PageWalkContiguous, ::testing::ValuesIn(kContiguous),
                         zqtest::RowName{});

// Tables for what the walk keeps beside presence. Two-level, directory at 1000: entry 0 a
// page table at 2000 through a directory entry that is user but read-only (page 0 writable
// and user: read-only after both levels; page 1 global, PWT, PCD, PAT, accessed, dirty);
// entry 1 a 4 MiB page at 0x23_00400000 (PSE-36), global, PAT (bit 12); entry 2 a 4 MiB page
// with bit 21 set; entry 3 the directory itself; entry 4 a page table that cannot be read.
FakePhysical bitsTwoLevel() {
    FakePhysical f;
    f.put(0x1000 + 0 * 4, 0x2000 | 0x5, 4);
    f.put(0x1000 + 1 * 4, 0x00400000 | (0x23u << 13) | 0x1000 | 0x100 | PS | 0x3, 4);
    f.put(0x1000 + 2 * 4, 0x00800000 | 0x00200000 | PS | P, 4);
    f.put(0x1000 + 3 * 4, 0x1000 | 0x3, 4);
    f.put(0x1000 + 4 * 4, 0x9000 | P, 4);
    f.put(0x2000 + 0 * 4, 0x00100000 | 0x7, 4);
    f.put(0x2000 + 1 * 4, 0x00101000 | 0x100 | 0x80 | 0x40 | 0x20 | 0x10 | 0x8 | P, 4);
    f.unreadable.insert(0x9);
    return f;
}

// PAE, pointer table at 3020: entry 0 a directory at 4000 whose entry 0 (execute-disable)
// names the page table at 5000 (page 0 writable user; page 1 with bit 62 set) and whose entry
// 1 is a 2 MiB page with bit 13 set; entry 1 a pointer entry with bit 63 set (and its R/W and
// U/S bits, which the walk passes).
FakePhysical bitsPae() {
    FakePhysical f;
    f.put(0x3020 + 0 * 8, 0x4000 | P, 8);
    f.put(0x3020 + 1 * 8, 0x8000000000006000ULL | 0x6 | P, 8);
    f.put(0x4000 + 0 * 8, 0x8000000000005000ULL | 0x7, 8);
    f.put(0x4000 + 1 * 8, 0x00A00000 | 0x2000 | PS | P, 8);
    f.put(0x5000 + 0 * 8, 0x00300000 | 0x7, 8);
    f.put(0x5000 + 1 * 8, 0x4000000000301000ULL | P, 8);
    return f;
}

struct WalkBitsRow {
    const char* name;
    PagingMode mode;
    FakePhysical (*tables)();
    uint32_t linear;
    PageTranslation::Outcome outcome;
    uint16_t flags;     // mapped: the combined flags
    uint64_t physical;  // mapped: the address; reserved: the reserved bits; unreadable: table
    unsigned steps;
};

using O = PageTranslation::Outcome;
const WalkBitsRow kWalkBits[] = {
    {"ReadOnlyDirectoryMakesTheWritablePageReadOnly", twoLevel(true), bitsTwoLevel, 0x123,
     O::mapped, kPageUser, 0x00100123, 2},
    {"LeafBitsOfASmallPage", twoLevel(true), bitsTwoLevel, 0x1000, O::mapped,
     kPageGlobal | kPageWriteThrough | kPageCacheDisable | kPagePat | kPageAccessed | kPageDirty,
     0x00101000, 2},
    {"Pse36LargePage", twoLevel(true), bitsTwoLevel, 0x00412345, O::mapped,
     kPageWritable | kPageGlobal | kPagePat | kPageLarge, 0x2300412345ULL, 1},
    {"LargePageWithReservedBit21", twoLevel(true), bitsTwoLevel, 0x00800000, O::reserved, 0,
     0x00200000, 1},
    {"DirectoryThatMapsItself", twoLevel(true), bitsTwoLevel, 0x00C03000, O::mapped,
     kPageWritable | kPageTables, 0x00001000, 2},
    {"PageTableThatCannotBeRead", twoLevel(true), bitsTwoLevel, 0x01000000, O::unreadable, 0,
     0x9000, 1},
    {"PaeExecuteDisableInTheDirectory", pae(), bitsPae, 0x00000010, O::mapped,
     kPageWritable | kPageUser | kPageNoExecute, 0x00300010, 3},
    {"PaeExecuteDisableWithoutNxeIsReserved", pae(false), bitsPae, 0x00000010, O::reserved, 0,
     0x8000000000000000ULL, 2},
    {"PaeReservedBit62", pae(), bitsPae, 0x00001000, O::reserved, 0, 0x4000000000000000ULL, 3},
    {"PaeLargePageWithReservedBit13", pae(), bitsPae, 0x00200000, O::reserved, 0, 0x2000, 2},
    {"PaePointerEntryWithBit63", pae(), bitsPae, 0x40000000, O::reserved, 0, 0x8000000000000000ULL,
     1},
};

class PageWalkBits : public ::testing::TestWithParam<WalkBitsRow> {};

TEST_P(PageWalkBits, KeepsEachLevelAndTheCombinedPermissions) {
    const WalkBitsRow& row = GetParam();
    FakePhysical memory = row.tables();
    PageWalk walk(row.mode, memory.reader());
    PageTranslation t = walk.walk(row.linear);
    EXPECT_EQ(t.outcome, row.outcome);
    EXPECT_EQ(t.steps, row.steps);
    if (row.outcome == O::mapped) {
        EXPECT_EQ(t.flags, row.flags);
        EXPECT_EQ(walk.translate(row.linear), row.physical);
    } else {
        EXPECT_EQ(walk.translate(row.linear), std::nullopt);
        EXPECT_EQ(row.outcome == O::reserved ? t.reserved : t.table, row.physical);
    }
    // Each step is the entry read where it says it was.
    for (unsigned i = 0; i < t.steps; ++i) {
        uint64_t value = 0;
        ASSERT_TRUE(memory.reader()(t.step[i].address, &value, row.mode.pae ? 8 : 4));
        EXPECT_EQ(t.step[i].entry, value) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PageWalkBits, ::testing::ValuesIn(kWalkBits), zqtest::RowName{});

// The tables read ahead: one read of all of a level's tables together, none of them read again
// by the walks after; and the pages they are kept as make the same walk.
TEST(PageWalk, TablesReadAheadTogetherAndKeptAsPagesWalkTheSame) {
    using Tables = FakePhysical (*)();
    for (auto [mode, tables] : {std::pair<PagingMode, Tables>{twoLevel(true), bitsTwoLevel},
                                std::pair<PagingMode, Tables>{pae(), bitsPae}}) {
        FakePhysical memory = tables();
        PageWalk walk(mode, memory.reader());
        std::vector<size_t> batches;
        walk.setReadAll([&](std::vector<PhysicalPiece>& pieces) {
            batches.push_back(pieces.size());
            for (auto& p : pieces) p.read = memory.reader()(p.address, p.out, p.size);
        });
        walk.loadTables(0, 0x100000000);
        size_t singleReads = memory.reads.size();
        for (uint64_t at = 0; at < 0x02000000; at += 0x1000) walk.walk(static_cast<uint32_t>(at));
        EXPECT_EQ(memory.reads.size(), singleReads) << "a table read again";
        EXPECT_EQ(batches.size(), mode.pae ? 2u : 1u);
        // As a target file keeps them: what is not among them cannot be read.
        auto kept = walk.tablePages();
        PageWalk again(mode, [&](uint64_t at, void* out, uint32_t size) {
            for (const auto& [page, bytes] : kept)
                if (at >= page && at + size <= page + bytes.size()) {
                    std::memcpy(out, bytes.data() + (at - page), size);
                    return true;
                }
            return false;
        });
        for (uint64_t at = 0; at < 0x100000000; at += 0x1000) {
            PageTranslation a = walk.walk(static_cast<uint32_t>(at));
            PageTranslation b = again.walk(static_cast<uint32_t>(at));
            ASSERT_EQ(a.outcome, b.outcome) << std::hex << at;
            ASSERT_EQ(a.flags, b.flags) << std::hex << at;
            ASSERT_EQ(a.frame, b.frame) << std::hex << at;
            if (a.span > 0x1000) at += a.span - 0x1000 - (at & (a.span - 1));
        }
    }
}

TEST(PagingMode, ComesFromTheControlRegisters) {
    GuestState s;
    s.cr0 = 0x80000011;
    s.cr3 = 0x00123000;
    s.cr4 = 0x30;
    EXPECT_EQ(PagingMode::of(s), (PagingMode{true, true, true, 0x00123000}));
    s.cr0 = 0x11;  // paging off: CR4's bits mean nothing
    EXPECT_EQ(PagingMode::of(s), (PagingMode{false, false, false, 0x00123000}));
    s.cr0 = 0x80000011;
    s.efer = 0x800;  // NXE
    EXPECT_EQ(PagingMode::of(s), (PagingMode{true, true, true, 0x00123000, true}));
    s.cr4 = 0x10;  // NXE without PAE means nothing
    EXPECT_EQ(PagingMode::of(s), (PagingMode{true, false, true, 0x00123000, false}));
}

}  // namespace
}  // namespace zqhost
