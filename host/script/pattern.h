// `find`'s pattern and its scan for every place a pattern lies in a segment: the plug-in's
// grammar (rules/pattern.h) and the plug-in's scanner (rules/scanner.h), which goes on behind
// each match as the plug-in's search from behind it would, in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/pattern.h"
#include "rules/scanner.h"

namespace zqhost {

using zquser::rules::kPatternBytes;

// The bytes of a search text, as the plug-in's search dialog reads it.
std::vector<uint8_t> readPattern(const std::string& text);

// The most one read of the host's block reads asks for.
inline constexpr uint32_t kScanBlockSize = zquser::rules::kLargestSearchBlock;

// What findAll found: the matches in order and, when the bound on bytes read stopped it,
// the first candidate it did not decide.
struct Found {
    std::vector<uint32_t> hits;
    bool bounded = false;
    uint64_t next = 0;       // bounded: the offset to go on from
    uint64_t bytesRead = 0;  // bytes the source copied or lent
};

// Every offset from `start` up to `limit` where the pattern (1 to 16 bytes) lies within bytes
// that can all be read, in order, at most `maxHits` of them, reading at most `maxBytes` bytes.
// A match may end on the limit byte; the scan never wraps past the top of the offset space and
// a start beyond the limit finds nothing.
Found findAll(const std::vector<uint8_t>& pattern, uint32_t start, uint32_t limit,
              zquser::rules::SearchSource& source, uint64_t maxHits = UINT64_MAX,
              uint64_t maxBytes = UINT64_MAX, uint32_t blockSize = kScanBlockSize);

}  // namespace zqhost
