#include "dump/search.h"

#include <algorithm>
#include <cstring>

namespace zquser {
namespace {

constexpr int kMaxPattern = 16;

// The first candidate in [0, size - n] of `bytes` that equals the pattern; nothing when none.
const uint8_t* findIn(const uint8_t* bytes, size_t size, const uint8_t* pattern, int n) {
    if (size < static_cast<size_t>(n)) return nullptr;
    if (n == 1) return static_cast<const uint8_t*>(std::memchr(bytes, pattern[0], size));
    return static_cast<const uint8_t*>(memmem(bytes, size, pattern, static_cast<size_t>(n)));
}

}  // namespace

ByteRun SegmentSource::read(uint32_t offset, uint8_t* out, uint32_t size) {
    if (!readable_) return ByteRun{0, ByteRun::kNoMore};
    return readBytes(alias_, selector_, offset, out, size);
}

ScanResult scanSegment(const uint8_t* pattern, int n, uint32_t start, uint32_t limit,
                       SearchSource& source, SearchProgress& progress, uint32_t blockSize) {
    ScanResult result;
    if (n <= 0 || n > kMaxPattern || start > limit) return result;
    blockSize = std::clamp<uint32_t>(blockSize, 1, kSearchBlockSize);
    const uint64_t end = uint64_t{limit} + 1;  // one past the last offset of the range
    const size_t carry = static_cast<size_t>(n - 1);
    // One buffer for the program: a search runs to its end before the next can start, and
    // the 16-bit build's heap blocks are smaller than a block of the 32-bit build.
    static uint8_t buffer[kSearchBlockSize + kMaxPattern];
    // The window: readable bytes [windowStart, windowStart + have) without a gap; every
    // candidate before `next` is decided.
    uint64_t windowStart = start;
    size_t have = 0;
    uint64_t next = start;

    // The looks due once the candidates before `passed` are decided; false after a stop.
    auto lookUpTo = [&](uint64_t passed) {
        uint64_t due = (passed - start) / kSearchLookInterval;
        while (result.looks < due) {
            ++result.looks;
            if (!progress.goOn()) return false;
        }
        return true;
    };

    auto stopped = [&result] {
        // Esc at a look: the scan ends as a failure.
        result.outcome = ScanResult::Outcome::cancelled;
        return result;
    };
    while (next < end) {
        uint64_t readAt = windowStart + have;
        if (readAt >= end) {
            next = end;  // what is left of the range cannot hold the whole pattern
            break;
        }
        uint32_t ask = static_cast<uint32_t>(std::min<uint64_t>(blockSize, end - readAt));
        ByteRun run = source.read(static_cast<uint32_t>(readAt), buffer + have, ask);
        run.count = std::min(run.count, ask);
        have += run.count;
        size_t from = static_cast<size_t>(next - windowStart);
        if (const uint8_t* hit = findIn(buffer + from, have - from, pattern, n)) {
            uint64_t found = windowStart + static_cast<uint64_t>(hit - buffer);
            if (!lookUpTo(found + 1)) return stopped();
            result.outcome = ScanResult::Outcome::found;
            result.offset = static_cast<uint32_t>(found);
            return result;
        }
        uint64_t windowEnd = windowStart + have;
        if (run.count < ask) {
            // The byte at windowEnd cannot be read, nor anything before `resume`: every
            // candidate that covers one of them fails.
            next = std::min(std::max<uint64_t>(run.resume, windowEnd + 1), end);
            windowStart = next;
            have = 0;
        } else {
            // Every candidate that ends in the window is decided; the bytes of the rest go on
            // into the next block.
            next = std::max(next, windowEnd - std::min<uint64_t>(carry, have));
            size_t keep = static_cast<size_t>(windowEnd - next);
            std::memmove(buffer, buffer + (have - keep), keep);
            windowStart = next;
            have = keep;
        }
        if (!lookUpTo(next)) return stopped();
    }
    if (!lookUpTo(end)) return stopped();
    return result;
}

}  // namespace zquser
