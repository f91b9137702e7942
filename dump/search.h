// The byte search's scan: candidates from a start offset up to a segment's limit, read in
// blocks of readable runs and compared 32 positions at a time, with the pattern-length-minus-
// one bytes at the end of a block carried over to the next one. Its answer is the byte-wise
// search's: a candidate that covers an unreadable byte never matches, a match may end on the
// limit byte, the scan never wraps past the top of the offset space, and a start beyond the
// limit examines nothing.
//
// It also keeps the byte-wise search's count of turns, one for every byte that search
// examines: a position whose first byte does not match is one turn, a candidate that matches
// k bytes and then fails (on a different or an unreadable byte) is k + 1, a match is n, and a
// candidate cut off by the limit after k bytes is k. Every 500th turn, before the byte of that
// turn, it asks its progress whether to go on: the dump window turns its indicator and looks
// at the keyboard there, at the same moments as the byte-wise search would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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
    // How many bytes from offset on, at most `size`, are known to be zeros without reading
    // them (pages never written); 0 when that is not known.
    virtual uint32_t knownZeros(uint32_t offset, uint32_t size) {
        (void)offset;
        (void)size;
        return 0;
    }
    // The bytes read would copy from offset on, at most `size`, where they lie: consecutive
    // pieces, which may end before a byte that read could still copy; how many of `pieces`
    // were filled (0: read them). They hold for the rest of the scan's block, the progress's
    // looks included.
    virtual size_t lend(uint32_t offset, uint32_t size,
                        std::span<std::span<const uint8_t>> pieces) {
        (void)offset;
        (void)size;
        (void)pieces;
        return 0;
    }

  protected:
    ~SearchSource() = default;
};

class SearchProgress {
  public:
    // Called at every kSearchLookInterval-th turn; false stops the scan.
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
    uint32_t knownZeros(uint32_t offset, uint32_t size) override;
    size_t lend(uint32_t offset, uint32_t size,
                std::span<std::span<const uint8_t>> pieces) override;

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
    uint64_t turns = 0;   // bytes the byte-wise search examines up to the end or the match
};

// Looks for the n pattern bytes (0 < n <= 16) at every candidate offset from `start` up to
// `limit`. `blockSize` (1 to kSearchBlockSize) is the most each read asks for.
ScanResult scanSegment(const uint8_t* pattern, int n, uint32_t start, uint32_t limit,
                       SearchSource& source, SearchProgress& progress,
                       uint32_t blockSize = kSearchBlockSize);

// How the scan compares a block: 32 positions at a time with AVX2 or with SSE2, or one by
// one. The scan picks the best the processor has; tests and benchmarks choose one to compare
// them. Choosing one the processor lacks fails and keeps the current one.
enum class ScanKernel { bytewise, sse2, avx2 };
ScanKernel scanKernel();
bool chooseScanKernel(ScanKernel kernel);
bool scanKernelAvailable(ScanKernel kernel);

}  // namespace zquser
