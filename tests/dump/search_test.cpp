// The byte search's scan against a straightforward byte-wise search (isReadable and readByte
// at every position, a turn for every byte examined, a look at the keyboard every 500th turn,
// a failed candidate going on one byte behind its start) over a table of cases and over
// random segments: random readable and unreadable pages, patterns planted across page and
// block edges, starts and limits at the edges, keys arriving at random turns, in the build's
// addressing, with each way the scan can compare its blocks. Both must give the same outcome
// and offset, look at the keyboard as often, and count the same turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "dump/search.h"
#include "target/alias.h"
#include "target/descriptor.h"
#include "tests/support/cases.h"
#include "tests/support/debuggee_pages.h"
#include "tests/support/target_fixture.h"

namespace {

using zqm::Descriptor;
using zqtest::TargetFixture;
using namespace zquser;

constexpr uint16_t kSelector = 0x008F;
constexpr uint32_t kBase = 0x00400000;

// Keys that arrive while a search runs, each at a turn of the byte-wise search: a look (at
// every 500th turn) reads the first key that has arrived by then, and Esc stops the search.
// The scan is asked the same way, so both see a key at the same look.
class Keys final : public SearchProgress {
  public:
    struct Key {
        uint64_t turn;
        bool esc;
    };
    explicit Keys(std::vector<Key> keys = {}) : keys_(std::move(keys)) {}
    bool goOn() override {
        ++looks;
        uint64_t turn = uint64_t{looks} * kSearchLookInterval;
        if (next_ < keys_.size() && keys_[next_].turn <= turn) return !keys_[next_++].esc;
        return true;
    }
    uint32_t looks = 0;

  private:
    std::vector<Key> keys_;
    size_t next_ = 0;
};

// The search as it reads byte by byte: a turn for every byte examined, a look at the keys at
// every 500th turn before its byte, a failed candidate going on one byte behind its start.
ScanResult byteWise(const AliasDescriptor& alias, uint16_t selector,
                    const std::vector<uint8_t>& pattern, uint32_t start, SearchProgress& keys) {
    ScanResult r;
    uint32_t limit = segmentLimit(selector);
    int n = static_cast<int>(pattern.size());
    if (n == 0) return r;
    int k = 0;
    uint32_t counter = 0;
    for (uint64_t pos = start; pos <= limit;) {
        ++r.turns;
        if (++counter == kSearchLookInterval) {
            counter = 0;
            ++r.looks;
            if (!keys.goOn()) {
                r.outcome = ScanResult::Outcome::cancelled;
                return r;
            }
        }
        auto at = static_cast<uint32_t>(pos);
        if (isReadable(alias, selector, at)) {
            auto byte = readByte(alias, selector, at);
            if (byte && *byte == pattern[static_cast<size_t>(k)]) {
                if (++k == n) {
                    r.outcome = ScanResult::Outcome::found;
                    r.offset = at - static_cast<uint32_t>(n) + 1;
                    return r;
                }
                ++pos;
                continue;
            }
        }
        pos = pos - static_cast<uint64_t>(k) + 1;
        k = 0;
    }
    return r;
}

// The segment's source with its lends cut into pieces of random sizes (from one byte on, the
// sizes around the pattern's length most often) and at times refused, so that the scan's
// window meets every kind of edge between lent and copied bytes.
class CutSource final : public SearchSource {
  public:
    CutSource(SearchSource& inner, std::mt19937& random) : inner_(inner), random_(random) {}
    ByteRun read(uint32_t offset, uint8_t* out, uint32_t size) override {
        return inner_.read(offset, out, size);
    }
    uint32_t knownZeros(uint32_t offset, uint32_t size) override {
        return inner_.knownZeros(offset, size);
    }
    uint32_t knownAbsent(uint32_t offset, uint32_t size) override {
        return inner_.knownAbsent(offset, size);
    }
    size_t lend(uint32_t offset, uint32_t size,
                std::span<std::span<const uint8_t>> pieces) override {
        if (random_() % 4 == 0) return 0;
        std::span<const uint8_t> whole[kSearchBlockSize / zqm::kPageSize + 1];
        size_t got = inner_.lend(offset, size, whole);
        size_t filled = 0;
        for (size_t i = 0; i < got && filled < pieces.size(); ++i) {
            std::span<const uint8_t> rest = whole[i];
            while (!rest.empty() && filled < pieces.size()) {
                size_t cut = random_() % 2 ? 1 + random_() % 40 : rest.size();
                cut = std::min(cut, rest.size());
                pieces[filled++] = rest.first(cut);
                rest = rest.subspan(cut);
            }
        }
        return filled;
    }

  private:
    SearchSource& inner_;
    std::mt19937& random_;
};

// The bytes a scan copies, and what it asks to be lent.
class CountingSource final : public SearchSource {
  public:
    explicit CountingSource(SearchSource& inner) : inner_(inner) {}
    ByteRun read(uint32_t offset, uint8_t* out, uint32_t size) override {
        ByteRun run = inner_.read(offset, out, size);
        copied += run.count;
        return run;
    }
    uint32_t knownZeros(uint32_t offset, uint32_t size) override {
        return inner_.knownZeros(offset, size);
    }
    uint32_t knownAbsent(uint32_t offset, uint32_t size) override {
        return inner_.knownAbsent(offset, size);
    }
    size_t lend(uint32_t offset, uint32_t size,
                std::span<std::span<const uint8_t>> pieces) override {
        size_t filled = inner_.lend(offset, size, pieces);
        for (size_t i = 0; i < filled; ++i) lent += pieces[i].size();
        return filled;
    }
    uint64_t copied = 0;
    uint64_t lent = 0;

  private:
    SearchSource& inner_;
};

class Progress final : public SearchProgress {
  public:
    bool goOn() override { return ++looks != stopAt; }
    uint32_t looks = 0;
    uint32_t stopAt = 0;  // the look that stops the scan; 0 for none
};

// The scan as the dump window runs it, with the alias the window would hold.
struct Scan {
    ScanResult result;
    uint32_t looks = 0;
};
Scan scan(const AliasDescriptor& alias, uint16_t selector, const std::vector<uint8_t>& pattern,
          uint32_t start, uint32_t blockSize = kSearchBlockSize, uint32_t stopAt = 0) {
    auto limit = readableLimit(selector);
    SegmentSource source(alias, selector, limit.has_value());
    Progress progress;
    progress.stopAt = stopAt;
    auto result = scanSegment(pattern.data(), static_cast<int>(pattern.size()), start,
                              limit.value_or(0), source, progress, blockSize);
    return {result, progress.looks};
}

class SearchScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zqm::machine().reset();
        TargetFixture::prepare();
    }
    void TearDown() override { zqm::machine().reset(); }

    static void page(uint32_t linear, std::mt19937& random, uint32_t alphabet) {
        auto& memory = zqm::machine().memory();
        memory.commit(linear, zqm::kPageSize);
        std::vector<uint8_t> bytes(zqm::kPageSize);
        for (auto& b : bytes) b = static_cast<uint8_t>('A' + random() % alphabet);
        memory.write(linear, bytes.data(), zqm::kPageSize);
    }
    static void poke(uint32_t linear, const std::vector<uint8_t>& bytes) {
        zqm::machine().memory().write(linear, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    // Compares the scan with the byte-wise search for one case, the keys arriving at the
    // same turns of both: outcome, match, looks (and so the indicator) and, unless cancelled,
    // the turns. The byte-wise answer.
    static std::optional<uint32_t> expectSame(uint16_t selector,
                                              const std::vector<uint8_t>& pattern, uint32_t start,
                                              uint32_t blockSize,
                                              const std::vector<Keys::Key>& keys = {},
                                              std::mt19937* cut = nullptr) {
        AliasDescriptor alias(selector);
        if constexpr (!kBuild16) alias.attach(selector);
        Keys referenceKeys(keys);
        auto expected = byteWise(alias, selector, pattern, start, referenceKeys);
        auto limit = readableLimit(selector);
        SegmentSource segment(alias, selector, limit.has_value());
        std::optional<CutSource> cutSource;
        if (cut) cutSource.emplace(segment, *cut);
        SearchSource& source = cutSource ? static_cast<SearchSource&>(*cutSource) : segment;
        Keys scanKeys(keys);
        auto got = scanSegment(pattern.data(), static_cast<int>(pattern.size()), start,
                               limit.value_or(0), source, scanKeys, blockSize);
        EXPECT_EQ(got.outcome, expected.outcome);
        if (expected.outcome == ScanResult::Outcome::found) {
            EXPECT_EQ(got.offset, expected.offset);
        }
        EXPECT_EQ(got.looks, expected.looks);
        EXPECT_EQ(scanKeys.looks, referenceKeys.looks);
        if (expected.outcome != ScanResult::Outcome::cancelled) {
            EXPECT_EQ(got.turns, expected.turns);
        }
        if (expected.outcome != ScanResult::Outcome::found) return std::nullopt;
        return expected.offset;
    }
};

// The table of edges, each case with blocks of several sizes.
struct EdgeCase {
    const char* name;
    uint32_t limit;
    std::vector<uint8_t> pattern;
    uint32_t start;
    std::optional<uint32_t> found;
};

const EdgeCase kEdgeCases[] = {
    {"AcrossAPageEdge", 0x4FFF, {'x', 'y', 'z', 'w'}, 0, 0x0FFE},
    {"AtTheStartItself", 0x4FFF, {'x', 'y', 'z', 'w'}, 0x0FFE, 0x0FFE},
    {"BehindTheStart", 0x4FFF, {'x', 'y', 'z', 'w'}, 0x0FFF, std::nullopt},
    {"ACandidateOverAMissingPageFails", 0x4FFF, {'p', 'q', 'r'}, 0, std::nullopt},
    {"TheFirstCandidateBehindAMissingPage", 0x4FFF, {'q', 'r'}, 0x1000, 0x3000},
    {"AMatchEndsOnTheLimitByte", 0x4FFF, {'e', 'n', 'd'}, 0, 0x4FFD},
    {"AMatchOneBytePastTheLimit", 0x4FFE, {'e', 'n', 'd'}, 0, std::nullopt},
    {"AStartAtTheLimit", 0x4FFF, {'d'}, 0x4FFF, 0x4FFF},
    {"AStartBeyondTheLimit", 0x4FFE, {'d'}, 0x4FFF, std::nullopt},
    {"ALimitOf0", 0, {'x'}, 0, std::nullopt},
    {"NoPatternBytes", 0x4FFF, {}, 0, std::nullopt},
    {"SixteenBytes",
     0x4FFF,
     {'x', 'y', 'z', 'w', 'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C'},
     0,
     std::nullopt},
};

class SearchEdges : public SearchScanTest,
                    public ::testing::WithParamInterface<std::tuple<EdgeCase, uint32_t>> {};

TEST_P(SearchEdges, TheTableOfEdges) {
    const auto& [c, blockSize] = GetParam();
    std::mt19937 random(5);
    // Pages 0, 1, 3 and 4 behind the selector; page 2 is not there.
    for (uint32_t p : {0u, 1u, 3u, 4u}) page(kBase + p * zqm::kPageSize, random, 3);
    poke(kBase + 0x0FFE, {'x', 'y', 'z', 'w'});  // across the edge of pages 0 and 1
    poke(kBase + 0x1FFE, {'p', 'q'});            // into the missing page 2
    poke(kBase + 0x3000, {'q', 'r'});            // just behind it
    poke(kBase + 0x4FFD, {'e', 'n', 'd'});       // the last bytes of page 4
    TargetFixture::place(kSelector, Descriptor::make(kBase, c.limit, 0xF3));
    auto expected = expectSame(kSelector, c.pattern, c.start, blockSize);
    EXPECT_EQ(expected, c.found);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchEdges,
                         ::testing::Combine(::testing::ValuesIn(kEdgeCases),
                                            ::testing::Values(1u, 2u, 3u, 4095u, kSearchBlockSize)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_blocksOf" +
                                    std::to_string(std::get<1>(test.param));
                         });

// Full blocks of the scan's own size, with a 16-byte pattern planted across the edge of the
// first two at every split: the bytes carried over from the first block complete it.
class SearchBlockEdge : public SearchScanTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SearchBlockEdge, APatternAcrossTheEdgeOfTwoFullBlocks) {
    std::mt19937 random(9);
    constexpr uint32_t kStart = 0x123;
    const uint32_t size = 2 * kSearchBlockSize + 2 * zqm::kPageSize;
    for (uint32_t at = 0; at < size; at += zqm::kPageSize) page(kBase + at, random, 2);
    TargetFixture::place(kSelector, Descriptor::make(kBase, size - 1, 0xF3));
    const std::vector<uint8_t> pattern = {'e', 'd', 'g', 'e', 'A', 'B', 'A', 'B',
                                          'A', 'B', 'A', 'B', 'A', 'B', 'e', '!'};
    const uint32_t split = GetParam();
    uint32_t at = kStart + kSearchBlockSize - split;
    poke(kBase + at, pattern);
    EXPECT_EQ(expectSame(kSelector, pattern, kStart, kSearchBlockSize), at);
}

// Every split of the 16 bytes, from none in the first block to all of them.
INSTANTIATE_TEST_SUITE_P(Splits, SearchBlockEdge, ::testing::Range(0u, 17u),
                         [](const auto& test) { return "split" + std::to_string(test.param); });

struct UnreadableCase {
    const char* name;
    std::optional<Descriptor> descriptor;  // none: a selector beyond the table
};

class SearchUnreadable : public SearchScanTest,
                         public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(SearchUnreadable, SelectorsWithoutReadableBytesFindNothing) {
    std::mt19937 random(6);
    page(kBase, random, 1);  // all 'A'
    const std::vector<uint8_t> a = {'A'};
    const auto& descriptor = GetParam().descriptor;
    if (descriptor) {
        TargetFixture::place(kSelector, *descriptor);
        expectSame(kSelector, a, 0, kSearchBlockSize);
    } else {
        expectSame(0xFFF7, a, 0, kSearchBlockSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, SearchUnreadable,
    ::testing::Values(UnreadableCase{"ExecuteOnlyCodeFailsVerr",
                                     Descriptor::make(kBase, 0x0FFF, 0xF9)},
                      UnreadableCase{"NotPresent", Descriptor::make(kBase, 0x0FFF, 0x73)},
                      UnreadableCase{"ExpandDown", Descriptor::make(kBase, 0x0FFF, 0xF7)},
                      UnreadableCase{"ASystemDescriptor", Descriptor::make(kBase, 0x0FFF, 0xE2)},
                      UnreadableCase{"ASelectorBeyondTheTable", std::nullopt}),
    zqtest::RowName{});

// The top of the build's offsets (0xFFFF in the 16-bit build, whose reads wrap to offset 0,
// 0xFFFFFFFF otherwise), with its last page and the page at offset 0 there.
class SearchTop : public SearchScanTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SearchTop, TheScanNeverWrapsPastTheTopOfTheOffsets) {
    std::mt19937 random(7);
    constexpr uint32_t top = kBuild16 ? 0xFFFF : 0xFFFFFFFF;
    if constexpr (kBuild16) {
        TargetFixture::place(kSelector, Descriptor::make(kBase, 0xFFFF, 0xF3));
    } else {
        TargetFixture::place(kSelector, Descriptor::make(kBase, 0xFFFFF, 0xF3, true, true));
    }
    const uint32_t topPage = kBase + (top & ~(zqm::kPageSize - 1));  // linear, wrapping
    page(topPage, random, 3);
    page(kBase, random, 3);
    poke(topPage + 0xFFE, {'t', 'o'});
    poke(kBase, {'p', '!'});
    const uint32_t blockSize = GetParam();
    EXPECT_EQ(expectSame(kSelector, {'t', 'o'}, top - 0x1FFF, blockSize), top - 1);
    EXPECT_EQ(expectSame(kSelector, {'o', 'p'}, top - 0x1FFF, blockSize), std::nullopt);
    EXPECT_EQ(expectSame(kSelector, {'o'}, top, blockSize), top);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, SearchTop, ::testing::Values(1u, 7u, kSearchBlockSize),
                         [](const auto& test) { return "blocksOf" + std::to_string(test.param); });

TEST_F(SearchScanTest, ALookThatSaysStopEndsTheScanBeforeALaterMatch) {
    std::mt19937 random(8);
    for (uint32_t p = 0; p < 16; ++p) page(kBase + p * zqm::kPageSize, random, 3);
    poke(kBase + 0x8000, {'z', 'z'});
    TargetFixture::place(kSelector, Descriptor::make(kBase, 0xFFFF, 0xF3));
    AliasDescriptor alias(kSelector);
    if constexpr (!kBuild16) alias.attach(kSelector);
    // 0x8000 positions before the match: 65 looks. Stopped at the 65th, it is not found.
    auto stopped = scan(alias, kSelector, {'z', 'z'}, 0, kSearchBlockSize, 65);
    EXPECT_EQ(stopped.result.outcome, ScanResult::Outcome::cancelled);
    EXPECT_EQ(stopped.looks, 65u);
    auto found = scan(alias, kSelector, {'z', 'z'}, 0, kSearchBlockSize, 66);
    EXPECT_EQ(found.result.outcome, ScanResult::Outcome::found);
    EXPECT_EQ(found.result.offset, 0x8000u);
}

// What the scan copies: nothing of memory the platform can lend, and only the blocks from a
// page it cannot lend (a live debuggee's, supplied by a page source) up to lent pages again.
struct CopyCase {
    const char* name;
    std::vector<uint32_t> suppliedPages;  // of the four behind the selector; the rest written
    uint32_t blockSize;
    uint64_t copied;
};

const CopyCase kCopyCases[] = {
    {"AllWrittenNothing", {}, kSearchBlockSize, 0},
    {"ASuppliedPageOneBlock", {2}, zqm::kPageSize, zqm::kPageSize},
    {"TwoSuppliedPagesTwoBlocks", {1, 3}, zqm::kPageSize, 2 * zqm::kPageSize},
    {"ASuppliedPageInSmallBlocks", {0}, 0x100, zqm::kPageSize},
};

class SearchCopies : public SearchScanTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(SearchCopies, OnlyWhatCannotBeLent) {
    const auto& c = GetParam();
    std::mt19937 random(10);
    zqtest::DebuggeePages supplied;
    for (uint32_t p = 0; p < 4; ++p) {
        uint32_t linear = kBase + p * zqm::kPageSize;
        if (std::count(c.suppliedPages.begin(), c.suppliedPages.end(), p) != 0) {
            for (uint32_t i = 0; i < zqm::kPageSize; ++i)
                supplied.put(linear + i, static_cast<uint8_t>('A' + random() % 3));
        } else {
            page(linear, random, 3);
        }
    }
    TargetFixture::place(kSelector, Descriptor::make(kBase, 4 * zqm::kPageSize - 1, 0xF3));
    AliasDescriptor alias(kSelector);
    if constexpr (!kBuild16) alias.attach(kSelector);
    const std::vector<uint8_t> pattern = {'Z', 'Z'};
    SegmentSource segment(alias, kSelector, true);
    CountingSource counting(segment);
    Progress progress;
    auto result =
        scanSegment(pattern.data(), 2, 0, 4 * zqm::kPageSize - 1, counting, progress, c.blockSize);
    EXPECT_EQ(result.outcome, ScanResult::Outcome::absent);
    EXPECT_EQ(result.turns, 4 * zqm::kPageSize);
    EXPECT_EQ(counting.copied, c.copied);
    EXPECT_EQ(counting.lent + counting.copied, 4 * zqm::kPageSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchCopies, ::testing::ValuesIn(kCopyCases), zqtest::RowName{});

// A look due at the edge of two lent pieces (pages): an Esc there stops the scan before the
// byte of its turn, so a match whose last byte is that turn's is not found, and one that ends
// a turn before it is. The scan starts 96 bytes into the first page, so that turn 4000 is the
// last byte of the first page and turn 4001 the first of the second.
struct EdgeLookCase {
    const char* name;
    uint32_t matchAt;  // offset of the 2-byte match
    std::optional<uint32_t> found;
};

const EdgeLookCase kEdgeLooks[] = {
    {"AMatchEndingATurnBeforeTheLookIsFound", 0xFFD, 0xFFD},
    {"AMatchEndingOnTheLookTurnIsNot", 0xFFE, std::nullopt},
    {"AMatchAcrossTheEdgeIsNot", 0xFFF, std::nullopt},
    {"AMatchBehindTheEdgeIsNot", 0x1000, std::nullopt},
};

class SearchEdgeLooks : public SearchScanTest,
                        public ::testing::WithParamInterface<EdgeLookCase> {};

TEST_P(SearchEdgeLooks, AnEscAtAPieceEdge) {
    const auto& c = GetParam();
    auto& memory = zqm::machine().memory();
    memory.commit(kBase, 2 * zqm::kPageSize);
    poke(kBase + c.matchAt, {0x41, 0x42});
    poke(kBase + 2 * zqm::kPageSize - 1, {0x01});  // the second page written too
    TargetFixture::place(kSelector, Descriptor::make(kBase, 2 * zqm::kPageSize - 1, 0xF3));
    // The Esc that the eighth look reads: at turn 4000.
    EXPECT_EQ(expectSame(kSelector, {0x41, 0x42}, 0x60, kSearchBlockSize, {{3501, true}}), c.found);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchEdgeLooks, ::testing::ValuesIn(kEdgeLooks),
                         zqtest::RowName{});

// Memory that is mostly not there: three pages far apart (in the 32-bit build a whole page
// table apart and more, so that the scan passes page-table entries without pages in one step;
// in the 16-bit build pages within its 64 KB), patterns of every length planted into the hole
// behind the first, right behind it, into the next and ending on the limit, and keys at the looks
// over the holes: the byte-wise answers, turns and looks.
TEST_F(SearchScanTest, HolesOfEveryLengthAgreeWithTheByteWiseSearch) {
    std::mt19937 random(31);
    // Far from the debugger's own memory.
    constexpr uint32_t kHoles = 0x10000000;
    const uint32_t span = kBuild16 ? 0x10000 : 0xD00000;
    const uint32_t middle = kBuild16 ? 0x7000 : 0xBFF000;
    for (uint32_t at : {0u, middle, span - zqm::kPageSize}) page(kHoles + at, random, 2);
    if constexpr (kBuild16) {
        TargetFixture::place(kSelector, Descriptor::make(kHoles, span - 1, 0xF3));
    } else {
        TargetFixture::place(kSelector, Descriptor::make(kHoles, (span >> 12) - 1, 0xF3, true));
    }
    const uint8_t text[] = "ZYZYXWVUTSRQPONML";
    for (uint32_t n : {1u, 2u, 7u, 16u}) {
        std::vector<uint8_t> pattern(text, text + n);
        poke(kHoles + zqm::kPageSize - n / 2, pattern);           // into the first hole
        poke(kHoles + middle, pattern);                           // right behind it
        poke(kHoles + middle + zqm::kPageSize - n / 2, pattern);  // into the second
        poke(kHoles + span - n, pattern);                         // ends on the limit
        for (uint32_t start : {0u, middle + 1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << std::hex << " start " << start);
            expectSame(kSelector, pattern, start, kSearchBlockSize);
            // An Esc at a look over the holes, and a key dropped before it.
            expectSame(kSelector, pattern, start, kSearchBlockSize,
                       {{600, false}, {span / 2, true}});
        }
    }
}

// Each way of comparing that the processor has; the scan goes back to its own choice after.
class SearchKernels : public SearchScanTest, public ::testing::WithParamInterface<ScanKernel> {
  protected:
    void SetUp() override {
        SearchScanTest::SetUp();
        chosen_ = scanKernel();
        if (!chooseScanKernel(GetParam())) GTEST_SKIP() << "the processor lacks this kernel";
    }
    void TearDown() override {
        chooseScanKernel(chosen_);
        SearchScanTest::TearDown();
    }

  private:
    ScanKernel chosen_ = ScanKernel::bytewise;
};

// Turns that the byte-wise search counts, with the looks they bring, and an Esc typed before
// the search that the first look reads.
struct TurnCase {
    const char* name;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> bytes;  // at offsets, over zeros
    uint32_t limit;
    std::vector<uint8_t> pattern;
    std::optional<uint32_t> found;  // without a key
    uint64_t turns;                 // up to the match or the end
};

std::vector<uint8_t> repeated(uint8_t byte, size_t count, std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> out(count, byte);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

const TurnCase kTurnCases[] = {
    // 498 zeros, then 41 42: the match's second byte is the 500th turn, so the look before
    // it reads the Esc.
    {"AMatchWhoseLastByteIsThe500thTurn", {{0x1F2, {0x41, 0x42}}}, 0xFFF, {0x41, 0x42}, 0x1F2, 500},
    {"AMatchThatEndsOnTurn499", {{0x1F1, {0x41, 0x42}}}, 0xFFF, {0x41, 0x42}, 0x1F1, 499},
    // Candidates 0 to 0x5C each match seven A's and fail on the eighth byte: 93 * 8 turns,
    // and the match at 0x5D eight more.
    {"SevenAsBeforeEveryFailure",
     {{0, repeated('A', 100, {'B'})}},
     0xFFF,
     {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'B'},
     0x5D,
     752},
    // The last candidates are cut off by the limit: their bytes up to it are turns, and the
    // first of them ends the scan.
    {"ACandidateCutOffByTheLimit",
     {{0, repeated('A', 300)}},
     299,
     {'A', 'A', 'B'},
     std::nullopt,
     298 * 3 + 2},
    {"NoByteMatches", {}, 0xFFF, {0x41}, std::nullopt, 0x1000},
};

class SearchTurns : public SearchScanTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(SearchTurns, TheTurnsOfTheByteWiseSearchAndTheLookThatCancels) {
    const auto& c = GetParam();
    auto& memory = zqm::machine().memory();
    memory.commit(kBase, zqm::kPageSize);
    for (const auto& [at, bytes] : c.bytes) poke(kBase + at, bytes);
    TargetFixture::place(kSelector, Descriptor::make(kBase, c.limit, 0xF3));
    EXPECT_EQ(expectSame(kSelector, c.pattern, 0, kSearchBlockSize), c.found);
    AliasDescriptor alias(kSelector);
    if constexpr (!kBuild16) alias.attach(kSelector);
    auto got = scan(alias, kSelector, c.pattern, 0);
    EXPECT_EQ(got.result.turns, c.turns);
    EXPECT_EQ(got.looks, c.turns / kSearchLookInterval);
    // An Esc pending from the start: the first look, if there is one, cancels.
    expectSame(kSelector, c.pattern, 0, kSearchBlockSize, {{0, true}});
    auto cancelled = scan(alias, kSelector, c.pattern, 0, kSearchBlockSize, 1);
    if (c.turns >= kSearchLookInterval) {
        EXPECT_EQ(cancelled.result.outcome, ScanResult::Outcome::cancelled);
        EXPECT_EQ(cancelled.looks, 1u);
    } else {
        EXPECT_EQ(cancelled.result.outcome,
                  c.found ? ScanResult::Outcome::found : ScanResult::Outcome::absent);
        EXPECT_EQ(cancelled.looks, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchTurns, ::testing::ValuesIn(kTurnCases), zqtest::RowName{});

TEST_P(SearchKernels, RandomSegmentsGiveTheByteWiseAnswers) {
    std::mt19937 random(20261223);
    auto pick = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    const uint32_t blockSizes[] = {1, 2, 5, 16, 17, 500, 4095, 4096, 4097, kSearchBlockSize};
    constexpr uint32_t kPages = 12;
    for (int round = 0; round < 400; ++round) {
        zqm::machine().reset();
        TargetFixture::prepare();
        uint32_t alphabet = 1 + pick(3);
        // Pages written with letters, pages committed and never written (zeros, which the
        // scan may pass without reading them, in runs when `zeros` is set) and pages not there.
        bool zeros = pick(3) == 0;
        // Some of the pages that are not there supplied by a page source instead, as a live
        // debuggee's are: they can be read, never lent.
        bool supplying = pick(3) == 0;
        zqtest::DebuggeePages supplied;
        for (uint32_t p = 0; p < kPages; ++p) {
            uint32_t kind = pick(8);
            if (zeros && kind < 4) {
                zqm::machine().memory().commit(kBase + p * zqm::kPageSize, zqm::kPageSize);
            } else if (kind != 0) {
                page(kBase + p * zqm::kPageSize, random, alphabet);
            } else if (supplying && pick(2) == 0) {
                for (uint32_t i = 0; i < zqm::kPageSize; ++i)
                    supplied.put(kBase + p * zqm::kPageSize + i,
                                 static_cast<uint8_t>('A' + random() % alphabet));
            }
        }
        // The 32-bit build also reads its own flat data selector, at debuggee addresses.
        bool flat = !kBuild16 && pick(4) == 0;
        uint32_t base = flat ? 0 : kBase - pick(3) * 0x7FF;
        uint32_t first = kBase - base;  // the offset of the first page
        uint32_t limit = first + kPages * zqm::kPageSize - pick(0x800);
        if (pick(3) == 0) limit = first + pick(kPages * zqm::kPageSize + 0x800);
        if (kBuild16) limit = std::min<uint32_t>(limit, 0xFFFF);
        if (pick(8) == 0) limit = first + pick(4) * zqm::kPageSize - 1 + pick(2);
        uint16_t selector = flat ? TargetFixture::kOwnData : kSelector;
        if (!flat) TargetFixture::place(kSelector, Descriptor::make(base, limit, 0xF3));
        if (flat) {
            // The plug-in's own data selector, cut down to the pages.
            TargetFixture::place(selector, Descriptor::make(0, limit, 0xF3));
        }
        uint32_t region = kPages * zqm::kPageSize;
        uint32_t starts[] = {first, first + pick(0x80), first + pick(0x80), first + pick(region),
                             limit, limit + 1};
        uint32_t start = starts[pick(6)];
        if (kBuild16 && pick(6) == 0) start = 0x10000 + pick(0x100);  // beyond every limit
        uint32_t blockSize = blockSizes[pick(10)];
        // A pattern planted across a page edge, a block edge of the scan or anywhere, byte by
        // byte, so that it may run into a page that is not there; sometimes planted twice.
        uint32_t n = 1 + pick(16);
        std::vector<uint8_t> pattern(n);
        bool zeroBytes = zeros && pick(2) == 0;  // some of the pattern's bytes zeros, or all
        for (auto& b : pattern) {
            b = static_cast<uint8_t>(pick(3) ? 'Z' - pick(2) : 'A' + pick(3));
            if (zeroBytes && pick(2) == 0) b = 0;
        }
        for (int copies = 1 + static_cast<int>(pick(2)); copies > 0; --copies) {
            uint32_t edge = pick(region);
            if (pick(3) == 0) edge = pick(kPages + 1) * zqm::kPageSize;
            if (pick(3) == 0) edge = (start - first) + (1 + pick(40)) * blockSize;
            uint32_t at = kBase + edge - std::min(edge, pick(n + 1));
            for (uint32_t i = 0; i < n; ++i) {
                if (!zqm::machine().memory().write(at + i, &pattern[i], 1))
                    supplied.put(at + i, pattern[i]);  // a supplied page's byte, or nowhere
            }
        }
        // Up to two keys at random turns, an Esc or another key that the look drops.
        std::vector<Keys::Key> keys;
        for (uint32_t count = pick(3); count > 0; --count)
            keys.push_back({pick(4) ? pick(0x10000) : pick(1500), pick(2) == 0});
        std::sort(keys.begin(), keys.end(),
                  [](const auto& a, const auto& b) { return a.turn < b.turn; });
        bool cutLends = pick(3) == 0;
        SCOPED_TRACE(testing::Message()
                     << "round " << round << std::hex << " base " << base << " limit " << limit
                     << " start " << start << " n " << n << std::dec << " blocks " << blockSize
                     << " keys " << keys.size() << " supplied " << supplying << " cut "
                     << cutLends);
        expectSame(selector, pattern, start, blockSize, keys, cutLends ? &random : nullptr);
        if (HasFailure()) break;  // one round's trace is enough
    }
}

// Text in which every prefix of the pattern is common, up to nine bytes of it, as a common
// word begins a phrase in English: a run over it stops at nearly every block and compares more
// of the pattern each time; the turns and looks stay the byte-wise search's, at every length,
// with the match at the end, nowhere, or cut off by the limit.
TEST_P(SearchKernels, PrefixesCommonAtEveryDepthGiveTheByteWiseTurns) {
    const std::string phrase = "thereabouts, now";
    const char* const words[] = {"t",       "th",       "the",       "ther", "there", "therea",
                                 "thereab", "thereabo", "thereabou", "a",    "of"};
    std::mt19937 random(20270104);
    // The 16-bit build's offsets end at 64 KB.
    constexpr uint32_t kSize = kBuild16 ? 0x10000 : 6 * 0x10000;
    std::vector<uint8_t> text;
    while (text.size() < kSize) {
        const char* word = words[random() % (sizeof words / sizeof words[0])];
        text.insert(text.end(), word, word + std::strlen(word));
        text.push_back(' ');
    }
    text.resize(kSize);
    for (uint32_t n = 2; n <= 16; ++n) {
        const std::vector<uint8_t> pattern(phrase.begin(), phrase.begin() + n);
        for (int ending = 0; ending < 3; ++ending) {
            zqm::machine().reset();
            TargetFixture::prepare();
            zqm::machine().memory().commit(kBase, kSize);
            poke(kBase, text);
            if (ending != 1) poke(kBase + kSize - n, pattern);
            uint32_t limit = kSize - 1 - (ending == 2 ? 1 : 0);
            TargetFixture::place(kSelector, Descriptor::make(kBase, limit, 0xF3));
            SCOPED_TRACE(testing::Message() << "n " << n << " ending " << ending);
            auto found = expectSame(kSelector, pattern, 0, kSearchBlockSize);
            // Up to nine bytes, the words hold the pattern long before the end.
            EXPECT_EQ(found.has_value(), ending == 0 || n <= 9);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SearchKernels,
                         ::testing::Values(ScanKernel::bytewise, ScanKernel::sse2,
                                           ScanKernel::avx2),
                         [](const auto& test) {
                             switch (test.param) {
                                 case ScanKernel::bytewise:
                                     return std::string("bytewise");
                                 case ScanKernel::sse2:
                                     return std::string("sse2");
                                 case ScanKernel::avx2:
                                     return std::string("avx2");
                             }
                             return std::string("unknown");
                         });

}  // namespace
