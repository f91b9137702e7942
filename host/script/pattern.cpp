#include "host/script/pattern.h"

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

}  // namespace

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
            const uint8_t* hit =
                n == 1 ? static_cast<const uint8_t*>(std::memchr(base, pattern[0], have - from))
                       : static_cast<const uint8_t*>(memmem(base, have - from, pattern.data(), n));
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
