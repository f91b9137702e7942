// The guest's own translation of linear addresses, walked as the processor walks it: the page
// directory and page tables (two levels, with 4 MiB pages where CR4.PSE allows them), or PAE's
// three (a pointer table of four, 2 MiB pages). The tables are read from guest physical memory
// through a read function (the stub's physical-memory mode, or a shared RAM file), each table
// page once until forget().
//
// Only presence counts: the stub's own reads ignore the user and write bits, and so does this.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zqhost {

struct GuestState;

// How the guest translates, from CR0.PG, CR4.PAE, CR4.PSE and CR3.
struct PagingMode {
    bool paging = false, pae = false, pse = false;
    uint32_t cr3 = 0;
    static PagingMode of(const GuestState& state);
    bool operator==(const PagingMode&) const = default;
};

// Reads guest physical memory; false when any of it cannot be read. May throw (GdbError).
using PhysicalRead = std::function<bool(uint64_t physical, void* out, uint32_t size)>;

class PageWalk {
  public:
    PageWalk(PagingMode mode, PhysicalRead read);

    const PagingMode& mode() const { return mode_; }

    // The physical address of `linear` (offset kept); nullopt when its page is not present or a
    // table on the way cannot be read. Without paging, the linear address itself.
    std::optional<uint64_t> translate(uint32_t linear);
    // The first linear address at or after `linear` and below `end` whose page is present
    // (`linear` itself when it is), nullopt when none: a directory entry that is not present
    // is passed whole.
    std::optional<uint32_t> nextPresent(uint32_t linear, uint64_t end);
    // How many bytes from `linear` on (at most `size`) lie in present pages that are also
    // contiguous in physical memory.
    uint32_t physicallyContiguous(uint32_t linear, uint32_t size);

    // The tables read so far forgotten: the guest ran (or its mode changed: see setMode).
    void forget() { tables_.clear(); }
    void setMode(PagingMode mode);

    // How many table reads were made (for tests that count them).
    uint64_t tableReads() const { return tableReads_; }

  private:
    // One table page (4 KiB): 1024 entries of 4 bytes, or 512 of 8 with PAE; for PAE's pointer
    // table, its four entries. Empty when it could not be read.
    const std::vector<uint64_t>* table(uint64_t physical, unsigned entries, unsigned width);
    // What maps `linear`: the entry that ends the walk and the size of the area it maps (a
    // page, a large page, or the area of an entry that is not present).
    struct Leaf {
        bool present = false;
        uint64_t frame = 0;  // physical address of the area's start
        uint32_t span = 0;   // bytes the entry covers, from the area's start (a power of two)
    };
    Leaf leaf(uint32_t linear);

    PagingMode mode_;
    PhysicalRead read_;
    std::unordered_map<uint64_t, std::vector<uint64_t>> tables_;
    uint64_t tableReads_ = 0;
};

}  // namespace zqhost
