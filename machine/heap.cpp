#include "machine/heap.h"

#include "api/platform.h"

namespace zqm {

namespace {
using zquser::platform::makeFar;

constexpr uint32_t kGranule = 16;
uint32_t rounded(uint32_t size) {
    return size == 0 ? kGranule : (size + kGranule - 1) / kGranule * kGranule;
}
}  // namespace

KernelHeap::Block KernelHeap::allocate(uint32_t size) {
    uint32_t need = rounded(size);
    if (need > kHeapSegmentSize) return {};
    auto fit = [need](Segment& seg) -> std::optional<uint32_t> {
        uint32_t candidate = 0;
        for (auto [offset, length] : seg.used) {
            if (offset - candidate >= need) return candidate;
            candidate = offset + length;
        }
        if (kHeapSegmentSize - candidate >= need) return candidate;
        return std::nullopt;
    };
    for (auto& seg : segments_) {
        if (auto offset = fit(seg)) {
            seg.used[*offset] = need;
            usedBytes_ += need;
            return {seg.storage.get() + *offset,
                    makeFar(seg.selector, static_cast<uint16_t>(*offset))};
        }
    }
    if (segments_.size() >= kHeapSegments) return {};
    uint32_t linear = kHeapBase + static_cast<uint32_t>(segments_.size()) * kHeapSegmentSize;
    // Present writable data at the client's privilege level.
    auto index = ldt_.takeFromTop(
        Descriptor::make(linear, kHeapSegmentSize - 1,
                         accessByte(true, 3, true, segment::kWritable | segment::kAccessed)));
    if (!index) return {};
    Segment seg;
    seg.storage = std::make_unique<uint8_t[]>(kHeapSegmentSize);
    seg.selector = localSelector(*index);
    memory_.mapHost(linear, seg.storage.get(), kHeapSegmentSize);
    seg.used[0] = need;
    usedBytes_ += need;
    segments_.push_back(std::move(seg));
    return {segments_.back().storage.get(), makeFar(segments_.back().selector, 0)};
}

bool KernelHeap::release(void* host) {
    auto* p = static_cast<uint8_t*>(host);
    for (auto& seg : segments_) {
        uint8_t* start = seg.storage.get();
        if (p < start || p >= start + kHeapSegmentSize) continue;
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
    return kHeapSegments * kHeapSegmentSize - usedBytes_;
}

void KernelHeap::clear() {
    segments_.clear();
    usedBytes_ = 0;
}

}  // namespace zqm
