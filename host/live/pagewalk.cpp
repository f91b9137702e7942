/*
 * Walks x86 page tables in software: walk() picks the two-level or the PAE walk by mode_, and
 * translate(), nextPresent() and physicallyContiguous() are built on its answer. Both walks take
 * their tables from table(), which keeps what it read in tables_ under physical address and kind,
 * unreadable tables included. loadTables() fills the same cache beforehand, so that a walk over a
 * range finds its tables there. What is kept holds only while the guest stands still: forget()
 * must be called after it ran, and setMode() calls it when the mode changes.
 */
#include "host/live/pagewalk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "host/live/inforegisters.h"

namespace zqhost {
namespace {

using namespace pagebits;

// CR4.PSE: 4 MiB pages in the two-level tables (CR0.PG and CR4.PAE are stopplace.h's).
constexpr uint32_t kCr4Pse = 0x10;
constexpr uint64_t kPage = 0x1000;
constexpr uint64_t kSpace = 1ULL << 32;
// PAE entries carry physical addresses in bits 12-51.
constexpr uint64_t kPaeFrame = 0x000FFFFFFFFFF000ULL;
// Bits that must be clear: in a two-level 4 MiB page's entry bit 21 (bits 13-20 are address
// bits 32-39); in PAE's pointer entries bits 52-63; in its other entries bits 52-62, and 63
// without EFER.NXE; in a 2 MiB page's entry bits 13-20 too. A pointer entry's bits 1-2 and 5-8
// are the processor's to refuse when CR3 is loaded, not at a walk: emulators walk past them,
// and systems set them (Linux's R/W, U/S, A and D there).
constexpr uint64_t kReservedLarge4M = 0x00200000;
constexpr uint64_t kReservedPointer = 0xFFF0000000000000ULL;
constexpr uint64_t kReservedPae = 0x7FF0000000000000ULL;
constexpr uint64_t kReservedLarge2M = 0x1FE000;

// The flags of a leaf entry's own bits.
uint16_t leafFlags(uint64_t entry, bool large) {
    uint16_t f = 0;
    if (entry & kGlobal) f |= kPageGlobal;
    if (entry & kWriteThrough) f |= kPageWriteThrough;
    if (entry & kCacheDisable) f |= kPageCacheDisable;
    if (entry & (large ? kPatLarge : kPatSmall)) f |= kPagePat;
    if (entry & kAccessed) f |= kPageAccessed;
    if (entry & kDirty) f |= kPageDirty;
    if (large) f |= kPageLarge;
    return f;
}

// R/W and U/S over the levels: each level must allow it.
uint16_t accessFlags(uint64_t a, uint64_t b) {
    uint16_t f = 0;
    if (a & b & kWritable) f |= kPageWritable;
    if (a & b & kUser) f |= kPageUser;
    return f;
}

uint64_t paeReserved(uint64_t entry, bool nxe) {
    return entry & (kReservedPae | (nxe ? 0 : kNoExecute));
}

}  // namespace

PagingMode PagingMode::of(uint32_t cr0, uint32_t cr3, uint32_t cr4, uint32_t efer) {
    PagingMode m;
    m.paging = (cr0 & kCr0Paging) != 0;
    m.pae = m.paging && (cr4 & kCr4Pae) != 0;
    m.pse = m.paging && (cr4 & kCr4Pse) != 0;
    m.cr3 = cr3;
    m.nxe = m.pae && (efer & kEferNxe) != 0;
    return m;
}

PagingMode PagingMode::of(const GuestState& state) {
    return of(state.cr0, state.cr3, state.cr4, state.efer);
}

PageWalk::PageWalk(PagingMode mode, PhysicalRead read) : mode_(mode), read_(std::move(read)) {}

void PageWalk::setMode(PagingMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    forget();
}

void PageWalk::forget() {
    tables_.clear();
    // These point into tables_, so they go with it. lastKey_ may keep its old values, since
    // table() looks at it only where last_ is not null.
    last_ = {};
}

// Keeps a table's entries widened to 64 bits. One that could not be read is kept too, without
// entries, so that it is not asked for again before forget().
void PageWalk::store(uint64_t physical, Kind kind, const uint8_t* bytes, bool read) {
    Table t;
    if (read) {
        unsigned entries = entriesOf(kind), width = widthOf(kind);
        t.entries.resize(entries);
        for (unsigned i = 0; i < entries; ++i) {
            uint64_t value = 0;
            std::memcpy(&value, bytes + size_t{i} * width, width);  // little-endian
            t.entries[i] = value;
        }
    }
    // The kind sits in the key's low two bits: a PAE table at 0x1000 has key 0x4002. One physical
    // page can so be kept under two kinds, each with its own entry width. unordered_map does not
    // move its elements on a rehash, which the pointers in last_ depend on.
    tables_.emplace(physical << 2 | kind, std::move(t));
}

const std::vector<uint64_t>* PageWalk::table(uint64_t physical, Kind kind) {
    uint64_t key = physical << 2 | kind;
    // The null test matters: key 0 is a real one (a pointer table at physical 0) and also what
    // lastKey_ starts with.
    if (last_[kind] && lastKey_[kind] == key)
        return last_[kind]->entries.empty() ? nullptr : &last_[kind]->entries;
    auto found = tables_.find(key);
    if (found == tables_.end()) {
        std::vector<uint8_t> bytes(size_t{entriesOf(kind)} * widthOf(kind));
        ++tableReads_;
        bool read = read_(physical, bytes.data(), static_cast<uint32_t>(bytes.size()));
        store(physical, kind, bytes.data(), read);
        found = tables_.find(key);
    }
    lastKey_[kind] = key;
    last_[kind] = &found->second;
    return found->second.entries.empty() ? nullptr : &found->second.entries;
}

// Each return must set an outcome, since the default, noPaging, counts as mapped. For 0xC0101234
// the directory index is 0x300, the table index 0x101 and the offset 0x234.
PageTranslation PageWalk::walkTwoLevel(uint32_t linear) {
    PageTranslation t;
    uint64_t base = mode_.cr3 & 0xFFFFF000u;
    const auto* directory = table(base, Entries4);
    if (!directory) {
        t.outcome = PageTranslation::Outcome::unreadable;
        t.table = base;
        t.span = kSpace;
        return t;
    }
    uint64_t pde = (*directory)[linear >> 22];
    t.step[t.steps++] = {PageStep::Level::directory, base + uint64_t{linear >> 22} * 4, pde};
    t.span = 0x400000;
    if (!(pde & kPresent)) {
        t.outcome = PageTranslation::Outcome::notPresent;
        return t;
    }
    if ((pde & kLarge) && mode_.pse) {
        if ((t.reserved = pde & kReservedLarge4M) != 0) {
            t.outcome = PageTranslation::Outcome::reserved;
            return t;
        }
        // Bits 13-20 of a large page's entry are bits 32-39 of its address.
        t.frame = (pde & 0xFFC00000u) | ((pde >> 13) & 0xFF) << 32;
        // One level only, so the entry stands for both. Entry 0x00C02083, for example, has the
        // frame 0x100C00000: its bit 13 became bit 32 of the address.
        t.flags = static_cast<uint16_t>(accessFlags(pde, pde) | leafFlags(pde, true));
        t.outcome = PageTranslation::Outcome::mapped;
        return t;
    }
    uint64_t pages = pde & 0xFFFFF000u;
    const auto* entries = table(pages, Entries4);
    if (!entries) {
        t.outcome = PageTranslation::Outcome::unreadable;
        t.table = pages;
        return t;
    }
    uint64_t pte = (*entries)[(linear >> 12) & 0x3FF];
    t.step[t.steps++] = {PageStep::Level::table, pages + uint64_t{(linear >> 12) & 0x3FF} * 4, pte};
    t.span = kPage;
    if (!(pte & kPresent)) {
        t.outcome = PageTranslation::Outcome::notPresent;
        return t;
    }
    t.frame = pte & 0xFFFFF000u;
    // A directory entry naming the directory makes it serve as its own page table. With that in
    // entry 0x3FF, addresses from 0xFFC00000 up show the tables themselves.
    t.flags = static_cast<uint16_t>(accessFlags(pde, pte) | leafFlags(pte, false) |
                                    (pages == base ? kPageTables : 0));
    t.outcome = PageTranslation::Outcome::mapped;
    return t;
}

PageTranslation PageWalk::walkPae(uint32_t linear) {
    PageTranslation t;
    using O = PageTranslation::Outcome;
    // A pointer table is only 32 bytes and aligned to that, so just the low five bits of CR3 are
    // dropped. 0xC0201234 takes pointer 3, directory entry 1, table entry 1 and offset 0x234.
    uint64_t base = mode_.cr3 & 0xFFFFFFE0u;
    const auto* pointers = table(base, Pointers);
    if (!pointers) return {O::unreadable, 0, {}, base, 0, kSpace, 0, 0};
    uint64_t pdpte = (*pointers)[linear >> 30];
    t.step[t.steps++] = {PageStep::Level::pointer, base + uint64_t{linear >> 30} * 8, pdpte};
    t.span = 0x40000000;
    // From here on the outcome is set before each test to what a failure there means, so the bare
    // returns below carry the right one.
    t.outcome = O::notPresent;
    if (!(pdpte & kPresent)) return t;
    t.outcome = O::reserved;
    if ((t.reserved = pdpte & kReservedPointer) != 0) return t;
    uint64_t dirBase = pdpte & kPaeFrame;
    const auto* directory = table(dirBase, Entries8);
    t.outcome = O::unreadable;
    t.table = dirBase;
    if (!directory) return t;
    unsigned di = (linear >> 21) & 0x1FF;
    uint64_t pde = (*directory)[di];
    t.step[t.steps++] = {PageStep::Level::directory, dirBase + uint64_t{di} * 8, pde};
    t.span = 0x200000;
    t.outcome = O::notPresent;
    if (!(pde & kPresent)) return t;
    bool large = (pde & kLarge) != 0;
    t.outcome = O::reserved;
    if ((t.reserved = paeReserved(pde, mode_.nxe) | (large ? pde & kReservedLarge2M : 0)) != 0)
        return t;
    // Bit 63 can only be set here with EFER.NXE on; otherwise paeReserved() has already refused
    // the entry.
    uint16_t nx = (pde & kNoExecute) ? kPageNoExecute : 0;
    if (large) {
        t.frame = pde & kPaeFrame & ~uint64_t{0x1FFFFF};
        t.flags = static_cast<uint16_t>(accessFlags(pde, pde) | leafFlags(pde, true) | nx);
        t.outcome = O::mapped;
        return t;
    }
    uint64_t pages = pde & kPaeFrame;
    const auto* entries = table(pages, Entries8);
    t.outcome = O::unreadable;
    t.table = pages;
    if (!entries) return t;
    unsigned pi = (linear >> 12) & 0x1FF;
    uint64_t pte = (*entries)[pi];
    t.step[t.steps++] = {PageStep::Level::table, pages + uint64_t{pi} * 8, pte};
    t.span = kPage;
    t.outcome = O::notPresent;
    if (!(pte & kPresent)) return t;
    t.outcome = O::reserved;
    if ((t.reserved = paeReserved(pte, mode_.nxe)) != 0) return t;
    // One level's bit is enough to forbid execution, unlike R/W and U/S, which both levels must
    // grant. The pointer entry has no say in either.
    if (pte & kNoExecute) nx = kPageNoExecute;
    t.frame = pte & kPaeFrame;
    t.flags = static_cast<uint16_t>(accessFlags(pde, pte) | leafFlags(pte, false) | nx |
                                    (pages == dirBase ? kPageTables : 0));
    t.outcome = O::mapped;
    return t;
}

PageTranslation PageWalk::walk(uint32_t linear) {
    if (!mode_.paging) {
        PageTranslation t;
        t.span = kSpace;
        t.flags = kPageWritable | kPageUser;
        return t;
    }
    return mode_.pae ? walkPae(linear) : walkTwoLevel(linear);
}

std::optional<uint64_t> PageWalk::translate(uint32_t linear) {
    PageTranslation t = walk(linear);
    if (!t.mapped()) return std::nullopt;
    // The span is a power of two, so the mask gives the offset in the area: 0x00801234 in a 4 MiB
    // page at 0x100C00000 becomes 0x100C01234.
    return t.frame + (linear & (t.span - 1));
}

std::optional<uint32_t> PageWalk::nextPresent(uint32_t linear, uint64_t end) {
    // 64 bits wide, so that stepping past the last area gives 4 GiB and ends the loop instead of
    // wrapping to 0.
    uint64_t at = linear;
    while (at < end && at < kSpace) {
        PageTranslation t = walk(static_cast<uint32_t>(at));
        if (t.mapped()) return static_cast<uint32_t>(at);
        // Goes on from the area's end, not by its size from here: from 0x00401000 in an absent 4
        // MiB area to 0x00800000. Unreadable and reserved areas are passed the same way.
        at = PageTranslation::areaStart(static_cast<uint32_t>(at), t.span) + t.span;
    }
    return std::nullopt;
}

uint32_t PageWalk::physicallyContiguous(uint32_t linear, uint32_t size) {
    if (!mode_.paging) return size;
    uint64_t end = uint64_t{linear} + size;
    uint64_t at = linear;
    std::optional<uint64_t> expected;
    while (at < end) {
        PageTranslation t = walk(static_cast<uint32_t>(at));
        if (!t.mapped()) break;
        uint64_t physical = t.frame + (at & (t.span - 1));
        // Nothing is expected on the first round, so the first page is taken wherever it lies.
        // From 0x1F00 with size 0x300, frames 0x5000 and 0x6000 give 0x300; if the second is
        // 0x9000, the answer is 0x100.
        if (expected && physical != *expected) break;
        uint64_t areaEnd = PageTranslation::areaStart(static_cast<uint32_t>(at), t.span) + t.span;
        uint64_t next = std::min(areaEnd, end);
        expected = physical + (next - at);
        at = next;
    }
    return static_cast<uint32_t>(at - linear);
}

void PageWalk::loadAll(const std::vector<uint64_t>& addresses, Kind kind) {
    std::vector<uint64_t> wanted;
    for (uint64_t a : addresses)
        if (!tables_.count(a << 2 | kind) &&
            std::find(wanted.begin(), wanted.end(), a) == wanted.end())
            wanted.push_back(a);
    if (wanted.empty()) return;
    if (!readAll_) {
        for (uint64_t a : wanted) table(a, kind);
        return;
    }
    size_t size = size_t{entriesOf(kind)} * widthOf(kind);
    std::vector<uint8_t> bytes(wanted.size() * size);
    std::vector<PhysicalPiece> pieces;
    for (size_t i = 0; i < wanted.size(); ++i)
        pieces.push_back({wanted[i], static_cast<uint32_t>(size), bytes.data() + i * size, false});
    tableReads_ += wanted.size();
    readAll_(pieces);
    // Results are matched by position, so readAll_ has to leave the pieces in their order. Pieces
    // not read are stored as unreadable tables.
    for (size_t i = 0; i < wanted.size(); ++i)
        store(wanted[i], kind, pieces[i].out, pieces[i].read);
}

void PageWalk::loadTables(uint32_t first, uint64_t end) {
    if (!mode_.paging || end <= first) return;
    // The last address itself, not one past it, so that an end on a 4 MiB boundary does not bring
    // in the next area's table.
    uint64_t last = std::min(end, kSpace) - 1;
    if (!mode_.pae) {
        const auto* directory = table(mode_.cr3 & 0xFFFFF000u, Entries4);
        if (!directory) return;
        std::vector<uint64_t> tables;
        for (uint64_t i = first >> 22; i <= last >> 22; ++i) {
            uint64_t pde = (*directory)[i];
            if ((pde & kPresent) && !((pde & kLarge) && mode_.pse))
                tables.push_back(pde & 0xFFFFF000u);
        }
        loadAll(tables, Entries4);
        return;
    }
    const auto* pointers = table(mode_.cr3 & 0xFFFFFFE0u, Pointers);
    if (!pointers) return;
    std::vector<uint64_t> directories;
    for (uint64_t i = first >> 30; i <= last >> 30; ++i) {
        uint64_t pdpte = (*pointers)[i];
        if ((pdpte & kPresent) && !(pdpte & kReservedPointer))
            directories.push_back(pdpte & kPaeFrame);
    }
    loadAll(directories, Entries8);
    std::vector<uint64_t> tables;
    for (uint64_t i = first >> 30; i <= last >> 30; ++i) {
        uint64_t pdpte = (*pointers)[i];
        if (!(pdpte & kPresent) || (pdpte & kReservedPointer)) continue;
        const auto* directory = table(pdpte & kPaeFrame, Entries8);
        if (!directory) continue;
        // Only the first and last GiB are cut short. For 0x3FE00000 up to 0x40400000 that is entry
        // 0x1FF alone in the first and entries 0 and 1 in the second.
        uint64_t from = i == first >> 30 ? (first >> 21) & 0x1FF : 0;
        uint64_t to = i == last >> 30 ? (last >> 21) & 0x1FF : 0x1FF;
        for (uint64_t j = from; j <= to; ++j) {
            uint64_t pde = (*directory)[j];
            if ((pde & kPresent) && !(pde & kLarge) && !paeReserved(pde, mode_.nxe))
                tables.push_back(pde & kPaeFrame);
        }
    }
    loadAll(tables, Entries8);
}

std::vector<std::pair<uint64_t, std::vector<uint8_t>>> PageWalk::tablePages() const {
    // A map, so that tables sharing a page are merged into it and the pages come out in address
    // order.
    std::map<uint64_t, std::vector<uint8_t>> pages;
    for (const auto& [key, t] : tables_) {
        if (t.entries.empty()) continue;
        auto kind = static_cast<Kind>(key & 3);
        uint64_t physical = key >> 2;
        auto& page = pages[physical & ~(kPage - 1)];
        page.resize(kPage);
        unsigned width = widthOf(kind);
        size_t offset = physical & (kPage - 1);
        for (size_t i = 0; i < t.entries.size() && offset + (i + 1) * width <= kPage; ++i)
            std::memcpy(page.data() + offset + i * width, &t.entries[i], width);
    }
    return {pages.begin(), pages.end()};
}

}  // namespace zqhost
