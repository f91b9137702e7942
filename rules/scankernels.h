// The byte search's ways of comparing a block of bytes with a pattern: 32 candidate positions
// at a time with AVX2 or with SSE2, or one by one, each counting the turns the byte-wise
// search would take over the same candidates. The scanner (rules/scanner.h) picks the best
// the processor has; tests and benchmarks choose one to compare them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZQ_SCAN_X86 1
#endif

namespace zquser::rules {

// Choosing one the processor lacks fails and keeps the current one.
enum class ScanKernel { bytewise, sse2, avx2 };

namespace kernels {

inline constexpr int kMaxPattern = 16;
inline constexpr size_t kLanes = 32;
// The most pattern bytes the AVX2 kernel's run compares before it stops at a block, and how
// few blocks it must have passed before a stop for it to compare one more.
inline constexpr int kDeepestRun = 8;
inline constexpr size_t kCloseStops = 16;

// What a kernel decided over candidates [from, to) of a block: the turns of the candidates
// before `stop`, which is `to` when all of them fail, else a match or a candidate whose
// prefix runs into the end of the block's bytes.
// `reported`: the match was handed to the kernel's Matches already, which said to end there.
struct Decided {
    size_t stop;
    uint64_t turns;
    bool match;
    bool reported = false;
};

// Where a kernel may hand the matches it finds when the scan goes on behind each (every match
// listed): `another` with the match's index in the block; false ends the scan at that one. A
// match handed on costs its n turns in the kernel's count.
struct Matches {
    bool (*another)(void* context, size_t at);
    void* context;
};

using DecideFn = Decided (*)(const uint8_t* bytes, size_t from, size_t to, size_t avail,
                             const uint8_t* pattern, int n, const Matches* more);

// One candidate after the other, as the byte-wise search counts them; a candidate's bytes
// end at `avail`.
inline Decided decideOneByOne(const uint8_t* bytes, size_t from, size_t to, size_t avail,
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

// A 1-byte pattern: every candidate is one turn, and the first whose byte is the pattern's is
// the match. `find(at, size, byte)` is where the byte first lies in the `size` bytes from `at`,
// or null: the C library's memchr, or a vector loop of the kernel's own.
template <class Find>
inline Decided decideOneByteWith(const uint8_t* bytes, size_t from, size_t to, uint8_t byte,
                                 const Matches* more, Find find) {
    uint64_t turns = 0;
    for (size_t c = from; c < to;) {
        const void* hit = find(bytes + c, to - c, byte);
        if (!hit) return {to, turns + (to - c), false};
        auto at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
        if (!more) return {at, turns + (at - c), true};
        if (!more->another(more->context, at)) return {at, turns + (at - c), true, true};
        turns += at - c + 1;
        c = at + 1;
    }
    return {to, turns, false};
}

inline Decided decideOneByte(const uint8_t* bytes, size_t from, size_t to, uint8_t byte,
                             const Matches* more) {
    return decideOneByteWith(bytes, from, to, byte, more,
                             [](const uint8_t* at, size_t size, uint8_t b) -> const void* {
                                 return std::memchr(at, b, size);
                             });
}

inline Decided decideBytewise(const uint8_t* bytes, size_t from, size_t to, size_t avail,
                              const uint8_t* pattern, int n, const Matches* more) {
    (void)more;
    return decideOneByOne(bytes, from, to, avail, pattern, n, 0);
}

#ifdef ZQ_SCAN_X86

// 32 candidates at a time. `EQ(at, j)` is the mask of the 32 positions from `at` whose byte
// equals pattern byte j. Every candidate costs one turn, and one more for each pattern byte
// its prefix matches: the masks of the prefixes still matching after j bytes, ANDed byte by
// byte, count those turns. A prefix that survives all n bytes is a match; the masks of the
// block it lies in are counted again over the lanes before it, so that only their turns count.
//
// `RUN(c, turns, stopAt)` goes first over the blocks from c on, up to the one at `stopAt`, in
// which no candidate matches the first two pattern bytes (the AVX2 kernel's: more than the
// bytes its run compares): each costs its 32 turns and one for every prefix byte, which it
// counts in its vector registers, and the only branch is on such a prefix, which is rare where
// the bytes do not favour the pattern; it stops at the first block with one, which the masks
// then decide. The last
// candidates before `to` are taken as the 32 that end there, the lanes before them left out, when
// their bytes lie within `avail`; else they are counted one by one as well.
#define ZQ_DECIDE_BY_LANES(EQ, RUN, ATTRIBUTES, LEAVE)                                \
    uint64_t turns = 0;                                                               \
    size_t c = from;                                                                  \
    /* The bytes a block's candidates read past its 32, and one more for RUN. */      \
    const size_t tail = static_cast<size_t>(n) - 1;                                   \
    const size_t runTail = std::max<size_t>(tail, 1);                                 \
    bool matched = false;                                                             \
    bool reported = false;                                                            \
    /* The turns of the candidates of `lanes` from `at`; the lanes that match. */     \
    /* ATTRIBUTES are the lambda's own: NOLINTNEXTLINE(bugprone-macro-parentheses) */ \
    auto count = [&](size_t at, uint32_t lanes) ATTRIBUTES {                          \
        uint32_t m = EQ(bytes + at, 0) & lanes;                                       \
        turns += static_cast<unsigned>(__builtin_popcount(lanes));                    \
        for (int j = 1; j < n && m != 0; ++j) {                                       \
            turns += static_cast<unsigned>(__builtin_popcount(m));                    \
            m &= EQ(bytes + at + j, j);                                               \
        }                                                                             \
        return m;                                                                     \
    };                                                                                \
    /* The 32 candidates from `at`, those before c left out; false for a match. */    \
    /* ATTRIBUTES are the lambda's own: NOLINTNEXTLINE(bugprone-macro-parentheses) */ \
    auto block = [&](size_t at) ATTRIBUTES {                                          \
        const auto skip = static_cast<unsigned>(c - at);                              \
        const uint64_t before = turns;                                                \
        uint32_t m = count(at, ~0u << skip);                                          \
        /* Each match handed on while the scan goes on behind it; */                  \
        /* the first that ends it, or is not handed on, ends the block. */            \
        for (uint32_t rest = m; rest != 0; rest &= rest - 1) {                        \
            const auto first = static_cast<unsigned>(__builtin_ctz(rest));            \
            if (more && more->another(more->context, at + first)) continue;           \
            /* Only the candidates before it count. */                                \
            turns = before;                                                           \
            count(at, ~0u << skip & ((1u << first) - 1));                             \
            c = at + first;                                                           \
            matched = true;                                                           \
            reported = more != nullptr;                                               \
            return false;                                                             \
        }                                                                             \
        c = at + kLanes;                                                              \
        return true;                                                                  \
    };                                                                                \
    while (c < to) {                                                                  \
        if (c + kLanes <= to && c + kLanes + runTail <= avail) {                      \
            RUN(c, turns, std::min(to - kLanes, avail - kLanes - runTail));           \
            if (c + kLanes <= to && c + kLanes + tail <= avail) {                     \
                if (!block(c)) break;                                                 \
                continue;                                                             \
            }                                                                         \
        }                                                                             \
        if (c >= to) break;                                                           \
        size_t at = c;                                                                \
        if (c + kLanes > to || c + kLanes + tail > avail) {                           \
            if (to < kLanes || to + tail > avail) break;                              \
            at = to - kLanes;                                                         \
        }                                                                             \
        if (!block(at)) break;                                                        \
    }                                                                                 \
    /* LEAVE is a statement: NOLINTNEXTLINE(bugprone-macro-parentheses) */            \
    LEAVE;                                                                            \
    if (matched) return Decided{c, turns, true, reported};                            \
    return decideOneByOne(bytes, c, to, avail, pattern, n, turns)

#define ZQ_LOAD(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))

// The AVX2 kernel's run: it passes blocks in which no candidate matches more than `depth`
// pattern bytes. Each candidate costs one turn and one for every byte of its prefix, which the
// masks of the prefixes still matching after 1 to `depth` bytes count in the vector registers.
// It starts at the first byte pair and goes deeper while its stops come close together, as
// where a common word begins the pattern (" t" in English text): the prefixes that stop it
// then are rare. Where it stops at once even so, as where the candidates are everywhere, it
// lets the masks decide the next blocks without trying it first.
struct Avx2Run {
    const uint8_t* bytes;
    const __m256i* wanted;
    int deepest;
    int depth = 1;
    size_t skipped = 0;

    __attribute__((target("avx2,popcnt"))) void operator()(size_t& c, uint64_t& turns,
                                                           size_t stopAt) {
        if (skipped > 0) {
            --skipped;
            return;
        }
        const size_t begin = c;
        __m256i sums = depth == 1 ? pairs(c, stopAt) : prefixes(c, stopAt);
        uint64_t lanes[4];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sums);
        turns += (c - begin) + lanes[0] + lanes[1] + lanes[2] + lanes[3];
        if (c > stopAt || c - begin >= kCloseStops * kLanes) return;
        if (depth < deepest)
            ++depth;
        else if (c == begin)
            skipped = kCloseStops;
    }

    // The first pair alone, in registers: the run over bytes that seldom hold it. The sums of
    // the turns beyond one a candidate. Four blocks a step while they lie before `stopAt`, with
    // one branch for all four, as fast as the bytes come from memory; the block that stops it
    // is found one block a step.
    // Each keeps the position in a register of its own, written back at the end.
    __attribute__((target("avx2,popcnt"))) __m256i pairs(size_t& at, size_t stopAt) const {
        size_t c = at;
        const __m256i zero = _mm256_setzero_si256();
        const __m256i first = wanted[0];
        const __m256i second = wanted[1];
        __m256i sums = zero;
        bool stopped = false;
        while (c <= stopAt && !stopped) {
            // Each lane counts up to 255 first bytes before the counts go into the sums.
            __m256i counts = zero;
            int room = 255;
            for (; room >= 4 && c + 3 * kLanes <= stopAt; room -= 4) {
                __m256i l0 = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c), first);
                __m256i l1 = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + kLanes), first);
                __m256i l2 = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + 2 * kLanes), first);
                __m256i l3 = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + 3 * kLanes), first);
                __m256i b0 = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + 1), second);
                __m256i b1 = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + kLanes + 1), second);
                __m256i b2 = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + 2 * kLanes + 1), second);
                __m256i b3 = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + 3 * kLanes + 1), second);
                __m256i any = _mm256_or_si256(
                    _mm256_or_si256(_mm256_and_si256(l0, b0), _mm256_and_si256(l1, b1)),
                    _mm256_or_si256(_mm256_and_si256(l2, b2), _mm256_and_si256(l3, b3)));
                if (!_mm256_testz_si256(any, any)) break;
                counts = _mm256_sub_epi8(
                    counts, _mm256_add_epi8(_mm256_add_epi8(l0, l1), _mm256_add_epi8(l2, l3)));
                c += 4 * kLanes;
            }
            // The four blocks that stopped them, or the last before stopAt, one at a time.
            for (int block = 0; block < 4 && room > 0 && c <= stopAt; ++block, --room) {
                __m256i level = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c), first);
                __m256i beyond = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + 1), second);
                if (!_mm256_testz_si256(level, beyond)) {
                    stopped = true;
                    break;
                }
                counts = _mm256_sub_epi8(counts, level);
                c += kLanes;
            }
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counts, zero));
        }
        at = c;
        return sums;
    }

    __attribute__((target("avx2,popcnt"))) __m256i prefixes(size_t& at, size_t stopAt) const {
        size_t c = at;
        const __m256i zero = _mm256_setzero_si256();
        const auto last = static_cast<size_t>(depth);
        // Each lane counts up to 255 prefix bytes before the counts go into the sums.
        const int rounds = 255 / depth;
        __m256i sums = zero;
        while (c <= stopAt) {
            __m256i counts = zero;
            for (int round = 0; round < rounds && c <= stopAt; ++round) {
                __m256i level = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c), wanted[0]);
                __m256i sum = level;
                for (size_t j = 1; j < last; ++j) {
                    level = _mm256_and_si256(level,
                                             _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + j), wanted[j]));
                    sum = _mm256_add_epi8(sum, level);
                }
                __m256i beyond = _mm256_cmpeq_epi8(ZQ_LOAD(bytes + c + last), wanted[last]);
                if (!_mm256_testz_si256(level, beyond)) break;
                counts = _mm256_sub_epi8(counts, sum);
                c += kLanes;
            }
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counts, zero));
            if (c <= stopAt) break;
        }
        at = c;
        return sums;
    }
};

// Where `byte` first lies in the `size` bytes from `at`, or null: 128 bytes a round, the four
// compares ORed into one test, as memchr goes; the last bytes one by one. Each round asks for
// the line a page ahead: the hardware's streams stop at page ends, and the blocks the scanner
// is lent are short (a page apiece where guest memory is held page by page), so that they
// would start cold at every page. A prefetch past the bytes' end never faults.
__attribute__((target("avx2"))) inline const uint8_t* findByteAvx2(const uint8_t* at, size_t size,
                                                                   uint8_t byte) {
    constexpr size_t kAhead = 4096;
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
    const uint8_t* end = at + size;
    auto eq = [&](const uint8_t* p) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), wanted);
    };
    auto first = [](__m256i e) __attribute__((target("avx2"))) {
        return __builtin_ctz(static_cast<uint32_t>(_mm256_movemask_epi8(e)));
    };
    while (end - at >= 128) {
        _mm_prefetch(reinterpret_cast<const char*>(at + kAhead), _MM_HINT_T0);
        __m256i e0 = eq(at), e1 = eq(at + 32), e2 = eq(at + 64), e3 = eq(at + 96);
        __m256i any = _mm256_or_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e2, e3));
        if (!_mm256_testz_si256(any, any)) {
            if (!_mm256_testz_si256(e0, e0)) return at + first(e0);
            if (!_mm256_testz_si256(e1, e1)) return at + 32 + first(e1);
            if (!_mm256_testz_si256(e2, e2)) return at + 64 + first(e2);
            return at + 96 + first(e3);
        }
        at += 128;
    }
    for (; end - at >= 32; at += 32) {
        __m256i e = eq(at);
        if (!_mm256_testz_si256(e, e)) return at + first(e);
    }
    for (; at < end; ++at)
        if (*at == byte) return at;
    return nullptr;
}

__attribute__((target("avx2,popcnt"))) inline Decided decideAvx2(const uint8_t* bytes, size_t from,
                                                                 size_t to, size_t avail,
                                                                 const uint8_t* pattern, int n,
                                                                 const Matches* more) {
    if (n == 1) {
        Decided d = decideOneByteWith(bytes, from, to, pattern[0], more, findByteAvx2);
        _mm256_zeroupper();
        return d;
    }
    __m256i wanted[kMaxPattern];
    for (int j = 0; j < n; ++j) wanted[j] = _mm256_set1_epi8(static_cast<char>(pattern[j]));
    auto eq = [&](const uint8_t* at, int j) __attribute__((target("avx2"))) {
        return static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(ZQ_LOAD(at), wanted[j])));
    };
    Avx2Run run{bytes, wanted, std::min(n - 1, kDeepestRun)};
    // The registers' upper halves are cleared before the one-by-one count and the return: SSE
    // code that runs after them (the C library's, the SSE2 kernel) pays for every instruction
    // while they are not.
    ZQ_DECIDE_BY_LANES(eq, run, __attribute__((target("avx2,popcnt"))), _mm256_zeroupper());
}

#undef ZQ_LOAD

inline Decided decideSse2(const uint8_t* bytes, size_t from, size_t to, size_t avail,
                          const uint8_t* pattern, int n, const Matches* more) {
    if (n == 1) return decideOneByte(bytes, from, to, pattern[0], more);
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

inline DecideFn kernelFor(ScanKernel kernel) {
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

inline ScanKernel bestKernel() {
#ifdef ZQ_SCAN_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return ScanKernel::avx2;
    return ScanKernel::sse2;
#else
    return ScanKernel::bytewise;
#endif
}

inline ScanKernel& currentKernel() {
    static ScanKernel kernel = bestKernel();
    return kernel;
}

}  // namespace kernels

inline bool scanKernelAvailable(ScanKernel kernel) {
    switch (kernel) {
        case ScanKernel::bytewise:
            return true;
        case ScanKernel::sse2:
            return kernels::kernelFor(kernel) != nullptr;
        case ScanKernel::avx2:
            return kernels::kernelFor(kernel) != nullptr && kernels::bestKernel() == kernel;
    }
    return false;
}

inline ScanKernel scanKernel() {
    return kernels::currentKernel();
}

inline bool chooseScanKernel(ScanKernel kernel) {
    if (!scanKernelAvailable(kernel)) return false;
    kernels::currentKernel() = kernel;
    return true;
}

}  // namespace zquser::rules
