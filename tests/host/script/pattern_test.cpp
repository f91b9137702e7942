// The host's pattern reader and its scan for every hit: the reader against the plug-in's
// grammar, the scan against a byte-by-byte search over memory with holes in it.
#include "host/script/pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "tests/support/cases.h"

namespace {

struct PatternRow {
    const char* name;
    const char* text;
    std::vector<uint8_t> bytes;
};

class PatternReader : public ::testing::TestWithParam<PatternRow> {};

TEST_P(PatternReader, GivesTheBytes) {
    EXPECT_EQ(zqhost::readPattern(GetParam().text), GetParam().bytes) << GetParam().text;
}

const PatternRow kPatterns[] = {
    {"HexPairs", "05 EA 23 D5", {0x05, 0xEA, 0x23, 0xD5}},
    {"SingleDigit", "7", {0x07}},
    {"Zero", "0 00", {0x00, 0x00}},
    {"ApostropheText", "'records'", {'r', 'e', 'c', 'o', 'r', 'd', 's'}},
    {"DoubleQuoteText", "\"MZ\"", {'M', 'Z'}},
    {"BlanksDroppedInsideQuotes", "'a b'", {'a', 'b'}},
    {"HexRunsStopAtQuotes", "41'AB'42", {0x41, 'A', 'B', 0x42}},
    {"OneQuoteClosesTheOther", "'a\"b", {'a', 0x0B}},
    {"UnclosedQuoteRunsToTheEnd", "'ab c", {'a', 'b', 'c'}},
    {"OtherCharactersSeparate", "1,2-3(4)", {0x01, 0x02, 0x03, 0x04}},
    {"ZeroXIsNoPrefix", "0x41", {0x00, 0x41}},
    {"ThreeDigitsTakeTheLowByte", "123", {0x23}},
    {"EightDigitsStillFit", "12345678", {0x78}},
    {"LeadingZerosDoNotCount", "0000000012", {0x12}},
    // A run beyond 32 bits saturates at FFFFFFFF: its low byte is FF.
    {"NineDigitsSaturate", "123456789", {0xFF}},
    {"TwentyBytesKeepSixteen",
     "1 2 3 4 5 6 7 8 9 A B C D E F 10 11 12 13 14",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"Nothing", "  '' \"\" ", {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, PatternReader, ::testing::ValuesIn(kPatterns), zqtest::RowName{});

// Memory of offsets [0, size) with unreadable pages, read as a SegmentReader would be: a read
// stops at the first unreadable byte and resumes at the next page (or nowhere, past `size`).
struct HoleyMemory {
    static constexpr uint32_t kPage = 0x1000;
    std::vector<uint8_t> bytes;
    std::vector<bool> pageReadable;

    bool readable(uint64_t at) const { return at < bytes.size() && pageReadable[at / kPage]; }
    zqhost::SegmentReader::Run read(uint32_t offset, uint8_t* out, uint32_t size) const {
        zqhost::SegmentReader::Run run;
        while (run.count < size && readable(uint64_t{offset} + run.count)) {
            out[run.count] = bytes[offset + run.count];
            ++run.count;
        }
        if (run.count < size) {
            uint64_t failed = uint64_t{offset} + run.count;
            run.resume = failed >= bytes.size() ? zqhost::SegmentReader::kNoMore
                                                : (failed / kPage + 1) * kPage;
        }
        return run;
    }
};

// The plug-in's search taken literally: byte by byte, from behind each match.
std::vector<uint32_t> byteWise(const HoleyMemory& m, const std::vector<uint8_t>& p, uint32_t start,
                               uint32_t limit) {
    std::vector<uint32_t> hits;
    for (uint64_t at = start; at + p.size() - 1 <= limit; ++at) {
        bool match = true;
        for (size_t k = 0; k < p.size() && match; ++k)
            match = m.readable(at + k) && m.bytes[at + k] == p[k];
        if (match) hits.push_back(static_cast<uint32_t>(at));
    }
    return hits;
}

struct ScanRow {
    const char* name;
    std::vector<uint8_t> pattern;
    uint32_t start;
    uint32_t limit;
    uint32_t blockSize;
};

class ScanAll : public ::testing::TestWithParam<ScanRow> {
  protected:
    // Four pages, the third unreadable; "ab" repeated across the page edges, overlapping
    // "aaa" runs and a match that ends on the last byte.
    static HoleyMemory memory() {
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
};

TEST_P(ScanAll, FindsWhatTheByteWiseSearchFinds) {
    const ScanRow& row = GetParam();
    HoleyMemory m = memory();
    auto read = [&m](uint32_t at, uint8_t* out, uint32_t size) { return m.read(at, out, size); };
    auto expected = byteWise(m, row.pattern, row.start, row.limit);
    auto hits = zqhost::scanAll(row.pattern, row.start, row.limit, read, UINT64_MAX, row.blockSize);
    EXPECT_EQ(hits, expected);
    if (expected.size() > 2) {
        auto first = zqhost::scanAll(row.pattern, row.start, row.limit, read, 2, row.blockSize);
        EXPECT_EQ(first, std::vector<uint32_t>(expected.begin(), expected.begin() + 2));
    }
}

const ScanRow kScans[] = {
    {"PairInLargeBlocks", {'a', 'b'}, 0, 0x3FFF, 0x10000},
    {"PairInSmallBlocks", {'a', 'b'}, 0, 0x3FFF, 7},
    {"OneByte", {'b'}, 0, 0x3FFF, 0x100},
    {"OverlappingRuns", {'a', 'a', 'a'}, 0, 0x3FFF, 5},
    {"EndsOnTheLimit", {'a', 'a'}, 0x3000, 0x3FFF, 0x10000},
    {"LimitCutsTheLastMatch", {'a', 'a'}, 0x3000, 0x3FFE, 3},
    {"FromAnOffset", {'a', 'b'}, 0x0FFF, 0x1FFF, 1},
    {"StartBeyondTheLimit", {'a'}, 0x2000, 0x1000, 0x10000},
    {"PastTheMemoryEnd", {'a', 'b'}, 0, 0xFFFF, 0x1000},
    {"Absent", {'z', 'z'}, 0, 0x3FFF, 0x10000},
};

INSTANTIATE_TEST_SUITE_P(Rows, ScanAll, ::testing::ValuesIn(kScans), zqtest::RowName{});

// Each way of finding the first place of a pattern against a byte-by-byte one, over random
// bytes of a small alphabet (so that first and last bytes match often and whole matches are
// many), with every length of buffer around a vector's width and patterns up to 16 bytes,
// placed last so that the tail the vectors leave is tried too.
class FindPattern : public ::testing::TestWithParam<zqhost::PatternFinder> {};

TEST_P(FindPattern, FindsWhatTheByteWiseSearchFinds) {
    std::mt19937 random(1234);
    for (int trial = 0; trial < 4000; ++trial) {
        size_t n = 1 + random() % 16;
        size_t size = random() % 100;
        uint8_t alphabet = static_cast<uint8_t>(1 + random() % 3);
        std::vector<uint8_t> bytes(size), pattern(n);
        for (auto& b : bytes) b = static_cast<uint8_t>('a' + random() % alphabet);
        for (auto& b : pattern) b = static_cast<uint8_t>('a' + random() % alphabet);
        if (size >= n && random() % 2) std::memcpy(bytes.data() + size - n, pattern.data(), n);
        const uint8_t* expected = nullptr;
        for (size_t at = 0; at + n <= size && !expected; ++at)
            if (std::memcmp(bytes.data() + at, pattern.data(), n) == 0)
                expected = bytes.data() + at;
        const uint8_t* found =
            zqhost::findPattern(bytes.data(), size, pattern.data(), n, GetParam());
        ASSERT_EQ(found, expected) << "trial " << trial << ": " << n << " bytes in " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Finders, FindPattern,
                         ::testing::Values(zqhost::PatternFinder::best, zqhost::PatternFinder::sse2,
                                           zqhost::PatternFinder::plain));

}  // namespace
