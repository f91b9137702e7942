// The scanner as find uses it, every match from behind the one before in one pass, against the
// byte-by-byte search over memory with holes in it, in each width's block size and each way of
// comparing blocks; and its bound on the bytes it reads, which stops it at the same place on
// every run and lists exactly the matches before that place.
#include "rules/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/cases.h"

namespace {

using namespace zquser::rules;

// Memory of offsets [0, size) with unreadable pages: a read stops at the first unreadable byte
// and resumes at the next page (or nowhere, past `size`).
class HoleyMemory final : public SearchSource {
  public:
    static constexpr uint32_t kPage = 0x1000;
    std::vector<uint8_t> bytes;
    std::vector<bool> pageReadable;
    uint64_t asked = 0;  // bytes the reads asked for

    bool readable(uint64_t at) const { return at < bytes.size() && pageReadable[at / kPage]; }
    ByteRun read(uint32_t offset, uint8_t* out, uint32_t size) override {
        asked += size;
        ByteRun run;
        while (run.count < size && readable(uint64_t{offset} + run.count)) {
            out[run.count] = bytes[offset + run.count];
            ++run.count;
        }
        if (run.count < size) {
            uint64_t failed = uint64_t{offset} + run.count;
            run.resume = failed >= bytes.size() ? ByteRun::kNoMore : (failed / kPage + 1) * kPage;
        }
        return run;
    }
};

class Always final : public SearchProgress {
  public:
    bool goOn() override { return true; }
};

class Every final : public MatchSink {
  public:
    explicit Every(uint64_t max = UINT64_MAX) : max_(max) {}
    bool another(uint32_t offset) override {
        hits.push_back(offset);
        return hits.size() < max_;
    }
    std::vector<uint32_t> hits;

  private:
    uint64_t max_;
};

// The plug-in's search taken literally: byte by byte, from behind each match, over the
// candidates before `before`.
std::vector<uint32_t> byteWise(const HoleyMemory& m, const std::vector<uint8_t>& p, uint32_t start,
                               uint32_t limit, uint64_t before = UINT64_MAX) {
    std::vector<uint32_t> hits;
    for (uint64_t at = start; at + p.size() - 1 <= limit && at < before; ++at) {
        bool match = true;
        for (size_t k = 0; k < p.size() && match; ++k)
            match = m.readable(at + k) && m.bytes[at + k] == p[k];
        if (match) hits.push_back(static_cast<uint32_t>(at));
    }
    return hits;
}

// Four pages, the third unreadable; "ab" repeated across the page edges, overlapping "aaa"
// runs and a match that ends on the last byte.
HoleyMemory memory() {
    HoleyMemory m;
    m.bytes.assign(4 * HoleyMemory::kPage, 0);
    m.pageReadable = {true, true, false, true};
    for (uint32_t at = 0; at < m.bytes.size(); at += 97) {
        m.bytes[at] = 'a';
        if (at + 1 < m.bytes.size()) m.bytes[at + 1] = 'b';
    }
    for (uint32_t at : {0x0FFFu, 0x1FFEu, 0x2FFFu, 0x3FFDu}) {
        m.bytes[at] = 'a';
        if (at + 1 < m.bytes.size()) m.bytes[at + 1] = 'b';
    }
    for (uint32_t at = 0x500; at < 0x508; ++at) m.bytes[at] = 'a';
    m.bytes[0x3FFE] = 'a';
    m.bytes[0x3FFF] = 'a';
    return m;
}

struct ScanRow {
    const char* name;
    std::vector<uint8_t> pattern;
    uint32_t start;
    uint32_t limit;
    uint32_t blockSize;  // 0: the width's own
};

ScanResult scanAll(HoleyMemory& m, const std::vector<uint8_t>& pattern, uint32_t start,
                   uint32_t limit, uint32_t blockSize, Every& every,
                   uint64_t maxBytes = UINT64_MAX) {
    Always always;
    Scanner scanner(pattern.data(), static_cast<int>(pattern.size()), limit, m, always, blockSize,
                    &every, maxBytes);
    return scanner.scan(start);
}

// Each row in both widths' block sizes and with each kernel the processor has.
class EveryMatch : public ::testing::TestWithParam<std::tuple<BuildWidth, ScanKernel, ScanRow>> {
  protected:
    void SetUp() override {
        chosen_ = scanKernel();
        if (!chooseScanKernel(std::get<1>(GetParam())))
            GTEST_SKIP() << "the processor lacks this kernel";
    }
    void TearDown() override { chooseScanKernel(chosen_); }
    uint32_t blockSize() const {
        const ScanRow& row = std::get<2>(GetParam());
        if (row.blockSize != 0) return row.blockSize;
        return std::get<0>(GetParam()) == BuildWidth::bits16 ? kSearchBlockSize<BuildWidth::bits16>
                                                             : kSearchBlockSize<BuildWidth::bits32>;
    }

  private:
    ScanKernel chosen_ = ScanKernel::bytewise;
};

TEST_P(EveryMatch, FindsWhatTheByteWiseSearchFinds) {
    const ScanRow& row = std::get<2>(GetParam());
    HoleyMemory m = memory();
    auto expected = byteWise(m, row.pattern, row.start, row.limit);
    Every every;
    ScanResult result = scanAll(m, row.pattern, row.start, row.limit, blockSize(), every);
    EXPECT_EQ(every.hits, expected);
    EXPECT_NE(result.outcome, ScanResult::Outcome::bounded);
    if (expected.size() > 2) {
        // A sink that has enough ends the scan at its last match.
        Every two(2);
        ScanResult first = scanAll(m, row.pattern, row.start, row.limit, blockSize(), two);
        EXPECT_EQ(two.hits, std::vector<uint32_t>(expected.begin(), expected.begin() + 2));
        EXPECT_EQ(first.outcome, ScanResult::Outcome::found);
        EXPECT_EQ(first.offset, expected[1]);
    }
}

const ScanRow kScans[] = {
    {"PairInTheWidthsBlocks", {'a', 'b'}, 0, 0x3FFF, 0},
    {"PairInSmallBlocks", {'a', 'b'}, 0, 0x3FFF, 7},
    {"OneByte", {'b'}, 0, 0x3FFF, 0x100},
    {"OverlappingRuns", {'a', 'a', 'a'}, 0, 0x3FFF, 5},
    {"EndsOnTheLimit", {'a', 'a'}, 0x3000, 0x3FFF, 0},
    {"LimitCutsTheLastMatch", {'a', 'a'}, 0x3000, 0x3FFE, 3},
    {"FromAnOffset", {'a', 'b'}, 0x0FFF, 0x1FFF, 1},
    {"StartBeyondTheLimit", {'a'}, 0x2000, 0x1000, 0},
    {"PastTheMemoryEnd", {'a', 'b'}, 0, 0xFFFF, 0x1000},
    {"Absent", {'z', 'z'}, 0, 0x3FFF, 0},
};

std::string everyMatchName(
    const ::testing::TestParamInfo<std::tuple<BuildWidth, ScanKernel, ScanRow>>& info) {
    const char* kernels[] = {"bytewise", "sse2", "avx2"};
    return std::string(std::get<0>(info.param) == BuildWidth::bits16 ? "width16_" : "width32_") +
           kernels[static_cast<int>(std::get<1>(info.param))] + "_" + std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EveryMatch,
    ::testing::Combine(::testing::Values(BuildWidth::bits16, BuildWidth::bits32),
                       ::testing::Values(ScanKernel::bytewise, ScanKernel::sse2, ScanKernel::avx2),
                       ::testing::ValuesIn(kScans)),
    everyMatchName);

// Every pattern length over memory of two 64 KiB blocks and more, its last page unreadable
// but one: runs where the pattern lies at every other offset (many matches in one 32 of
// candidates), copies across page edges, across the edges of both widths' blocks, into the
// unreadable page and ending on the last byte; every width, every kernel.
class EveryLength : public ::testing::TestWithParam<std::tuple<BuildWidth, ScanKernel, int>> {
  protected:
    void SetUp() override {
        chosen_ = scanKernel();
        if (!chooseScanKernel(std::get<1>(GetParam())))
            GTEST_SKIP() << "the processor lacks this kernel";
    }
    void TearDown() override { chooseScanKernel(chosen_); }

  private:
    ScanKernel chosen_ = ScanKernel::bytewise;
};

TEST_P(EveryLength, FindsWhatTheByteWiseSearchFinds) {
    const auto [width, kernel, length] = GetParam();
    const auto n = static_cast<uint32_t>(length);
    const uint32_t blockSize = width == BuildWidth::bits16 ? kSearchBlockSize<BuildWidth::bits16>
                                                           : kSearchBlockSize<BuildWidth::bits32>;
    HoleyMemory m;
    constexpr uint32_t kPages = 0x23;
    m.bytes.assign(kPages * HoleyMemory::kPage, 'x');
    m.pageReadable.assign(kPages, true);
    m.pageReadable[kPages - 2] = false;
    std::vector<uint8_t> pattern(n);
    for (uint32_t i = 0; i < n; ++i) pattern[i] = i % 2 ? 'b' : 'a';
    if (n > 2) pattern[n - 1] = 'c';
    auto plant = [&](uint64_t at) {
        for (uint32_t i = 0; i < n && at + i < m.bytes.size(); ++i) m.bytes[at + i] = pattern[i];
    };
    // "abab...": a match at every other offset where the pattern is "ab" repeated.
    for (uint32_t at = 0x300; at < 0x380; ++at) m.bytes[at] = (at - 0x300) % 2 ? 'b' : 'a';
    for (uint32_t at = 0x400; at < 0x480; at += n) plant(at);
    for (uint64_t edge : {uint64_t{HoleyMemory::kPage}, uint64_t{blockSize},
                          uint64_t{2} * blockSize, uint64_t{0x10000}, uint64_t{0x20000}}) {
        for (uint32_t back = 0; back <= n; back += std::max(1u, n / 3)) plant(edge - back);
    }
    plant((kPages - 2) * HoleyMemory::kPage - n / 2);  // into the unreadable page
    plant(m.bytes.size() - n);                         // ends on the last byte
    const auto limit = static_cast<uint32_t>(m.bytes.size() - 1);
    for (uint32_t start : {0u, 0x301u, HoleyMemory::kPage - 1}) {
        Every every;
        ScanResult result = scanAll(m, pattern, start, limit, blockSize, every);
        EXPECT_EQ(every.hits, byteWise(m, pattern, start, limit)) << "from " << start;
        EXPECT_EQ(result.outcome, ScanResult::Outcome::absent);
    }
}

std::string everyLengthName(
    const ::testing::TestParamInfo<std::tuple<BuildWidth, ScanKernel, int>>& info) {
    const char* kernels[] = {"bytewise", "sse2", "avx2"};
    return std::string(std::get<0>(info.param) == BuildWidth::bits16 ? "width16_" : "width32_") +
           kernels[static_cast<int>(std::get<1>(info.param))] + "_bytes" +
           std::to_string(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, EveryLength,
    ::testing::Combine(::testing::Values(BuildWidth::bits16, BuildWidth::bits32),
                       ::testing::Values(ScanKernel::bytewise, ScanKernel::sse2, ScanKernel::avx2),
                       ::testing::Range(1, 17)),
    everyLengthName);

struct BoundRow {
    const char* name;
    uint64_t maxBytes;
    uint32_t blockSize;
};

class ReadBound : public ::testing::TestWithParam<BoundRow> {};

// The bound counts the bytes that came, not the holes: it stops where that many have been
// read, and lists every match whose bytes were all read before that.
TEST_P(ReadBound, StopsAtTheSamePlaceWithTheMatchesBeforeIt) {
    const BoundRow& row = GetParam();
    HoleyMemory m = memory();
    const std::vector<uint8_t> pattern = {'a', 'b'};
    Every every;
    ScanResult result = scanAll(m, pattern, 0, 0x3FFF, row.blockSize, every, row.maxBytes);
    ASSERT_EQ(result.outcome, ScanResult::Outcome::bounded);
    EXPECT_EQ(result.bytesRead, row.maxBytes);
    EXPECT_EQ(every.hits, byteWise(m, pattern, 0, 0x3FFF, result.next));
    // Readable bytes [0, 0x2000) and [0x3000, 0x4000): the candidates decided are those whose
    // bytes lie in the first maxBytes of them.
    uint64_t readEnd = row.maxBytes <= 0x2000 ? row.maxBytes : 0x3000 + (row.maxBytes - 0x2000);
    EXPECT_EQ(result.next, readEnd - (pattern.size() - 1));
    // Going on from there lists the rest.
    Every rest;
    scanAll(m, pattern, static_cast<uint32_t>(result.next), 0x3FFF, row.blockSize, rest);
    std::vector<uint32_t> all = every.hits;
    all.insert(all.end(), rest.hits.begin(), rest.hits.end());
    EXPECT_EQ(all, byteWise(m, pattern, 0, 0x3FFF));
    // And again: the same place, the same matches.
    Every again;
    ScanResult repeated = scanAll(m, pattern, 0, 0x3FFF, row.blockSize, again, row.maxBytes);
    EXPECT_EQ(repeated.next, result.next);
    EXPECT_EQ(again.hits, every.hits);
}

const BoundRow kBounds[] = {
    {"InTheFirstBlock", 0x123, 0x10000},
    {"AtAPageEdge", 0x1000, 0x10000},
    {"BehindTheHole", 0x2800, 0x10000},
    {"InSmallBlocks", 0x1FFF, 7},
    {"OneByte", 1, 0x1000},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReadBound, ::testing::ValuesIn(kBounds), zqtest::RowName{});

TEST(ReadBoundHoles, AnUnreadableRangeCostsNothingOfTheBound) {
    HoleyMemory m;
    m.bytes.assign(16 * HoleyMemory::kPage, 'x');
    m.pageReadable.assign(16, false);
    m.pageReadable[15] = true;
    m.bytes[15 * HoleyMemory::kPage + 10] = 'a';
    m.bytes[15 * HoleyMemory::kPage + 11] = 'b';
    Every every;
    ScanResult result =
        scanAll(m, {'a', 'b'}, 0, 16 * HoleyMemory::kPage - 1, 0x10000, every, HoleyMemory::kPage);
    EXPECT_EQ(result.outcome, ScanResult::Outcome::absent);
    EXPECT_EQ(every.hits, std::vector<uint32_t>{15 * HoleyMemory::kPage + 10});
    EXPECT_EQ(result.bytesRead, HoleyMemory::kPage);
}

#ifdef ZQ_SCAN_X86
// The AVX2 kernel's one-byte loop against memchr: every size up to past two rounds of 128, the
// byte at every place in it or nowhere, from every start within a vector's 32, with the byte
// again just past the end (where it must not be found).
TEST(FindByteAvx2, FindsWhatMemchrFinds) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor lacks AVX2";
    std::vector<uint8_t> bytes(400, 0x11);
    for (size_t start = 0; start < 32; ++start) {
        for (size_t size = 0; size <= 300; ++size) {
            const uint8_t* at = bytes.data() + start;
            bytes[start + size] = 0x5A;
            for (size_t hit = 0; hit <= size; ++hit) {
                if (hit < size) bytes[start + hit] = 0x5A;
                const void* expected = std::memchr(at, 0x5A, size);
                ASSERT_EQ(kernels::findByteAvx2(at, size, 0x5A), expected)
                    << "start " << start << " size " << size << " hit " << hit;
                if (hit < size) bytes[start + hit] = 0x11;
            }
            bytes[start + size] = 0x11;
        }
    }
}
#endif

}  // namespace
