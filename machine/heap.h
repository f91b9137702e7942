// The far heap of the extender's kernel, behind the 16-bit runtime's allocation: 64 KiB
// segments of guest memory, each described by a platform descriptor, created as needed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "machine/descriptor.h"
#include "machine/memory.h"

namespace zqm {

// The heap's segments lie in the platform's part of the linear space.
inline constexpr uint32_t kHeapBase = 0xFF800000;
inline constexpr uint32_t kHeapSegmentSize = 0x10000;
inline constexpr unsigned kHeapSegments = 64;

class KernelHeap {
  public:
    struct Block {
        uint8_t* host = nullptr;
        uint32_t far = 0;  // selector:offset
    };
    // A segment takes its descriptor from the top of `ldt` and its storage is mapped into
    // `memory` at its base.
    KernelHeap(DescriptorTable& ldt, GuestMemory& memory) : ldt_(ldt), memory_(memory) {}

    // Null host pointer when the heap cannot hold the block.
    Block allocate(uint32_t size);
    // False when the pointer is not a live block of this heap.
    bool release(void* host);
    std::optional<uint32_t> farAddressOf(const void* host) const;
    // Free bytes of the heap: what the kernel's GetFreeSpace reports.
    uint32_t freeBytes() const;
    void clear();

  private:
    struct Segment {
        std::unique_ptr<uint8_t[]> storage;
        uint16_t selector = 0;
        std::map<uint32_t, uint32_t> used;  // offset -> rounded size
    };
    DescriptorTable& ldt_;
    GuestMemory& memory_;
    std::vector<Segment> segments_;
    uint32_t usedBytes_ = 0;
};

}  // namespace zqm
