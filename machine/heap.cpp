/*
 * Hands out guest-visible blocks first-fit from 64 KiB segments, each backed by host storage
 * mapped at a fixed linear address. A block has both a host pointer and a selector:offset address;
 * release and farAddressOf find its segment again by comparing the host pointer with each
 * segment's storage. A segment's place in the list fixes its linear base, so segments are kept
 * when they fall empty and only clear drops them. A segment can lose its descriptor in
 * releaseIdleSegments and gets another from allocate before it is used again.
 */
#include "machine/heap.h"

#include "api/platform.h"

namespace zqm {

namespace {
using zquser::platform::makeFar;

constexpr uint32_t kGranule = 16;
// A size of 0 still takes 16 bytes, so that each block has an offset of its own; 17 becomes 32.
uint32_t rounded(uint32_t size) {
    return size == 0 ? kGranule : (size + kGranule - 1) / kGranule * kGranule;
}
}  // namespace

std::optional<uint16_t> KernelHeap::takeDescriptor(uint32_t linear) {
    // Present writable data at the client's privilege level.
    return takeOwnEntry(
        ldt_, gdt_,
        Descriptor::make(linear, kHeapSegmentSize - 1,
                         accessByte(true, 3, true, segment::kWritable | segment::kAccessed)),
        true);
}

KernelHeap::Block KernelHeap::allocate(uint32_t size) {
    uint32_t need = rounded(size);
    if (need > kHeapSegmentSize) return {};
    auto fit = [need](Segment& seg) -> std::optional<uint32_t> {
        uint32_t candidate = 0;
        // The map is ordered by offset, so candidate is the end of the block before. With blocks
        // of 32 bytes at 0 and 16 at 64, a need of 32 finds no room at 0, then fits at 32.
        for (auto [offset, length] : seg.used) {
            if (offset - candidate >= need) return candidate;
            candidate = offset + length;
        }
        if (kHeapSegmentSize - candidate >= need) return candidate;
        return std::nullopt;
    };
    for (size_t i = 0; i < segments_.size(); ++i) {
        Segment& seg = segments_[i];
        auto offset = fit(seg);
        if (!offset) continue;
        if (seg.selector == 0) {
            auto selector = takeDescriptor(kHeapBase + static_cast<uint32_t>(i) * kHeapSegmentSize);
            if (!selector) return {};
            seg.selector = *selector;
        }
        seg.used[*offset] = need;
        usedBytes_ += need;
        return {seg.storage.get() + *offset, makeFar(seg.selector, static_cast<uint16_t>(*offset))};
    }
    if (segments_.size() >= kHeapSegments) return {};
    uint32_t linear = kHeapBase + static_cast<uint32_t>(segments_.size()) * kHeapSegmentSize;
    auto selector = takeDescriptor(linear);
    if (!selector) return {};
    Segment seg;
    // The storage is a separate allocation, so mapped and returned pointers stay valid when the
    // vector moves its segments.
    seg.storage = std::make_unique<uint8_t[]>(kHeapSegmentSize);
    seg.selector = *selector;
    memory_.mapHost(linear, seg.storage.get(), kHeapSegmentSize);
    seg.used[0] = need;
    usedBytes_ += need;
    segments_.push_back(std::move(seg));
    return {segments_.back().storage.get(), makeFar(segments_.back().selector, 0)};
}

void KernelHeap::releaseIdleSegments() {
    for (auto& seg : segments_) {
        if (!seg.used.empty() || seg.selector == 0) continue;
        auto& table = selectorIsLocal(seg.selector) ? ldt_ : gdt_;
        table.clearEntry(selectorIndex(seg.selector));
        // Storage and mapping stay in place; the 0 tells allocate to take a new descriptor for the
        // same base.
        seg.selector = 0;
    }
}

bool KernelHeap::release(void* host) {
    auto* p = static_cast<uint8_t*>(host);
    for (auto& seg : segments_) {
        uint8_t* start = seg.storage.get();
        if (p < start || p >= start + kHeapSegmentSize) continue;
        // Only the exact start of a block is a key here, so a pointer into its middle is refused.
        auto it = seg.used.find(static_cast<uint32_t>(p - start));
        if (it == seg.used.end()) return false;
        usedBytes_ -= it->second;
        seg.used.erase(it);
        return true;
    }
    return false;
}

std::optional<uint32_t> KernelHeap::farAddressOf(const void* host) const {
    const auto* p = static_cast<const uint8_t*>(host);
    for (const auto& seg : segments_) {
        const uint8_t* start = seg.storage.get();
        if (p >= start && p < start + kHeapSegmentSize) {
            return makeFar(seg.selector, static_cast<uint16_t>(p - start));
        }
    }
    return std::nullopt;
}

uint32_t KernelHeap::freeBytes() const {
    // Segments not yet created count as free, and used blocks count at their rounded size, so this
    // total says nothing about the largest block that fits.
    return kHeapSegments * kHeapSegmentSize - usedBytes_;
}

void KernelHeap::clear() {
    segments_.clear();
    usedBytes_ = 0;
}

}  // namespace zqm
