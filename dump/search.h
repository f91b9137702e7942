// The byte search's scan: candidates from a start offset up to a segment's limit, read in
// blocks of readable runs and found with memchr / memmem, with the pattern-length-minus-one
// bytes at the end of a block carried over to the next one. Its answer is the byte-wise
// search's: a candidate that covers an unreadable byte never matches, a match may end on the
// limit byte, the scan never wraps past the top of the offset space, and a start beyond the
// limit examines nothing.
//
// Every 500 byte positions the scan has passed, readable or not (an unreadable page passes
// all of its positions at once), it asks its progress whether to go on: the dump window turns
// its indicator and looks at the keyboard there.
#pragma once

#include <cstdint>

#include "base/build.h"
#include "target/descriptor.h"

namespace zquser {

class AliasDescriptor;

inline constexpr uint32_t kSearchLookInterval = 500;
// The most one read of the scan asks for.
inline constexpr uint32_t kSearchBlockSize = kBuild16 ? 0x1000 : 0x10000;

// Where the scan's bytes come from.
class SearchSource {
  public:
    // Bytes at offset and on, up to the first that cannot be read (see readBytes).
    virtual ByteRun read(uint32_t offset, uint8_t* out, uint32_t size) = 0;

  protected:
    ~SearchSource() = default;
};

class SearchProgress {
  public:
    // Called after every kSearchLookInterval positions; false stops the scan.
    virtual bool goOn() = 0;

  protected:
    ~SearchProgress() = default;
};

// The segment behind a selector as the dump window reads it: through its alias (32-bit
// build), the debuggee's flat memory (32-bit build, no alias) or the selector itself (16-bit
// build). Nothing is readable behind a selector that VERR refuses.
class SegmentSource final : public SearchSource {
  public:
    SegmentSource(const AliasDescriptor& alias, uint16_t selector, bool selectorReadable)
        : alias_(alias), selector_(selector), readable_(selectorReadable) {}
    ByteRun read(uint32_t offset, uint8_t* out, uint32_t size) override;

  private:
    const AliasDescriptor& alias_;
    uint16_t selector_;
    bool readable_;
};

struct ScanResult {
    enum class Outcome { found, absent, cancelled };
    Outcome outcome = Outcome::absent;
    uint32_t offset = 0;  // the match, when found
    uint32_t looks = 0;   // times the progress was asked
};

// Looks for the n pattern bytes (0 < n <= 16) at every candidate offset from `start` up to
// `limit`. `blockSize` (1 to kSearchBlockSize) is the most each read asks for.
ScanResult scanSegment(const uint8_t* pattern, int n, uint32_t start, uint32_t limit,
                       SearchSource& source, SearchProgress& progress,
                       uint32_t blockSize = kSearchBlockSize);

}  // namespace zquser
