// Guest memory: a sparse, page-granular 32-bit linear address space. A page is either committed
// (4 KiB of bytes, zero-filled when committed) or not; any access that touches an uncommitted
// page fails, as a page fault would.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zqm {

inline constexpr uint32_t kPageSize = 0x1000;

// Where pages come from that this memory does not hold itself: a live debuggee's memory, read
// on demand. A supplied page can be read but not written; the source keeps its bytes in place
// until it drops its pages (a debuggee that runs again).
class PageSource {
  public:
    virtual ~PageSource() = default;
    // The 4 KiB of page `pageNumber`, or null when the page cannot be read. `following` pages
    // after it are about to be read as well; a source may fetch them together.
    virtual const uint8_t* page(uint32_t pageNumber, uint32_t following) = 0;
};

class GuestMemory {
  public:
    // Commits every page that [linear, linear + size) touches. Already committed pages keep
    // their contents.
    void commit(uint32_t linear, uint32_t size);
    void decommit(uint32_t linear, uint32_t size);
    bool isCommitted(uint32_t linear) const;
    // True when every byte of [linear, linear + size) lies in committed pages.
    bool isCommittedRange(uint32_t linear, uint32_t size) const;

    // Both copy all bytes or none: false when any byte lies in an uncommitted page (or the
    // range wraps past 4 GiB).
    bool read(uint32_t linear, void* dst, uint32_t size) const;
    bool write(uint32_t linear, const void* src, uint32_t size);

    // Reads a zero-terminated text of at most maxLength bytes; false on a fault before the
    // terminator.
    bool readString(uint32_t linear, std::string& out, uint32_t maxLength = 0x10000) const;

    // Maps host storage (page-aligned size) at a page-aligned linear address, committed. The
    // storage stays owned by the caller and must outlive the mapping; it lets host objects such
    // as the extender's heap be addressed both by the host and through guest addresses.
    void mapHost(uint32_t linear, uint8_t* storage, uint32_t size);

    void clear();

    // Pages not committed here are asked of `source` (null: none). The source stays owned by
    // the caller; clear() leaves it in place.
    void setPageSource(PageSource* source) { source_ = source; }

  private:
    struct Page {
        std::unique_ptr<uint8_t[]> owned;
        uint8_t* bytes = nullptr;
    };
    const Page* find(uint32_t pageNumber) const;
    // A committed page's bytes or, when reading, a supplied page's.
    const uint8_t* bytesOf(uint32_t pageNumber, bool reading, uint32_t following) const;
    template <typename Fn>
    bool forEachChunk(uint32_t linear, uint32_t size, bool reading, Fn&& fn) const;

    std::map<uint32_t, Page> pages_;
    PageSource* source_ = nullptr;
};

}  // namespace zqm
