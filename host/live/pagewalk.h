// The guest's own translation of linear addresses, walked as the processor walks it: the page
// directory and page tables (two levels, with 4 MiB pages where CR4.PSE allows them, their
// address bits 32-39 in the entry's bits 13-20: PSE-36), or PAE's three (a pointer table of
// four, 2 MiB pages, the execute-disable bit where EFER.NXE allows it). The tables are read
// from guest physical memory through a read function (the stub's physical-memory mode, a
// shared RAM file, a target file's saved tables), each table page once until forget().
//
// The walk keeps what it met at each level: each entry's physical address and value, the
// permissions combined over the levels, and where and why it stopped (an entry not present, a
// table that cannot be read, reserved bits set: the processor's page fault). Memory reads and
// searches ask only for presence; `print pages` and `translate` show the rest.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zqhost {

struct GuestState;

// How the guest translates, from CR0.PG, CR4.PAE, CR4.PSE, CR3 and EFER.NXE.
struct PagingMode {
    bool paging = false, pae = false, pse = false;
    uint32_t cr3 = 0;
    bool nxe = false;
    static PagingMode of(const GuestState& state);
    static PagingMode of(uint32_t cr0, uint32_t cr3, uint32_t cr4, uint32_t efer);
    bool operator==(const PagingMode&) const = default;
};

// EFER.NXE: the execute-disable bit of PAE's entries.
inline constexpr uint32_t kEferNxe = 0x800;

// The bits of a table entry, at the same place in both widths.
namespace pagebits {
inline constexpr uint64_t kPresent = 0x1, kWritable = 0x2, kUser = 0x4, kWriteThrough = 0x8,
                          kCacheDisable = 0x10, kAccessed = 0x20, kDirty = 0x40, kLarge = 0x80,
                          kGlobal = 0x100;
// PAT: bit 7 of a page's entry, bit 12 of a large page's.
inline constexpr uint64_t kPatSmall = 0x80, kPatLarge = 0x1000;
inline constexpr uint64_t kNoExecute = 1ULL << 63;
}  // namespace pagebits

// A mapped page's permissions over every level and its leaf entry's own bits, as flags.
enum PageFlag : uint16_t {
    kPageWritable = 1,   // every level's R/W set
    kPageUser = 2,       // every level's U/S set
    kPageNoExecute = 4,  // some level's XD set (PAE with EFER.NXE)
    kPageGlobal = 8,
    kPageLarge = 0x10,  // a 4 MiB or 2 MiB page
    kPageWriteThrough = 0x20,
    kPageCacheDisable = 0x40,
    kPagePat = 0x80,
    kPageAccessed = 0x100,
    kPageDirty = 0x200,
    // The directory entry names the directory itself (the recursive mapping systems use): the
    // page is one of the tables.
    kPageTables = 0x400,
};

// One level of a walk: which table, the entry's physical address and its value.
struct PageStep {
    enum class Level : uint8_t { pointer, directory, table };
    Level level = Level::directory;
    uint64_t address = 0;
    uint64_t entry = 0;
};

// Where a walk ends for one linear address.
struct PageTranslation {
    enum class Outcome : uint8_t { mapped, notPresent, unreadable, reserved, noPaging };
    Outcome outcome = Outcome::noPaging;
    uint8_t steps = 0;
    std::array<PageStep, 3> step{};
    uint64_t table = 0;     // unreadable: the table's physical address
    uint64_t frame = 0;     // mapped: the physical address of the area's start
    uint64_t span = 0;      // bytes the last entry covers from the area's start (a power of two)
    uint64_t reserved = 0;  // reserved: the bits set that must be clear
    uint16_t flags = 0;     // mapped: PageFlag
    bool mapped() const { return outcome == Outcome::mapped || outcome == Outcome::noPaging; }
    // The area's first linear address.
    static uint64_t areaStart(uint32_t linear, uint64_t span) { return linear & ~(span - 1); }
};

// Reads guest physical memory; false when any of it cannot be read. May throw (GdbError).
using PhysicalRead = std::function<bool(uint64_t physical, void* out, uint32_t size)>;
// Several reads at once (all in flight together through a stub): each piece's `read` set where
// it was read whole. May throw (GdbError).
struct PhysicalPiece {
    uint64_t address = 0;
    uint32_t size = 0;
    uint8_t* out = nullptr;
    bool read = false;
};
using PhysicalReadAll = std::function<void(std::vector<PhysicalPiece>& pieces)>;

class PageWalk {
  public:
    PageWalk(PagingMode mode, PhysicalRead read);

    const PagingMode& mode() const { return mode_; }
    // Where given, loadTables() reads the tables it needs together.
    void setReadAll(PhysicalReadAll readAll) { readAll_ = std::move(readAll); }

    // The walk for `linear`, level by level. Without paging: noPaging, one area of 4 GiB.
    PageTranslation walk(uint32_t linear);
    // The physical address of `linear` (offset kept); nullopt when its page is not mapped.
    // Without paging, the linear address itself.
    std::optional<uint64_t> translate(uint32_t linear);
    // The first linear address at or after `linear` and below `end` whose page is mapped
    // (`linear` itself when it is), nullopt when none: a directory entry that is not present
    // is passed whole.
    std::optional<uint32_t> nextPresent(uint32_t linear, uint64_t end);
    // How many bytes from `linear` on (at most `size`) lie in mapped pages that are also
    // contiguous in physical memory.
    uint32_t physicallyContiguous(uint32_t linear, uint32_t size);
    // Every table a walk of [first, end) needs, read ahead: level by level, each level's
    // tables in one readAll (one at a time without it). Tables read before are not asked for.
    void loadTables(uint32_t first, uint64_t end);

    // The tables read so far forgotten: the guest ran (or its mode changed: see setMode).
    void forget();
    void setMode(PagingMode mode);

    // How many table reads were made (for tests that count them).
    uint64_t tableReads() const { return tableReads_; }
    // The bytes of every table read so far that could be read, by physical page (whole pages
    // of 4 KiB; a pointer table's 32 bytes in its page, the rest zeros unless another table
    // shares the page): what a saved stop keeps so that the same walk can be made again.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> tablePages() const;

  private:
    enum Kind : uint8_t { Pointers = 0, Entries4 = 1, Entries8 = 2 };
    struct Table {
        std::vector<uint64_t> entries;  // empty: could not be read
    };
    static unsigned entriesOf(Kind kind) {
        return kind == Pointers ? 4 : kind == Entries4 ? 1024 : 512;
    }
    static unsigned widthOf(Kind kind) { return kind == Entries4 ? 4 : 8; }
    // One table: 1024 entries of 4 bytes, or 512 of 8 with PAE; for PAE's pointer table, its
    // four entries. Null when it could not be read.
    const std::vector<uint64_t>* table(uint64_t physical, Kind kind);
    void store(uint64_t physical, Kind kind, const uint8_t* bytes, bool read);
    PageTranslation walkTwoLevel(uint32_t linear);
    PageTranslation walkPae(uint32_t linear);
    // The tables at `addresses` not read yet, read together.
    void loadAll(const std::vector<uint64_t>& addresses, Kind kind);

    PagingMode mode_;
    PhysicalRead read_;
    PhysicalReadAll readAll_;
    std::unordered_map<uint64_t, Table> tables_;
    // The table each kind last looked up: a walk over a range asks for the same ones.
    std::array<uint64_t, 3> lastKey_{};
    std::array<const Table*, 3> last_{};
    uint64_t tableReads_ = 0;
};

}  // namespace zqhost
