// Guest memory: committed pages that take no storage until written, runs of committed pages,
// and reads that stop or fail at the first page that is not there; and a page source behind it:
// pages the memory does not hold are asked of the source, can be read through selectors but
// never written, and committed pages win.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "machine/filemapping.h"
#include "machine/machine.h"
#include "tests/support/cases.h"

namespace {

using zqm::GuestMemory;
using zqm::kPageSize;

TEST(GuestMemoryTest, AGigabyteCommittedTakesNoStorageUntilWritten) {
    GuestMemory memory;
    memory.commit(0x10000000, 0x40000000);
    EXPECT_EQ(memory.storedPages(), 0u);
    EXPECT_TRUE(memory.isCommittedRange(0x10000000, 0x40000000));
    EXPECT_FALSE(memory.isCommitted(0x50000000));
    // Never-written pages read as zeros, and reading them stores nothing.
    std::vector<uint8_t> bytes(3 * kPageSize, 0xAA);
    ASSERT_TRUE(memory.read(0x2FFFF800, bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0));
    EXPECT_EQ(memory.storedPages(), 0u);

    // A write across a page edge gives storage to the two pages it touches, no more.
    const uint8_t mark[] = {1, 2, 3, 4};
    ASSERT_TRUE(memory.write(0x30000FFE, mark, sizeof mark));
    EXPECT_EQ(memory.storedPages(), 2u);
    // The pages never written form runs that end at the first written or missing page.
    EXPECT_EQ(memory.unwrittenRun(0x2FFFE800, 0x4000), 0x1800u);
    EXPECT_EQ(memory.unwrittenRun(0x30000000, 0x10), 0u);
    EXPECT_EQ(memory.unwrittenRun(0x30002000, 0x1000), 0x1000u);
    EXPECT_EQ(memory.unwrittenRun(0x4FFFF000, 0x3000), 0x1000u) << "the block ends there";
    uint8_t back[8] = {};
    ASSERT_TRUE(memory.read(0x30000FFC, back, sizeof back));
    const uint8_t expected[] = {0, 0, 1, 2, 3, 4, 0, 0};
    EXPECT_EQ(std::memcmp(back, expected, sizeof back), 0);
    // Committing again keeps the contents; decommitting gives the storage back.
    memory.commit(0x30000000, 0x2000);
    ASSERT_TRUE(memory.read(0x30000FFC, back, sizeof back));
    EXPECT_EQ(std::memcmp(back, expected, sizeof back), 0);
    memory.decommit(0x30000000, 0x1000);
    EXPECT_EQ(memory.storedPages(), 1u);
    EXPECT_FALSE(memory.read(0x30000FFC, back, 1));
    memory.clear();
    EXPECT_EQ(memory.storedPages(), 0u);
    EXPECT_FALSE(memory.isCommitted(0x10000000));
}

TEST(GuestMemoryTest, HostStorageMappedIntoTheGuestIsWrittenInPlace) {
    GuestMemory memory;
    std::vector<uint8_t> storage(2 * kPageSize, 0);
    memory.mapHost(0xFF800000, storage.data(), 2 * kPageSize);
    const uint8_t mark[] = {7, 8};
    ASSERT_TRUE(memory.write(0xFF800FFF, mark, sizeof mark));
    EXPECT_EQ(storage[0xFFF], 7);
    EXPECT_EQ(storage[0x1000], 8);
    EXPECT_EQ(memory.storedPages(), 0u) << "the host owns that storage";
}

TEST(GuestMemoryTest, ReadOnlyStorageBacksPagesUntilAWriteCopiesOne) {
    GuestMemory memory;
    // Two pages and a half of storage behind 0x40000000, in a block committed to 0x40004000.
    auto storage =
        std::shared_ptr<uint8_t>(new uint8_t[3 * kPageSize](), std::default_delete<uint8_t[]>());
    for (uint32_t i = 0; i < 0x2800; ++i) storage.get()[i] = static_cast<uint8_t>(i * 3 + 1);
    memory.commit(0x40000000, 0x4000);
    memory.mapReadOnly(0x40000000, storage, 0x2800);
    EXPECT_EQ(memory.storedPages(), 0u) << "nothing is copied";
    std::vector<uint8_t> bytes(0x4000, 0xAA);
    ASSERT_TRUE(memory.read(0x40000000, bytes.data(), 0x4000));
    EXPECT_EQ(std::memcmp(bytes.data(), storage.get(), 0x2800), 0);
    EXPECT_EQ(bytes[0x2800], 0) << "the rest of the storage's last page";
    EXPECT_EQ(bytes[0x3000], 0) << "the committed page behind it";
    // A write gives its page storage of its own, a copy; the backing storage stays as it was.
    const uint8_t mark[] = {0xEE, 0xEF};
    ASSERT_TRUE(memory.write(0x40001FFF, mark, sizeof mark));
    EXPECT_EQ(memory.storedPages(), 2u);
    EXPECT_EQ(storage.get()[0x1FFF], static_cast<uint8_t>(0x1FFF * 3 + 1));
    ASSERT_TRUE(memory.read(0x40001000, bytes.data(), 0x2000));
    EXPECT_EQ(bytes[0xFFF], 0xEE);
    EXPECT_EQ(bytes[0x1000], 0xEF);
    EXPECT_EQ(bytes[0], static_cast<uint8_t>(0x1000 * 3 + 1)) << "the copy keeps the page";
    EXPECT_EQ(bytes[0x1001], static_cast<uint8_t>(0x2001 * 3 + 1));
    // The memory keeps the storage alive until it is cleared.
    std::weak_ptr<uint8_t> kept = storage;
    storage.reset();
    EXPECT_FALSE(kept.expired());
    ASSERT_TRUE(memory.read(0x40000000, bytes.data(), 1));
    EXPECT_EQ(bytes[0], 1);
    memory.clear();
    EXPECT_TRUE(kept.expired());
}

// A file of eight pages (each byte its page's number plus one) mapped private and read-only
// behind 0x40000000, watched, then cut to three pages and a half: the pages past its new end
// can no longer be read, whichever way they are asked for first, and no signal ends the
// process. The half page and those before it are read as before.
struct ShrinkRow {
    const char* name;
    std::function<void(GuestMemory&)> check;
};

class GuestMemoryShrunkFile : public ::testing::TestWithParam<ShrinkRow> {};

constexpr uint32_t kFileAt = 0x40000000;

TEST_P(GuestMemoryShrunkFile, PagesPastTheNewEndAreGone) {
    char path[] = "/tmp/zq-shrink-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> data(8 * kPageSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / kPageSize + 1);
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    void* at = ::mmap(nullptr, data.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(at, MAP_FAILED);
    size_t size = data.size();
    std::shared_ptr<const uint8_t> bytes(static_cast<const uint8_t*>(at),
                                         [size, fd](const uint8_t* p) {
                                             ::munmap(const_cast<uint8_t*>(p), size);
                                             ::close(fd);
                                         });
    auto file = zqm::FileMapping::adopt(bytes, size, fd);
    {
        GuestMemory memory;
        memory.commit(kFileAt, 8 * kPageSize);
        memory.mapReadOnly(kFileAt, zqm::FileMapping::storage(file), 8 * kPageSize);
        // Read whole once: the pages are in memory when the file is cut.
        std::vector<uint8_t> all(8 * kPageSize);
        ASSERT_TRUE(memory.read(kFileAt, all.data(), 8 * kPageSize));
        EXPECT_EQ(all, data);
        ASSERT_EQ(::ftruncate(fd, 3 * kPageSize + 0x800), 0);
        GetParam().check(memory);
        // Whichever way it was found, the cut is where it is for every read after it.
        EXPECT_EQ(memory.committedRun(kFileAt, 8 * kPageSize), 4 * kPageSize);
        EXPECT_FALSE(memory.isCommitted(kFileAt + 4 * kPageSize));
    }
    file.reset();
    bytes.reset();
    ::unlink(path);
}

const ShrinkRow kShrinks[] = {
    {"ReadSomeStopsAtTheCut",
     [](GuestMemory& m) {
         std::vector<uint8_t> out(8 * kPageSize, 0xEE);
         EXPECT_EQ(m.readSome(kFileAt + 0x100, out.data(), 8 * kPageSize - 0x100),
                   4 * kPageSize - 0x100);
         EXPECT_EQ(out[0], 1);
         EXPECT_EQ(out[3 * kPageSize - 0x100 + 0x7FF], 4);
         EXPECT_EQ(out[3 * kPageSize - 0x100 + 0x800], 0) << "the half page's rest";
     }},
    {"ReadAcrossTheCutFailsAndBeforeItIsRead",
     [](GuestMemory& m) {
         std::vector<uint8_t> out(2 * kPageSize);
         EXPECT_FALSE(m.read(kFileAt + 3 * kPageSize, out.data(), 2 * kPageSize));
         EXPECT_TRUE(m.read(kFileAt + 2 * kPageSize, out.data(), 2 * kPageSize));
         EXPECT_EQ(out[0], 3);
     }},
    {"AReadOfAGonePageOnly",
     [](GuestMemory& m) {
         uint8_t byte = 0xEE;
         EXPECT_FALSE(m.read(kFileAt + 6 * kPageSize + 5, &byte, 1));
         EXPECT_EQ(m.readSome(kFileAt + 7 * kPageSize, &byte, 1), 0u);
     }},
    // What a search is lent stops at the cut: found by the file's size, before a page past
    // it is touched.
    {"LentPiecesStopAtTheCut",
     [](GuestMemory& m) {
         std::span<const uint8_t> pieces[4];
         size_t n = m.lend(kFileAt, 8 * kPageSize, pieces);
         ASSERT_EQ(n, 1u);
         EXPECT_EQ(pieces[0].size(), 4 * kPageSize);
         EXPECT_EQ(pieces[0][4 * kPageSize - 1], 0);
     }},
    {"AGonePageCannotBeWritten",
     [](GuestMemory& m) {
         const uint8_t mark = 0x5A;
         // The write's own copy of the page would read the gone page.
         std::vector<uint8_t> out(8 * kPageSize);
         (void)m.readSome(kFileAt, out.data(), 8 * kPageSize);
         EXPECT_FALSE(m.write(kFileAt + 5 * kPageSize, &mark, 1));
         EXPECT_TRUE(m.write(kFileAt + kPageSize, &mark, 1));
         uint8_t back = 0;
         EXPECT_TRUE(m.read(kFileAt + kPageSize, &back, 1));
         EXPECT_EQ(back, mark);
     }},
};

INSTANTIATE_TEST_SUITE_P(Ways, GuestMemoryShrunkFile, ::testing::ValuesIn(kShrinks),
                         zqtest::RowName{});

// A fault that is not in a watched mapping still ends the process as it would have.
TEST(GuestMemoryShrunkFileDeathTest, AFaultElsewhereStillEndsTheProcess) {
    char path[] = "/tmp/zq-shrink-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    ASSERT_EQ(::ftruncate(fd, 2 * kPageSize), 0);
    // Watching one mapping puts the handler in place; another, not watched, faults as ever.
    void* watched = ::mmap(nullptr, kPageSize, PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(watched, MAP_FAILED);
    auto file = zqm::FileMapping::adopt(
        std::shared_ptr<const uint8_t>(
            static_cast<const uint8_t*>(watched),
            [](const uint8_t* p) { ::munmap(const_cast<uint8_t*>(p), kPageSize); }),
        kPageSize, -1);
    auto* other = static_cast<volatile uint8_t*>(
        ::mmap(nullptr, 2 * kPageSize, PROT_READ, MAP_PRIVATE, fd, 0));
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    // The signal's own end, or the handler that was there before (a sanitizer's reports the
    // fault and exits).
    auto ended = [](int status) {
        return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
               (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    };
    EXPECT_EXIT((void)other[kPageSize], ended, "");
    ::close(fd);
}

// A read of `size` bytes at `linear` over pages at 0x1000, 0x2000 and 0xFFFFF000, committed,
// and 0x3000, not.
struct RunRow {
    const char* name;
    uint32_t linear;
    uint32_t size;
    uint32_t run;  // committed run, and what readSome copies
};

const RunRow kRuns[] = {
    {"TwoWholePages", 0x1000, 0x2000, 0x2000},
    {"IntoTheMissingPage", 0x1800, 0x2000, 0x1800},
    {"LastByteBeforeTheMissingPage", 0x2FFF, 2, 1},
    {"FromBelowTheFirstPage", 0x0FFF, 2, 0},
    {"MissingPage", 0x3000, 1, 0},
    {"NothingAsked", 0x1234, 0, 0},
    {"NoWrapPastTheTopOfTheAddressSpace", 0xFFFFFF00, 0x200, 0x100},
    {"TopPage", 0xFFFFF000, 0x1000, 0x1000},
};

class RunsAndPartialReads : public ::testing::TestWithParam<RunRow> {
  protected:
    void SetUp() override {
        memory.commit(0x1000, 0x2000);
        memory.commit(0xFFFFF000, 0x1000);
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7);
        memory.write(0x1000, pattern.data(), 0x2000);
    }
    GuestMemory memory;
    std::vector<uint8_t> pattern = std::vector<uint8_t>(0x2000);
};

TEST_P(RunsAndPartialReads, StopAtTheFirstMissingPageOrTheTop) {
    const RunRow& c = GetParam();
    EXPECT_EQ(memory.committedRun(c.linear, c.size), c.run);
    std::vector<uint8_t> out(c.size + 1, 0xEE);
    EXPECT_EQ(memory.readSome(c.linear, out.data(), c.size), c.run);
    if (c.linear >= 0x1000 && c.linear < 0x3000) {
        uint32_t from = c.linear - 0x1000;
        EXPECT_EQ(std::memcmp(out.data(), pattern.data() + from, c.run), 0);
    }
    EXPECT_EQ(out[c.run], 0xEE) << "nothing copied behind the run";
    // The whole-or-nothing read and the range test agree with the run.
    std::vector<uint8_t> all(c.size + 1, 0xEE);
    EXPECT_EQ(memory.read(c.linear, all.data(), c.size), c.run == c.size);
    EXPECT_EQ(memory.isCommittedRange(c.linear, c.size), c.run == c.size);
    if (c.run != c.size) {
        EXPECT_EQ(all[0], 0xEE) << "a failed read leaves the buffer alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, RunsAndPartialReads, ::testing::ValuesIn(kRuns), zqtest::RowName{});

// Pages known not to be there from `linear` on: pages at 0x1000 and 0x2000 (committed), a
// table behind them with one committed page at 0x00C05000, nothing else up to the platform's
// page at 0xFF000000; a source that holds page 0x00C07000 and knows the rest of its table.
struct AbsentRow {
    const char* name;
    uint32_t linear;
    uint32_t size;
    bool source;
    zqm::View view;
    uint32_t absent;
};

const AbsentRow kAbsentRuns[] = {
    {"ACommittedPageIsNotAbsent", 0x1800, 0x1000, false, zqm::View::platform, 0},
    {"UpToTheNextCommittedPage", 0x3000, 0x01000000, false, zqm::View::platform, 0x00C02000},
    {"FromInsideAPage", 0x3456, 0x10, false, zqm::View::platform, 0x10},
    {"WholeTablesInOneStep", 0x00C06000, 0xFFFFFFFF, false, zqm::View::platform, 0xFE3FA000},
    {"TheTopWithoutAWrap", 0xFFFFF000, 0x2000, false, zqm::View::debuggee, 0x1000},
    {"ThePlatformsPageForItsOwnView", 0xFEFFF000, 0x3000, false, zqm::View::platform, 0x1000},
    {"NotForTheDebuggeesView", 0xFEFFF000, 0x3000, false, zqm::View::debuggee, 0x3000},
    {"UpToWhatTheSourceHolds", 0x00C06000, 0x10000, true, zqm::View::platform, 0x1000},
    {"BehindItsPageTheSourceKnowsNothing", 0x00C08000, 0x10000, true, zqm::View::platform, 0},
    {"NothingAsked", 0x3000, 0, false, zqm::View::platform, 0},
};

class AbsentSource final : public zqm::PageSource {
  public:
    const uint8_t* page(uint32_t number, uint32_t) override {
        return number == 0xC07 ? bytes.data() : nullptr;
    }
    uint32_t absent(uint32_t number, uint32_t count) override {
        return number < 0xC07 ? std::min(count, 0xC07 - number) : 0;
    }
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kPageSize, 7);
};

class AbsentRuns : public ::testing::TestWithParam<AbsentRow> {};

TEST_P(AbsentRuns, PassPagesThatAreNotThereUpToTheFirstThatIs) {
    const AbsentRow& c = GetParam();
    GuestMemory memory;
    memory.commit(0x1000, 0x2000);
    memory.commit(0x00C05000, 0x1000);
    memory.commit(0xFF000000, 0x1000);
    AbsentSource source;
    if (c.source) memory.setPageSource(&source);
    uint32_t absent = memory.absentRun(c.linear, c.size, c.view);
    EXPECT_EQ(absent, c.absent);
    // Every byte passed fails a read, and the one behind the run does not (unless the run
    // ended with the size asked or the top).
    if (absent > 0) {
        uint8_t b = 0;
        EXPECT_EQ(memory.readSome(c.linear, &b, 1, c.view), 0u);
        EXPECT_EQ(memory.readSome(c.linear + absent - 1, &b, 1, c.view), 0u);
    }
    uint64_t behind = uint64_t{c.linear} + absent;
    if (absent < c.size && behind < 0x100000000ULL && !c.source) {
        uint8_t b = 0;
        EXPECT_EQ(memory.readSome(static_cast<uint32_t>(behind), &b, 1, c.view), 1u);
    }
    memory.setPageSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, AbsentRuns, ::testing::ValuesIn(kAbsentRuns), zqtest::RowName{});

class Source : public zqm::PageSource {
  public:
    const uint8_t* page(uint32_t pageNumber, uint32_t following) override {
        asked.push_back({pageNumber, following});
        if (pageNumber == kMissing) return nullptr;
        auto& p = pages[pageNumber];
        p.assign(zqm::kPageSize, static_cast<uint8_t>(pageNumber));
        return p.data();
    }
    static constexpr uint32_t kMissing = 0x205;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    std::map<uint32_t, std::vector<uint8_t>> pages;
};

class PageSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zqm::machine().reset();
        zqm::machine().memory().setPageSource(&source);
    }
    void TearDown() override {
        zqm::machine().memory().setPageSource(nullptr);
        zqm::machine().reset();
    }
    Source source;
};

TEST_F(PageSourceTest, SuppliedPagesAreReadAndNeverWritten) {
    auto& mem = zqm::machine().memory();
    std::vector<uint8_t> out(0x3000);
    ASSERT_TRUE(mem.read(0x200800, out.data(), 0x3000));
    EXPECT_EQ(out[0], 0x00);  // page 0x200's number, cut to a byte
    EXPECT_EQ(out[0x2FFF], 0x03);
    // A read asks for its first page with the rest of the range to come.
    ASSERT_FALSE(source.asked.empty());
    EXPECT_EQ(source.asked.front(), std::make_pair(0x200u, 3u));
    // A page the source cannot give fails the whole read, as a page fault would.
    EXPECT_FALSE(mem.read(0x204FFF, out.data(), 2));
    EXPECT_FALSE(mem.isCommitted(0x205000));
    EXPECT_TRUE(mem.isCommitted(0x204000));
    uint8_t b = 0x55;
    EXPECT_FALSE(mem.write(0x200000, &b, 1));
    EXPECT_EQ(source.pages[0x200][0], 0x00);
    // Committed pages are the memory's own and need no source.
    mem.commit(0x200000, 0x1000);
    source.asked.clear();
    ASSERT_TRUE(mem.write(0x200000, &b, 1));
    ASSERT_TRUE(mem.read(0x200000, out.data(), 1));
    EXPECT_EQ(out[0], 0x55);
    EXPECT_TRUE(source.asked.empty());
}

TEST_F(PageSourceTest, SelectorReadsGoThroughTheSource) {
    zqm::machine().ldt().set(16, zqm::Descriptor::make(0x204000, 0x1FFF, 0xF3));
    auto hit = zqm::readByteThrough(0x0087, 0x0FFF, zqm::AddressSize::bits32);
    ASSERT_FALSE(hit.fault);
    EXPECT_EQ(hit.value, 0x04);
    auto fault = zqm::readByteThrough(0x0087, 0x1000, zqm::AddressSize::bits32);
    ASSERT_TRUE(fault.fault);
    EXPECT_EQ(fault.fault->vector, zqm::Fault::kPageFault);
    EXPECT_EQ(fault.fault->address, 0x205000u);
}

}  // namespace
