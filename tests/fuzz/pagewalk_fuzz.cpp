// The page walk over random guest physical memory and random paging registers: the input's
// first 16 bytes are CR0, CR3, CR4 and EFER, the rest physical memory from address 0, repeated
// over the whole physical space (so that a random table address lands in it). The whole 4 GiB
// is walked as `print pages` walks it, in bounded time, and every answer holds together: a
// mapped area is aligned to its size and translates to its frame, the next present page is the
// first mapped one, and the table pages the walk keeps walk the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/live/pagewalk.h"

namespace {

using zqhost::PageTranslation;
using zqhost::PageWalk;
using zqhost::PagingMode;

void require(bool ok) {
    if (!ok) std::abort();
}

uint32_t word(const uint8_t* data, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, data + at, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    PagingMode mode =
        PagingMode::of(word(data, 0) | 0x80000000u, word(data, 4), word(data, 8), word(data, 12));
    std::vector<uint8_t> memory(data + 16, data + size);
    memory.resize((memory.size() + 0xFFF) / 0x1000 * 0x1000 + 0x1000);
    auto read = [&](uint64_t at, void* out, uint32_t n) {
        if (at >= (1ULL << 40)) return false;  // past what the machine holds
        auto* bytes = static_cast<uint8_t*>(out);
        for (uint32_t i = 0; i < n; ++i) bytes[i] = memory[(at + i) % memory.size()];
        return true;
    };
    PageWalk walk(mode, read);
    walk.setReadAll([&](std::vector<zqhost::PhysicalPiece>& pieces) {
        for (auto& p : pieces) p.read = read(p.address, p.out, p.size);
    });
    walk.loadTables(0, 1ULL << 32);
    uint64_t areas = 0;
    std::vector<uint32_t> samples;
    for (uint64_t at = 0; at < (1ULL << 32);) {
        auto linear = static_cast<uint32_t>(at);
        PageTranslation t = walk.walk(linear);
        require(t.span >= 0x1000 && (t.span & (t.span - 1)) == 0 && t.steps <= 3);
        uint64_t start = PageTranslation::areaStart(linear, t.span);
        require(start <= at && at < start + t.span);
        if (t.mapped()) {
            require(t.frame % t.span == 0 || !mode.paging);
            require(walk.translate(linear) == t.frame + (linear & (t.span - 1)));
            require(walk.nextPresent(linear, at + 1) == linear);
            require(walk.physicallyContiguous(linear, 0x1000 - (linear & 0xFFF)) ==
                    0x1000 - (linear & 0xFFF));
        } else {
            require(!walk.translate(linear));
        }
        if (++areas % 4096 == 1) samples.push_back(linear);
        at = start + t.span;
    }
    require(areas <= (1ULL << 20));
    auto kept = walk.tablePages();
    PageWalk again(mode, [&](uint64_t at, void* out, uint32_t n) {
        for (const auto& [page, bytes] : kept)
            if (at >= page && at + n <= page + bytes.size()) {
                std::memcpy(out, bytes.data() + (at - page), n);
                return true;
            }
        return false;
    });
    for (uint32_t linear : samples) {
        PageTranslation a = walk.walk(linear), b = again.walk(linear);
        require(a.outcome == b.outcome && a.frame == b.frame && a.flags == b.flags &&
                a.span == b.span && a.steps == b.steps);
    }
    return 0;
}
