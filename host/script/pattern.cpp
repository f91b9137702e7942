#include "host/script/pattern.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace zqhost {
namespace {

bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

unsigned hexValue(unsigned char c) {
    if (c <= '9') return c - '0';
    if (c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// The first place in [base, base + size) where the pattern (two bytes or more) lies. Positions
// whose first and last bytes both match are found 32 (or 16) at a time and only those are
// compared whole: for most patterns that is a few in a block, where memmem's own loop takes
// several steps a byte. The tail too short for a whole vector goes to memmem.
using FindFirst = const uint8_t* (*)(const uint8_t* base, size_t size, const uint8_t* pattern,
                                     size_t n);

const uint8_t* findTail(const uint8_t* base, size_t size, const uint8_t* pattern, size_t n) {
    return static_cast<const uint8_t*>(memmem(base, size, pattern, n));
}

__attribute__((target("avx2"))) const uint8_t* findAvx2(const uint8_t* base, size_t size,
                                                        const uint8_t* pattern, size_t n) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(pattern[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(pattern[n - 1]));
    size_t i = 0;
    for (; i + n - 1 + 32 <= size; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i + n - 1));
        auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (mask) {
            const uint8_t* at = base + i + __builtin_ctz(mask);
            if (std::memcmp(at + 1, pattern + 1, n - 2) == 0) {
                _mm256_zeroupper();
                return at;
            }
            mask &= mask - 1;
        }
    }
    _mm256_zeroupper();
    return findTail(base + i, size - i, pattern, n);
}

const uint8_t* findSse2(const uint8_t* base, size_t size, const uint8_t* pattern, size_t n) {
    const __m128i first = _mm_set1_epi8(static_cast<char>(pattern[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(pattern[n - 1]));
    size_t i = 0;
    for (; i + n - 1 + 16 <= size; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + n - 1));
        auto mask = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const uint8_t* at = base + i + __builtin_ctz(mask);
            if (std::memcmp(at + 1, pattern + 1, n - 2) == 0) return at;
            mask &= mask - 1;
        }
    }
    return findTail(base + i, size - i, pattern, n);
}

FindFirst chooseFind() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? findAvx2 : findSse2;
}

}  // namespace

const uint8_t* findPattern(const uint8_t* base, size_t size, const uint8_t* pattern, size_t n,
                           PatternFinder finder) {
    if (n == 0 || size < n) return nullptr;
    if (n == 1) return static_cast<const uint8_t*>(std::memchr(base, pattern[0], size));
    switch (finder) {
        case PatternFinder::sse2:
            return findSse2(base, size, pattern, n);
        case PatternFinder::plain:
            return findTail(base, size, pattern, n);
        case PatternFinder::best:
            break;
    }
    static const FindFirst best = chooseFind();
    return best(base, size, pattern, n);
}

std::vector<uint8_t> readPattern(const std::string& text) {
    std::vector<uint8_t> out;
    bool quoted = false;
    size_t i = 0;
    while (i < text.size() && out.size() < kPatternBytes) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ') {
            ++i;
        } else if (c == '\'' || c == '"') {
            quoted = !quoted;
            ++i;
        } else if (quoted) {
            out.push_back(c);
            ++i;
        } else if (isHexDigit(c)) {
            // The run's value as a 32-bit conversion takes it: one that does not fit saturates,
            // so that its low byte is FF.
            uint64_t value = 0;
            for (; i < text.size() && isHexDigit(static_cast<unsigned char>(text[i])); ++i)
                value = std::min<uint64_t>(
                    (value << 4) | hexValue(static_cast<unsigned char>(text[i])), 0x100000000ULL);
            if (value > 0xFFFFFFFFULL) value = 0xFFFFFFFFULL;
            out.push_back(static_cast<uint8_t>(value));
        } else {
            // Anything else outside quotes (a comma, a sign, the x of 0x) only separates.
            ++i;
        }
    }
    return out;
}

std::vector<uint32_t> scanAll(const std::vector<uint8_t>& pattern, uint32_t start, uint32_t limit,
                              const ReadBytes& read, uint64_t max, uint32_t blockSize) {
    std::vector<uint32_t> hits;
    const size_t n = pattern.size();
    if (n == 0 || n > kPatternBytes || start > limit || max == 0) return hits;
    blockSize = std::clamp<uint32_t>(blockSize, 1, kScanBlockSize);
    const uint64_t end = uint64_t{limit} + 1;
    const size_t carry = n - 1;
    std::vector<uint8_t> buffer(blockSize + kPatternBytes);
    // The window: readable bytes [windowStart, windowStart + have) without a gap; every
    // candidate before `next` is decided.
    uint64_t windowStart = start;
    size_t have = 0;
    uint64_t next = start;
    while (next < end) {
        uint64_t readAt = windowStart + have;
        if (readAt >= end) break;
        auto ask = static_cast<uint32_t>(std::min<uint64_t>(blockSize, end - readAt));
        SegmentReader::Run run = read(static_cast<uint32_t>(readAt), buffer.data() + have, ask);
        run.count = std::min(run.count, ask);
        have += run.count;
        // Every match in the window, each the answer of a search from behind the one before.
        for (size_t from = static_cast<size_t>(next - windowStart); have >= from + n;) {
            const uint8_t* base = buffer.data() + from;
            const uint8_t* hit = findPattern(base, have - from, pattern.data(), n);
            if (!hit) break;
            size_t at = static_cast<size_t>(hit - buffer.data());
            hits.push_back(static_cast<uint32_t>(windowStart + at));
            if (hits.size() >= max) return hits;
            from = at + 1;
            next = windowStart + from;
        }
        uint64_t windowEnd = windowStart + have;
        if (run.count < ask) {
            // Every candidate that covers the failing byte, or one before `resume`, fails.
            next = std::min(std::max<uint64_t>(run.resume, windowEnd + 1), end);
            windowStart = next;
            have = 0;
        } else {
            next = std::max(next, windowEnd - std::min<uint64_t>(carry, have));
            auto keep = static_cast<size_t>(windowEnd - next);
            std::memmove(buffer.data(), buffer.data() + (have - keep), keep);
            windowStart = next;
            have = keep;
        }
    }
    return hits;
}

}  // namespace zqhost
