// Search patterns as the plug-in reads them, and the scan that lists every place a pattern
// lies in a segment: the plug-in's search repeated from behind each match, made in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/script/inspect.h"

namespace zqhost {

inline constexpr int kPatternBytes = 16;

// The bytes of a search text: outside quotes a run of hexadecimal digits is one byte (its
// value saturated at 32 bits, then the low byte), between apostrophes or double quotes each
// character its code; blanks are dropped everywhere and any other character only separates.
// At most 16 bytes; the rest of the text is not read.
std::vector<uint8_t> readPattern(const std::string& text);

// How findPattern looks: the fastest way the processor has (AVX2, else SSE2), or a named one
// (for tests that hold them to each other).
enum class PatternFinder { best, sse2, plain };
// The first place in [base, base + size) where the `n` pattern bytes lie; null when none.
const uint8_t* findPattern(const uint8_t* base, size_t size, const uint8_t* pattern, size_t n,
                           PatternFinder finder = PatternFinder::best);

// Where the scan's bytes come from (a SegmentReader, or a test's memory).
using ReadBytes = std::function<SegmentReader::Run(uint32_t offset, uint8_t* out, uint32_t size)>;

// The most one read of the scan asks for.
inline constexpr uint32_t kScanBlockSize = 0x10000;

// Every offset from `start` up to `limit` where the pattern (1 to 16 bytes) lies within bytes
// that can all be read, in order, at most `max` of them. A match may end on the limit byte; the
// scan never wraps past the top of the offset space and a start beyond the limit finds nothing.
std::vector<uint32_t> scanAll(const std::vector<uint8_t>& pattern, uint32_t start, uint32_t limit,
                              const ReadBytes& read, uint64_t max = UINT64_MAX,
                              uint32_t blockSize = kScanBlockSize);

}  // namespace zqhost
