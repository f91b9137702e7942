// Guest memory: a sparse, page-granular 32-bit linear address space. A page is either committed
// or not; any access that touches an uncommitted page fails, as a page fault would.
//
// Pages are found through a two-level table (1024 directory entries of 1024 pages each), so a
// lookup costs two indexings whatever the number of pages. A committed page that was never
// written holds no storage of its own: it reads as zeros from one shared page and gets its
// 4 KiB at the first write. Committing a gigabyte therefore costs its table entries only.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "api/platform.h"
#include "machine/filemapping.h"

namespace zqm {

using zquser::platform::kPageSize;

// Linear addresses from here up hold the platform's own pages (the debugger's own data, the
// extender's heap), in the platform's view only: the debuggee's memory there is the debuggee's.
inline constexpr uint32_t kPlatformBase = 0xFF000000;

// Whose linear addresses an access means. The platform's pages from kPlatformBase up are an
// address space of the platform's own: only the platform's view (its descriptors, its pointers)
// sees them. The debuggee's view sees the debuggee's memory at every address: its pages up
// there are held beside the platform's (a target's, committed in this view) or come from the
// page source (a live guest's), and where the debuggee has none there is nothing.
enum class View : uint8_t { platform, debuggee };

// Where pages come from that this memory does not hold itself: a live debuggee's memory, read
// on demand. A supplied page can be read but not written; the source keeps its bytes in place
// until it drops its pages (a debuggee that runs again).
class PageSource {
  public:
    virtual ~PageSource() = default;
    // The 4 KiB of page `pageNumber`, or null when the page cannot be read. `following` pages
    // after it are about to be read as well; a source may fetch them together.
    virtual const uint8_t* page(uint32_t pageNumber, uint32_t following) = 0;
    // How many pages from `pageNumber` on, at most `count`, the source knows it cannot read
    // without trying them; 0 when it does not know.
    virtual uint32_t absent(uint32_t pageNumber, uint32_t count) {
        (void)pageNumber;
        (void)count;
        return 0;
    }
};

class GuestMemory {
  public:
    GuestMemory() = default;
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;
    ~GuestMemory();

    // Commits every page that [linear, linear + size) touches. Already committed pages keep
    // their contents. Below kPlatformBase both views are one memory; from there up each view
    // has pages of its own (see View).
    void commit(uint32_t linear, uint32_t size, View view = View::platform);
    void decommit(uint32_t linear, uint32_t size, View view = View::platform);
    // Every access takes the platform's view unless told otherwise (see View); writes only
    // ever reach pages held here.
    bool isCommitted(uint32_t linear, View view = View::platform) const {
        return page(linear / kPageSize, 0, view) != nullptr;
    }
    // True when every byte of [linear, linear + size) lies in committed pages.
    bool isCommittedRange(uint32_t linear, uint32_t size, View view = View::platform) const;
    // How many bytes from `linear` on, at most `size`, lie in committed pages without a gap;
    // the run never goes past the top of the address space.
    uint32_t committedRun(uint32_t linear, uint32_t size, View view = View::platform) const;

    // Both copy all bytes or none: false when any byte lies in an uncommitted page (or the
    // range wraps past 4 GiB). (A read that a file's page goes under, see mapReadOnly, fails
    // with the bytes before it copied.)
    bool read(uint32_t linear, void* dst, uint32_t size, View view = View::platform) const;
    bool write(uint32_t linear, const void* src, uint32_t size, View view = View::platform);
    // Copies bytes from `linear` on up to the first one in an uncommitted page (or the top of
    // the address space), at most `size`; returns how many it copied.
    uint32_t readSome(uint32_t linear, void* dst, uint32_t size, View view = View::platform) const;

    // How many bytes from `linear` on, at most `size`, lie in committed pages that were never
    // written (and read as zeros), without a gap.
    uint32_t unwrittenRun(uint32_t linear, uint32_t size, View view = View::platform) const;
    // How many bytes from `linear` on, at most `size`, lie in pages that cannot be read, without
    // a gap: neither committed here nor known to the page source (see PageSource::absent). A
    // directory entry without pages passes in one step.
    uint32_t absentRun(uint32_t linear, uint32_t size, View view = View::platform) const;

    // The bytes from `linear` on, at most `size`, where this memory keeps them, without a copy:
    // consecutive pieces, each as long as the storage behind it runs on, up to the first page
    // that is not committed here (or the top of the address space) or the last of `pieces`;
    // returns how many pieces it filled. A supplied page ends the pieces too: it is the
    // source's, and stays valid only until the next lookup. The pieces stay valid until the
    // memory is next written, committed, decommitted, mapped or cleared.
    size_t lend(uint32_t linear, uint32_t size, std::span<std::span<const uint8_t>> pieces,
                View view = View::platform) const;

    // Reads a zero-terminated text of at most maxLength bytes; false on a fault before the
    // terminator.
    bool readString(uint32_t linear, std::string& out, uint32_t maxLength = 0x10000) const;

    // Maps host storage (page-aligned size) at a page-aligned linear address, committed. The
    // storage stays owned by the caller and must outlive the mapping; it lets host objects such
    // as the extender's heap be addressed both by the host and through guest addresses.
    void mapHost(uint32_t linear, uint8_t* storage, uint32_t size);

    // Backs the committed pages from the page-aligned `linear` on with read-only storage of
    // whole pages (`size` bytes, rounded up to pages, readable), such as a file mapped private
    // and read-only: nothing is copied, and a page gets storage of its own, a copy, at its
    // first write. The memory keeps the storage until it is cleared. Storage in a watched
    // file mapping (FileMapping) may shrink: a page of it past the file's end is not committed
    // from then on (it reads as nothing, and cannot be written); one already written keeps
    // its copy.
    void mapReadOnly(uint32_t linear, std::shared_ptr<const uint8_t> storage, uint32_t size,
                     View view = View::platform);

    // Pages that hold storage of their own (written pages; host mappings not counted).
    size_t storedPages() const { return storedPages_; }

    void clear();

    // Pages not committed here are asked of `source` (null: none); they can be read, never
    // written. The source stays owned by the caller; clear() leaves it in place.
    void setPageSource(PageSource* source) { source_ = source; }

  private:
    static constexpr unsigned kTableBits = 10;
    static constexpr unsigned kTableEntries = 1u << kTableBits;
    // The directory entries from kPlatformBase up, which each view has of its own.
    static constexpr unsigned kFirstViewTable = kPlatformBase / kPageSize >> kTableBits;
    static constexpr unsigned kViewTables = kTableEntries - kFirstViewTable;
    static_assert(kPlatformBase % (kPageSize << kTableBits) == 0);

    enum class Kind : uint8_t { absent, zero, owned, host, supplied, backed };
    struct Page {
        // The shared zero page while the page is `zero`; read-only storage while `backed`.
        uint8_t* bytes = nullptr;
        Kind kind = Kind::absent;
        // A backed page in a watched file mapping: its index in files_ plus 1; else 0.
        uint32_t file = 0;
    };
    using Table = std::array<Page, kTableEntries>;

    // The committed page, or null. A page that is not in the view's tables is asked of the
    // page source in miss(); `following` pages after it are about to be read too. The
    // debuggee's view passes over the platform's own pages.
    const Page* page(uint32_t number, uint32_t following = 0, View view = View::platform) const {
        if (const Page* p = local(number, view)) return p;
        return miss(number, following);
    }
    // The directory entry of page `number` in the view.
    const std::unique_ptr<Table>& tableOf(uint32_t number, View view) const {
        uint32_t index = number >> kTableBits;
        return debuggeesOwn(index, view) ? debuggeeHigh_[index - kFirstViewTable]
                                         : directory_[index];
    }
    std::unique_ptr<Table>& tableOf(uint32_t number, View view) {
        uint32_t index = number >> kTableBits;
        return debuggeesOwn(index, view) ? debuggeeHigh_[index - kFirstViewTable]
                                         : directory_[index];
    }
    static bool debuggeesOwn(uint32_t tableIndex, View view) {
        return view == View::debuggee && tableIndex >= kFirstViewTable;
    }
    // A page this memory holds itself (the only kind that can be written), or null.
    const Page* local(uint32_t number, View view = View::platform) const {
        const Table* table = tableOf(number, view).get();
        if (!table) return nullptr;
        const Page& p = (*table)[number & (kTableEntries - 1)];
        if (p.kind == Kind::absent) return nullptr;
        // A page of a file that has shrunk past it is gone.
        if (p.file && !files_[p.file - 1]->holds(p.bytes, kPageSize)) return nullptr;
        return &p;
    }
    const Page* miss(uint32_t number, uint32_t following) const;
    // The run of readable (`reading`) or writable pages from `linear` on, as committedRun.
    uint32_t run(uint32_t linear, uint32_t size, bool reading, View view) const;
    Page& slot(uint32_t number, View view = View::platform);
    // Storage of its own for a page about to be written.
    uint8_t* writable(Page& p);
    void drop(Page& p);

    std::array<std::unique_ptr<Table>, kTableEntries> directory_;
    // The debuggee's own pages from kPlatformBase up, beside the platform's in directory_.
    std::array<std::unique_ptr<Table>, kViewTables> debuggeeHigh_;
    size_t storedPages_ = 0;
    PageSource* source_ = nullptr;
    std::vector<std::shared_ptr<const uint8_t>> backing_;  // what backed pages point into
    std::vector<const FileMapping*> files_;                // those of backing_ that are files
    // When the files' sizes were last looked at (lend(), at most once a millisecond).
    mutable std::chrono::steady_clock::time_point filesLooked_{};
    mutable Page supplied_;  // what miss() hands out: valid until the next lookup
};

}  // namespace zqm
