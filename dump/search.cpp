#include "dump/search.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZQ_SCAN_X86 1
#endif

namespace zquser {
namespace {

constexpr int kMaxPattern = 16;
constexpr size_t kLanes = 32;
constexpr uint32_t kPageBytes = 0x1000;
// The most pieces a block can be lent in: one per page it touches.
constexpr size_t kLentPieces = kSearchBlockSize / kPageBytes + 1;

// What a kernel decided over candidates [from, to) of a block: the turns of the candidates
// before `stop`, which is `to` when all of them fail, else a match or a candidate whose
// prefix runs into the end of the block's bytes.
struct Decided {
    size_t stop;
    uint64_t turns;
    bool match;
};

using DecideFn = Decided (*)(const uint8_t* bytes, size_t from, size_t to, size_t avail,
                             const uint8_t* pattern, int n);

// One candidate after the other, as the byte-wise search counts them; a candidate's bytes
// end at `avail`.
Decided decideOneByOne(const uint8_t* bytes, size_t from, size_t to, size_t avail,
                       const uint8_t* pattern, int n, uint64_t turns) {
    for (size_t c = from; c < to; ++c) {
        size_t room = std::min(static_cast<size_t>(n), avail - c);
        size_t k = 0;
        while (k < room && bytes[c + k] == pattern[k]) ++k;
        if (k == static_cast<size_t>(n)) return {c, turns, true};
        if (k == room) return {c, turns, false};
        turns += k + 1;
    }
    return {to, turns, false};
}

Decided decideBytewise(const uint8_t* bytes, size_t from, size_t to, size_t avail,
                       const uint8_t* pattern, int n) {
    return decideOneByOne(bytes, from, to, avail, pattern, n, 0);
}

#ifdef ZQ_SCAN_X86

// 32 candidates at a time. `EQ(at, j)` is the mask of the 32 positions from `at` whose byte
// equals pattern byte j. Every candidate costs one turn, and one more for each pattern byte
// its prefix matches: the masks of the prefixes still matching after j bytes, ANDed byte by
// byte, count those turns. A prefix that survives all n bytes is a match; the block it lies in
// is counted one by one, so that only the turns before it count.
//
// `RUN(c, turns, stopAt)` goes first over the blocks from c on, up to the one at `stopAt`, in
// which no candidate matches the first two pattern bytes (for a 1-byte pattern: the first):
// each costs its 32 turns and one for every first byte, which it counts in its vector
// registers, and the only branch is on such a pair, which is rare where the bytes do not
// favour the pattern; it stops at the first block with one, which the masks then decide. The last
// candidates before `to` are taken as the 32 that end there, the lanes before them left out, when
// their bytes lie within `avail`; else they are counted one by one as well.
#define ZQ_DECIDE_BY_LANES(EQ, RUN, ATTRIBUTES, LEAVE)                             \
    uint64_t turns = 0;                                                            \
    size_t c = from;                                                               \
    /* The bytes a block's candidates read past its 32, and one more for RUN. */   \
    const size_t tail = static_cast<size_t>(n) - 1;                                \
    const size_t runTail = std::max<size_t>(tail, 1);                              \
    /* The 32 candidates from `at`, those before c left out; false for a match. */ \
    auto block = [&](size_t at) ATTRIBUTES {                                       \
        const auto skip = static_cast<unsigned>(c - at);                           \
        uint32_t m = EQ(bytes + at, 0) >> skip << skip;                            \
        uint64_t blockTurns = kLanes - skip;                                       \
        for (int j = 1; j < n && m != 0; ++j) {                                    \
            blockTurns += static_cast<unsigned>(__builtin_popcount(m));            \
            m &= EQ(bytes + at + j, j);                                            \
        }                                                                          \
        if (m != 0) return false;                                                  \
        turns += blockTurns;                                                       \
        c = at + kLanes;                                                           \
        return true;                                                               \
    };                                                                             \
    while (c < to) {                                                               \
        if (c + kLanes <= to && c + kLanes + runTail <= avail) {                   \
            RUN(c, turns, std::min(to - kLanes, avail - kLanes - runTail));        \
            if (c + kLanes <= to && c + kLanes + tail <= avail) {                  \
                if (!block(c)) break;                                              \
                continue;                                                          \
            }                                                                      \
        }                                                                          \
        if (c >= to) break;                                                        \
        size_t at = c;                                                             \
        if (c + kLanes > to || c + kLanes + tail > avail) {                        \
            if (to < kLanes || to + tail > avail) break;                           \
            at = to - kLanes;                                                      \
        }                                                                          \
        if (!block(at)) break;                                                     \
    }                                                                              \
    LEAVE;                                                                         \
    return decideOneByOne(bytes, c, to, avail, pattern, n, turns)

__attribute__((target("avx2,popcnt"))) Decided decideAvx2(const uint8_t* bytes, size_t from,
                                                          size_t to, size_t avail,
                                                          const uint8_t* pattern, int n) {
    __m256i wanted[kMaxPattern];
    for (int j = 0; j < n; ++j) wanted[j] = _mm256_set1_epi8(static_cast<char>(pattern[j]));
#define ZQ_LOAD(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
    auto eq = [&](const uint8_t* at, int j) __attribute__((target("avx2"))) {
        return static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(ZQ_LOAD(at), wanted[j])));
    };
    // A 1-byte pattern has no second byte: every lane passes it.
    const __m256i second = n > 1 ? wanted[1] : _mm256_setzero_si256();
    const __m256i anySecond = n > 1 ? _mm256_setzero_si256() : _mm256_set1_epi8(-1);
    auto run = [&](size_t & c, uint64_t & turns, size_t stopAt)
        __attribute__((target("avx2,popcnt"))) {
        const size_t begin = c;
        const __m256i zero = _mm256_setzero_si256();
        __m256i sums = zero;
        while (c <= stopAt) {
            // Each lane counts up to 255 first bytes before the counts go into the sums.
            __m256i counts = zero;
            for (int round = 0; round < 255 && c <= stopAt; ++round) {
                __m256i first = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c), wanted[0]);
                __m256i next =
                    _mm256_or_si256(_mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + 1), second), anySecond);
                if (!_mm256_testz_si256(first, next)) break;
                counts = _mm256_sub_epi8(counts, first);
                c += kLanes;
            }
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counts, zero));
            if (c <= stopAt) break;
        }
        uint64_t lanes[4];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sums);
        turns += (c - begin) + lanes[0] + lanes[1] + lanes[2] + lanes[3];
    };
    // The registers' upper halves are cleared before the one-by-one count and the return: SSE
    // code that runs after them (the C library's, the SSE2 kernel) pays for every instruction
    // while they are not.
    ZQ_DECIDE_BY_LANES(eq, run, __attribute__((target("avx2,popcnt"))), _mm256_zeroupper());
#undef ZQ_LOAD
}

Decided decideSse2(const uint8_t* bytes, size_t from, size_t to, size_t avail,
                   const uint8_t* pattern, int n) {
    __m128i wanted[kMaxPattern];
    for (int j = 0; j < n; ++j) wanted[j] = _mm_set1_epi8(static_cast<char>(pattern[j]));
#define ZQ_SAME(at, v) _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), v)
    auto eq = [&](const uint8_t* at, int j) {
        auto low = static_cast<uint32_t>(_mm_movemask_epi8(ZQ_SAME(at, wanted[j])));
        auto high = static_cast<uint32_t>(_mm_movemask_epi8(ZQ_SAME(at + 16, wanted[j])));
        return low | high << 16;
    };
    const __m128i second = n > 1 ? wanted[1] : _mm_setzero_si128();
    const __m128i anySecond = n > 1 ? _mm_setzero_si128() : _mm_set1_epi8(-1);
    auto run = [&](size_t& c, uint64_t& turns, size_t stopAt) {
        const size_t begin = c;
        const __m128i zero = _mm_setzero_si128();
        __m128i sums = zero;
        while (c <= stopAt) {
            // Each lane counts up to 254 first bytes (two per round) before the sums.
            __m128i counts = zero;
            for (int round = 0; round < 127 && c <= stopAt; ++round) {
                __m128i firstLow = ZQ_SAME(bytes + c, wanted[0]);
                __m128i firstHigh = ZQ_SAME(bytes + c + 16, wanted[0]);
                __m128i pairs = _mm_or_si128(
                    _mm_and_si128(firstLow,
                                  _mm_or_si128(ZQ_SAME(bytes + c + 1, second), anySecond)),
                    _mm_and_si128(firstHigh,
                                  _mm_or_si128(ZQ_SAME(bytes + c + 17, second), anySecond)));
                if (_mm_movemask_epi8(pairs) != 0) break;
                counts = _mm_sub_epi8(_mm_sub_epi8(counts, firstLow), firstHigh);
                c += kLanes;
            }
            sums = _mm_add_epi64(sums, _mm_sad_epu8(counts, zero));
            if (c <= stopAt) break;
        }
        uint64_t lanes[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
        turns += (c - begin) + lanes[0] + lanes[1];
    };
    ZQ_DECIDE_BY_LANES(eq, run, , (void)0);
#undef ZQ_SAME
}

#undef ZQ_DECIDE_BY_LANES

#endif

DecideFn kernelFor(ScanKernel kernel) {
    switch (kernel) {
#ifdef ZQ_SCAN_X86
        case ScanKernel::avx2:
            return decideAvx2;
        case ScanKernel::sse2:
            return decideSse2;
#else
        case ScanKernel::avx2:
        case ScanKernel::sse2:
            return nullptr;
#endif
        case ScanKernel::bytewise:
            return decideBytewise;
    }
    return decideBytewise;
}

ScanKernel bestKernel() {
#ifdef ZQ_SCAN_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return ScanKernel::avx2;
    return ScanKernel::sse2;
#else
    return ScanKernel::bytewise;
#endif
}

ScanKernel& currentKernel() {
    static ScanKernel kernel = bestKernel();
    return kernel;
}

}  // namespace

bool scanKernelAvailable(ScanKernel kernel) {
    switch (kernel) {
        case ScanKernel::bytewise:
            return true;
        case ScanKernel::sse2:
            return kernelFor(kernel) != nullptr;
        case ScanKernel::avx2:
            return kernelFor(kernel) != nullptr && bestKernel() == kernel;
    }
    return false;
}

ScanKernel scanKernel() {
    return currentKernel();
}

bool chooseScanKernel(ScanKernel kernel) {
    if (!scanKernelAvailable(kernel)) return false;
    currentKernel() = kernel;
    return true;
}

ByteRun SegmentSource::read(uint32_t offset, uint8_t* out, uint32_t size) {
    if (!readable_) return ByteRun{0, ByteRun::kNoMore};
    return readBytes(alias_, selector_, offset, out, size);
}

uint32_t SegmentSource::knownZeros(uint32_t offset, uint32_t size) {
    if (!readable_) return 0;
    return unwrittenBytes(alias_, selector_, offset, size);
}

size_t SegmentSource::lend(uint32_t offset, uint32_t size,
                           std::span<std::span<const uint8_t>> pieces) {
    if (!readable_) return 0;
    return lendBytes(alias_, selector_, offset, size, pieces);
}

ScanResult scanSegment(const uint8_t* pattern, int n, uint32_t start, uint32_t limit,
                       SearchSource& source, SearchProgress& progress, uint32_t blockSize) {
    ScanResult result;
    if (n <= 0 || n > kMaxPattern || start > limit) return result;
    const DecideFn decide = kernelFor(currentKernel());
    blockSize = std::clamp<uint32_t>(blockSize, 1, kSearchBlockSize);
    const uint64_t end = uint64_t{limit} + 1;  // one past the last offset of the range
    const size_t carry = static_cast<size_t>(n - 1);
    // One buffer for the program: a search runs to its end before the next can start, and
    // the 16-bit build's heap blocks are smaller than a block of the 32-bit build.
    static uint8_t buffer[kSearchBlockSize + kMaxPattern];
    // The window: readable bytes [windowStart, windowStart + have) without a gap; every
    // candidate before `next` is decided and its turns are in result.turns.
    uint64_t windowStart = start;
    size_t have = 0;
    uint64_t next = start;

    // The looks due up to the turn `turns` itself; false once one has said stop.
    bool stopped = false;
    auto lookUpTo = [&](uint64_t turns) {
        uint64_t due = turns / kSearchLookInterval;
        while (!stopped && result.looks < due) {
            ++result.looks;
            stopped = !progress.goOn();
        }
        return !stopped;
    };
    auto finish = [&](ScanResult::Outcome outcome) {
        result.outcome = lookUpTo(result.turns) ? outcome : ScanResult::Outcome::cancelled;
        if (result.outcome != ScanResult::Outcome::found) result.offset = 0;
        return result;
    };

    // Decides the candidates [from, to) of the bytes [0, avail) that lie at `base`. A
    // candidate whose prefix runs into the end costs one turn more for the unreadable byte
    // behind it, or, when the range ends there, ends the scan without a match.
    enum class Step { goOn, found, ended };
    auto decideIn = [&](const uint8_t* bytes, size_t avail, uint64_t base, size_t from, size_t to,
                        bool rangeEnds) {
        for (size_t c = from; c < to;) {
            Decided d = decide(bytes, c, to, avail, pattern, n);
            result.turns += d.turns;
            if (d.stop == to) break;
            if (d.match) {
                result.turns += static_cast<uint64_t>(n);
                result.offset = static_cast<uint32_t>(base + d.stop);
                return Step::found;
            }
            uint64_t k = avail - d.stop;
            if (rangeEnds) {
                result.turns += k;
                return Step::ended;
            }
            result.turns += k + 1;
            c = d.stop + 1;
        }
        return rangeEnds ? Step::ended : Step::goOn;
    };
    auto decideWindow = [&](size_t from, size_t to, bool rangeEnds) {
        return decideIn(buffer, have, windowStart, from, to, rangeEnds);
    };
    // The window's bytes go on with `size` more from `bytes` (copied behind them already when
    // `copied`): decides every candidate whose bytes all lie in the window, or all of them when
    // the range ends behind them, and keeps the bytes of the rest at the window's start.
    auto extendWindow = [&](const uint8_t* bytes, size_t size, bool copied, bool rangeEnds) {
        const auto from = static_cast<size_t>(next - windowStart);
        if (!copied) std::memcpy(buffer + have, bytes, size);
        have += size;
        if (rangeEnds) return decideWindow(from, have, true);
        size_t to = std::max(from, have - std::min(carry, have));
        Step step = decideWindow(from, to, false);
        if (step != Step::goOn) return step;
        next = windowStart + to;
        size_t keep = have - to;
        std::memmove(buffer, buffer + to, keep);
        windowStart = next;
        have = keep;
        return Step::goOn;
    };
    // Lent bytes that go on from the window's end, scanned where they lie: the candidates the
    // window holds are decided over a copy of the first of them, and the ones behind in place,
    // up to those whose bytes run on past the piece, whose bytes become the window.
    auto takePiece = [&](const uint8_t* bytes, size_t size, bool rangeEnds) {
        if (size <= carry) return extendWindow(bytes, size, false, rangeEnds);
        const auto from = static_cast<size_t>(next - windowStart);
        const uint64_t pieceStart = windowStart + have;
        std::memcpy(buffer + have, bytes, carry);
        const size_t held = have;
        have += carry;
        Step step = decideWindow(from, held, false);
        if (step != Step::goOn) return step;
        step = decideIn(bytes, size, pieceStart, 0, rangeEnds ? size : size - carry, rangeEnds);
        if (step != Step::goOn) return step;
        std::memcpy(buffer, bytes + size - carry, carry);
        windowStart = pieceStart + size - carry;
        have = carry;
        next = windowStart;
        return Step::goOn;
    };
    auto outcomeOf = [](Step step) {
        return step == Step::found ? ScanResult::Outcome::found : ScanResult::Outcome::absent;
    };

    // Bytes known to be zeros (pages never written) are passed without reading them when the
    // pattern has a byte that is not zero: every candidate whose pattern byte `leadingZeros`
    // falls among them matches the zeros before it and fails there.
    size_t leadingZeros = 0;
    while (leadingZeros < static_cast<size_t>(n) && pattern[leadingZeros] == 0) ++leadingZeros;
    const bool passZeros = leadingZeros < static_cast<size_t>(n);
    constexpr uint32_t kLeastZerosPassed = 2 * kPageBytes;

    while (next < end) {
        uint64_t readAt = windowStart + have;
        if (passZeros) {
            auto zeros = static_cast<uint64_t>(source.knownZeros(
                static_cast<uint32_t>(readAt),
                static_cast<uint32_t>(std::min<uint64_t>(end - readAt, 0xFFFFF000))));
            if (zeros >= kLeastZerosPassed) {
                // The candidates before the zeros are decided over the first of them.
                size_t before = have;
                std::memset(buffer + have, 0, carry);
                have += carry;
                Step step = decideWindow(static_cast<size_t>(next - windowStart), before, false);
                if (step != Step::goOn) return finish(outcomeOf(step));
                uint64_t passed = zeros - leadingZeros;
                result.turns += passed * (leadingZeros + 1);
                // The last candidates reach past the zeros: their zeros are the new window.
                windowStart = readAt + passed;
                next = windowStart;
                std::memset(buffer, 0, leadingZeros);
                have = leadingZeros;
                if (!lookUpTo(result.turns)) return finish(ScanResult::Outcome::cancelled);
                continue;
            }
        }
        uint32_t ask = static_cast<uint32_t>(std::min<uint64_t>(blockSize, end - readAt));
        std::span<const uint8_t> pieces[kLentPieces];
        if (size_t lent = source.lend(static_cast<uint32_t>(readAt), ask, pieces)) {
            for (size_t i = 0; i < lent; ++i) {
                const auto& piece = pieces[i];
                bool rangeEnds = windowStart + have + piece.size() == end;
                Step step = takePiece(piece.data(), piece.size(), rangeEnds);
                if (step != Step::goOn) return finish(outcomeOf(step));
                // The next piece comes in from memory while the looks run.
                if (i + 1 < lent) {
                    const auto& following = pieces[i + 1];
                    size_t ahead = std::min<size_t>(following.size(), kPageBytes);
                    for (size_t at = 0; at < ahead; at += 64)
                        __builtin_prefetch(following.data() + at);
                }
                if (!lookUpTo(result.turns)) return finish(ScanResult::Outcome::cancelled);
            }
            continue;
        }
        ByteRun run = source.read(static_cast<uint32_t>(readAt), buffer + have, ask);
        run.count = std::min(run.count, ask);
        have += run.count;
        const size_t from = static_cast<size_t>(next - windowStart);
        const uint64_t windowEnd = windowStart + have;
        if (run.count < ask) {
            // The byte at windowEnd cannot be read, nor anything before `resume`: each of
            // them is a turn of its own, and every candidate that covers one of them fails.
            Step step = decideWindow(from, have, false);
            if (step != Step::goOn) return finish(outcomeOf(step));
            next = std::min(std::max<uint64_t>(run.resume, windowEnd + 1), end);
            result.turns += next - windowEnd;
            windowStart = next;
            have = 0;
        } else {
            // The bytes of the candidates cut off at the block's end go on into the next one.
            have -= run.count;
            Step step = extendWindow(buffer + have, run.count, true, windowEnd == end);
            if (step != Step::goOn) return finish(outcomeOf(step));
        }
        if (!lookUpTo(result.turns)) return finish(ScanResult::Outcome::cancelled);
    }
    return finish(ScanResult::Outcome::absent);
}

}  // namespace zquser
