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
    // A segment takes its descriptor from the top of `ldt` (of `gdt` when `ldt` is full) and
    // its storage is mapped into `memory` at its base, in the platform's address space.
    KernelHeap(DescriptorTable& ldt, DescriptorTable& gdt, GuestMemory& memory)
        : ldt_(ldt), gdt_(gdt), memory_(memory) {}

    // Null host pointer when the heap cannot hold the block.
    Block allocate(uint32_t size);
    // False when the pointer is not a live block of this heap.
    bool release(void* host);
    std::optional<uint32_t> farAddressOf(const void* host) const;
    // Gives back the descriptors of segments that hold no block now; such a segment takes a
    // descriptor again, wherever one is free then, when a block goes into it. A debugger calls
    // this before a debuggee's tables change, so that its heap sits beside the new ones.
    void releaseIdleSegments();
    // Free bytes of the heap: what the kernel's GetFreeSpace reports.
    uint32_t freeBytes() const;
    void clear();

  private:
    struct Segment {
        std::unique_ptr<uint8_t[]> storage;
        uint16_t selector = 0;              // 0 while the segment holds no descriptor
        std::map<uint32_t, uint32_t> used;  // offset -> rounded size
    };
    // A descriptor for the segment at `linear`.
    std::optional<uint16_t> takeDescriptor(uint32_t linear);

    DescriptorTable& ldt_;
    DescriptorTable& gdt_;
    GuestMemory& memory_;
    std::vector<Segment> segments_;
    uint32_t usedBytes_ = 0;
};

}  // namespace zqm
