/*
 * Turns guest linear addresses into physical ones from the guest's own page tables. leaf() walks
 * for one address and gives the size of the area its answer holds for; the public queries use that
 * size to add an offset, skip an absent area or join neighbours. table() keeps tables decoded, so
 * once the guest has run, forget() must come before the next query.
 */
#include "host/live/pagewalk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/live/inforegisters.h"

namespace zqhost {
namespace {

// CR4.PSE: 4 MiB pages in the two-level tables (CR0.PG and CR4.PAE are stopplace.h's).
constexpr uint32_t kCr4Pse = 0x10;
constexpr uint64_t kPresent = 1, kLargePage = 0x80;
constexpr uint32_t kPage = 0x1000;
// PAE entries carry physical addresses in bits 12-51.
constexpr uint64_t kPaeFrame = 0x000FFFFFFFFFF000ULL;

// Which kind of table a cached page is, beside its address: a pointer table and a page table
// may in principle start at the same address.
enum Kind : uint64_t { Pointers = 1, Entries4 = 2, Entries8 = 3 };

}  // namespace

PagingMode PagingMode::of(const GuestState& state) {
    PagingMode m;
    m.paging = (state.cr0 & kCr0Paging) != 0;
    // PAE and PSE count only under paging, so a change of those CR4 bits with paging off leaves
    // the mode equal and the tables kept.
    m.pae = m.paging && (state.cr4 & kCr4Pae) != 0;
    m.pse = m.paging && (state.cr4 & kCr4Pse) != 0;
    m.cr3 = state.cr3;
    return m;
}

PageWalk::PageWalk(PagingMode mode, PhysicalRead read) : mode_(mode), read_(std::move(read)) {}

void PageWalk::setMode(PagingMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    forget();
}

const std::vector<uint64_t>* PageWalk::table(uint64_t physical, unsigned entries, unsigned width) {
    Kind kind = entries == 4 ? Pointers : width == 4 ? Entries4 : Entries8;
    // The shift frees two low bits for the kind: a table of 4-byte entries at 0x1000 has key
    // 0x4002.
    uint64_t key = physical << 2 | kind;
    auto found = tables_.find(key);
    if (found == tables_.end()) {
        // Stays empty when the read fails and is stored all the same, so an unreadable table is
        // asked for once until forget(). If read_ throws, nothing is stored and the next query
        // tries again.
        std::vector<uint64_t> loaded;
        std::vector<uint8_t> bytes(size_t{entries} * width);
        ++tableReads_;
        if (read_(physical, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
            loaded.resize(entries);
            for (unsigned i = 0; i < entries; ++i) {
                uint64_t value = 0;
                std::memcpy(&value, bytes.data() + size_t{i} * width, width);  // little-endian
                loaded[i] = value;
            }
        }
        found = tables_.emplace(key, std::move(loaded)).first;
    }
    return found->second.empty() ? nullptr : &found->second;
}

PageWalk::Leaf PageWalk::leaf(uint32_t linear) {
    if (!mode_.paging) return {true, 0, 0};  // span 0: the whole space, one to one
    if (!mode_.pae) {
        const auto* directory = table(mode_.cr3 & 0xFFFFF000u, 1024, 4);
        if (!directory) return {false, 0, 0x400000};
        uint64_t pde = (*directory)[linear >> 22];
        if (!(pde & kPresent)) return {false, 0, 0x400000};
        if ((pde & kLargePage) && mode_.pse) {
            // Bits 13-20 of a large page's entry are bits 32-39 of its address.
            uint64_t frame = (pde & 0xFFC00000u) | ((pde >> 13) & 0xFF) << 32;
            // For example, 0x00C02083 has bit 13 set and gives 0x100C00000.
            return {true, frame, 0x400000};
        }
        const auto* pages = table(pde & 0xFFFFF000u, 1024, 4);
        if (!pages) return {false, 0, kPage};
        uint64_t pte = (*pages)[(linear >> 12) & 0x3FF];
        if (!(pte & kPresent)) return {false, 0, kPage};
        return {true, pte & 0xFFFFF000u, kPage};
    }
    const auto* pointers = table(mode_.cr3 & 0xFFFFFFE0u, 4, 8);
    if (!pointers) return {false, 0, 0x40000000};
    uint64_t pdpte = (*pointers)[linear >> 30];
    if (!(pdpte & kPresent)) return {false, 0, 0x40000000};
    const auto* directory = table(pdpte & kPaeFrame, 512, 8);
    if (!directory) return {false, 0, 0x200000};
    uint64_t pde = (*directory)[(linear >> 21) & 0x1FF];
    if (!(pde & kPresent)) return {false, 0, 0x200000};
    // Bits 12-20 of a large page's entry are not address bits, so they are cleared beyond what
    // kPaeFrame drops.
    if (pde & kLargePage) return {true, pde & kPaeFrame & ~uint64_t{0x1FFFFF}, 0x200000};
    const auto* pages = table(pde & kPaeFrame, 512, 8);
    if (!pages) return {false, 0, kPage};
    uint64_t pte = (*pages)[(linear >> 12) & 0x1FF];
    if (!(pte & kPresent)) return {false, 0, kPage};
    return {true, pte & kPaeFrame, kPage};
}

std::optional<uint64_t> PageWalk::translate(uint32_t linear) {
    Leaf l = leaf(linear);
    if (!l.present) return std::nullopt;
    if (l.span == 0) return linear;
    return l.frame + (linear & (l.span - 1));
}

std::optional<uint32_t> PageWalk::nextPresent(uint32_t linear, uint64_t end) {
    uint64_t at = linear;
    while (at < end && at < 0x100000000ULL) {
        Leaf l = leaf(static_cast<uint32_t>(at));
        if (l.present) return static_cast<uint32_t>(at);
        // From 0x00401000 in an absent 4 MiB area this goes to 0x00800000. The sum is 64 bits
        // wide, so stepping past the last area reaches 4 GiB and ends the loop instead of wrapping
        // to 0.
        at = (at & ~uint64_t{l.span - 1}) + l.span;
    }
    return std::nullopt;
}

uint32_t PageWalk::physicallyContiguous(uint32_t linear, uint32_t size) {
    // leaf() gives span 0 here, from which the loop below would compute an area end of 0 and not
    // advance.
    if (!mode_.paging) return size;
    uint64_t end = uint64_t{linear} + size;
    uint64_t at = linear;
    std::optional<uint64_t> expected;
    while (at < end) {
        Leaf l = leaf(static_cast<uint32_t>(at));
        if (!l.present) break;
        uint64_t physical = l.frame + (at & (l.span - 1));
        // Take 0x400 bytes from 0x1F00, with the two pages at physical 0x5000 and 0x9000: the
        // first part ends at 0x6000, the second starts at 0x9000, so the result is 0x100.
        if (expected && physical != *expected) break;
        uint64_t areaEnd = (at & ~uint64_t{l.span - 1}) + l.span;
        uint64_t next = std::min(areaEnd, end);
        expected = physical + (next - at);
        at = next;
    }
    return static_cast<uint32_t>(at - linear);
}

}  // namespace zqhost
