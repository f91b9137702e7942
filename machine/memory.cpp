#include "machine/memory.h"

#include <algorithm>
#include <cstring>

namespace zqm {

namespace {

// Added in 64 bits so that a range ending at the top does not look empty: 0xFFFFF000 + 0x1000
// gives 0x100000000, where a 32-bit sum would give 0.
uint64_t endOf(uint32_t linear, uint32_t size) {
    return uint64_t{linear} + size;
}

// What every committed page reads as until it is written.
alignas(64) const uint8_t kZeroPage[kPageSize] = {};

}  // namespace

// Owned pages are plain new[] blocks, which the tables' own destruction would not free.
GuestMemory::~GuestMemory() {
    clear();
}

// Each supplied page is handed out through the single supplied_ member, so the next miss
// overwrites it: a caller must be done with one page before it looks up another. Nothing is
// entered in the table, so the source is asked again at every lookup.
const GuestMemory::Page* GuestMemory::miss(uint32_t number, uint32_t following) const {
    if (!source_) return nullptr;
    const uint8_t* bytes = source_->page(number, following);
    if (!bytes) return nullptr;
    // A supplied page is only ever read: the const_cast never leads to a write into it.
    supplied_ = Page{const_cast<uint8_t*>(bytes), Kind::supplied};
    return &supplied_;
}

GuestMemory::Page& GuestMemory::slot(uint32_t number, View view) {
    auto& table = tableOf(number, view);
    if (!table) table = std::make_unique<Table>();
    return (*table)[number & (kTableEntries - 1)];
}

uint8_t* GuestMemory::writable(Page& p) {
    if (p.kind == Kind::zero || p.kind == Kind::backed) {
        auto* own = new uint8_t[kPageSize];
        std::memcpy(own, p.bytes, kPageSize);
        p.bytes = own;
        p.kind = Kind::owned;
        p.file = 0;
        ++storedPages_;
    }
    return p.bytes;
}

// Only owned bytes are freed; the bytes of the other kinds belong to someone else.
void GuestMemory::drop(Page& p) {
    if (p.kind == Kind::owned) {
        delete[] p.bytes;
        --storedPages_;
    }
    p = Page{};
}

void GuestMemory::commit(uint32_t linear, uint32_t size, View view) {
    if (size == 0) return;
    uint64_t end = endOf(linear, size);
    for (uint64_t number = linear / kPageSize; number * kPageSize < end; ++number) {
        Page& p = slot(static_cast<uint32_t>(number), view);
        if (p.kind != Kind::absent) continue;
        p.bytes = const_cast<uint8_t*>(kZeroPage);
        p.kind = Kind::zero;
    }
}

void GuestMemory::decommit(uint32_t linear, uint32_t size, View view) {
    if (size == 0) return;
    uint64_t end = endOf(linear, size);
    for (uint64_t number = linear / kPageSize; number * kPageSize < end; ++number) {
        auto& table = tableOf(static_cast<uint32_t>(number), view);
        if (table) drop((*table)[static_cast<uint32_t>(number) & (kTableEntries - 1)]);
    }
}

void GuestMemory::mapHost(uint32_t linear, uint8_t* storage, uint32_t size) {
    for (uint32_t offset = 0; offset < size; offset += kPageSize) {
        Page& p = slot((linear + offset) / kPageSize);
        // Frees an owned page's storage before its pointer is overwritten.
        drop(p);
        p.bytes = storage + offset;
        p.kind = Kind::host;
    }
}

void GuestMemory::mapReadOnly(uint32_t linear, std::shared_ptr<const uint8_t> storage,
                              uint32_t size, View view) {
    if (!storage || size == 0) return;
    // The storage is only ever read: a write first copies the page (writable()).
    auto* bytes = const_cast<uint8_t*>(storage.get());
    uint32_t file = 0;
    if (const FileMapping* mapping = FileMapping::holding(storage.get())) {
        files_.push_back(mapping);
        file = static_cast<uint32_t>(files_.size());
    }
    // A table at a time: a gigabyte's file is 256 tables of 1024 pages.
    const uint64_t first = linear / kPageSize;
    const uint64_t pages = std::min<uint64_t>((uint64_t{size} + kPageSize - 1) / kPageSize,
                                              (0x100000000ULL / kPageSize) - first);
    for (uint64_t number = first; number < first + pages;) {
        auto& table = tableOf(static_cast<uint32_t>(number), view);
        if (!table) table = std::make_unique<Table>();
        auto index = static_cast<uint32_t>(number) & (kTableEntries - 1);
        uint64_t last = std::min<uint64_t>(first + pages, number - index + kTableEntries);
        for (; number < last; ++number, ++index) {
            Page& p = (*table)[index];
            if (p.kind != Kind::absent) drop(p);
            p.bytes = bytes + (number - first) * kPageSize;
            p.kind = Kind::backed;
            p.file = file;
        }
    }
    backing_.push_back(std::move(storage));
}

uint32_t GuestMemory::run(uint32_t linear, uint32_t size, bool reading, View view) const {
    uint64_t end = std::min<uint64_t>(endOf(linear, size), 0x100000000ULL);
    uint64_t lastPage = end == linear ? 0 : (end - 1) / kPageSize;
    uint64_t at = linear;
    while (at < end) {
        auto number = static_cast<uint32_t>(at / kPageSize);
        if (!(reading ? page(number, static_cast<uint32_t>(lastPage - number), view)
                      : local(number, view)))
            break;
        at = (at / kPageSize + 1) * kPageSize;
    }
    return static_cast<uint32_t>(std::min(at, end) - linear);
}

uint32_t GuestMemory::committedRun(uint32_t linear, uint32_t size, View view) const {
    return run(linear, size, true, view);
}

bool GuestMemory::isCommittedRange(uint32_t linear, uint32_t size, View view) const {
    if (endOf(linear, size) > 0x100000000ULL) return false;
    return committedRun(linear, size, view) == size;
}

uint32_t GuestMemory::readSome(uint32_t linear, void* dst, uint32_t size, View view) const {
    auto* out = static_cast<uint8_t*>(dst);
    uint64_t end = std::min<uint64_t>(endOf(linear, size), 0x100000000ULL);
    uint64_t lastPage = end == linear ? 0 : (end - 1) / kPageSize;
    uint64_t at = linear;
    while (at < end) {
        auto number = static_cast<uint32_t>(at / kPageSize);
        uint32_t inPage = static_cast<uint32_t>(at % kPageSize);
        uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(end - at, kPageSize - inPage));
        // A page of a file that shrank under the copy reads as zeros: looked up again, it is
        // gone (or, supplied, read anew by its source). A few tries: a fault elsewhere counts.
        bool copied = false;
        for (int attempt = 0; attempt < 4 && !copied; ++attempt) {
            const Page* p = page(number, static_cast<uint32_t>(lastPage - number), view);
            if (!p) break;
            uint64_t faults = FileMapping::faults();
            std::memcpy(out + (at - linear), p->bytes + inPage, chunk);
            copied = FileMapping::faults() == faults;
        }
        if (!copied) break;
        at += chunk;
    }
    return static_cast<uint32_t>(at - linear);
}

uint32_t GuestMemory::unwrittenRun(uint32_t linear, uint32_t size, View view) const {
    uint64_t end = std::min<uint64_t>(endOf(linear, size), 0x100000000ULL);
    uint64_t at = linear;
    while (at < end) {
        auto number = static_cast<uint32_t>(at / kPageSize);
        // Pages the view holds here (for the debuggee never the platform's own); a page of the
        // source's is not known here to be unwritten.
        const Page* p = local(number, view);
        if (!p || p->kind != Kind::zero) break;
        at = (at / kPageSize + 1) * kPageSize;
    }
    return static_cast<uint32_t>(std::min(at, end) - linear);
}

uint32_t GuestMemory::absentRun(uint32_t linear, uint32_t size, View view) const {
    uint64_t end = std::min<uint64_t>(endOf(linear, size), 0x100000000ULL);
    uint64_t at = linear;
    while (at < end) {
        auto number = static_cast<uint32_t>(at / kPageSize);
        bool platformPage = number >= kPlatformBase / kPageSize;
        bool local = false;
        uint64_t pages = 1;
        if (view == View::platform || !platformPage) {
            const Table* table = directory_[number >> kTableBits].get();
            if (!table) {
                pages = kTableEntries - (number & (kTableEntries - 1));
            } else {
                local = this->local(number) != nullptr;
            }
        }
        if (local) break;
        if (source_) {
            uint64_t last = (end - 1) / kPageSize;
            auto count = static_cast<uint32_t>(std::min<uint64_t>(pages, last - number + 1));
            pages = source_->absent(number, count);
            if (pages == 0) break;
        }
        at = (uint64_t{number} + pages) * kPageSize;
    }
    return static_cast<uint32_t>(std::min(at, end) - linear);
}

size_t GuestMemory::lend(uint32_t linear, uint32_t size, std::span<std::span<const uint8_t>> pieces,
                         View view) const {
    // The pieces are read after they are lent, where no copy can be looked at again: a file
    // that shrank is found so before its pages go out (and a page that goes while the pieces
    // are read reads as zeros).
    if (!files_.empty()) {
        auto now = std::chrono::steady_clock::now();
        if (now - filesLooked_ >= std::chrono::milliseconds(1)) {
            for (const FileMapping* file : files_) file->refresh();
            filesLooked_ = now;
        }
    }
    uint64_t end = std::min<uint64_t>(endOf(linear, size), 0x100000000ULL);
    uint64_t at = linear;
    size_t filled = 0;
    while (at < end) {
        auto number = static_cast<uint32_t>(at / kPageSize);
        const Page* p = local(number, view);
        if (!p) break;
        uint32_t inPage = static_cast<uint32_t>(at % kPageSize);
        auto chunk = static_cast<size_t>(std::min<uint64_t>(end - at, kPageSize - inPage));
        const uint8_t* bytes = p->bytes + inPage;
        if (filled > 0 && pieces[filled - 1].data() + pieces[filled - 1].size() == bytes) {
            // Storage that runs on from the last piece (a host mapping, a mapped file).
            pieces[filled - 1] = {pieces[filled - 1].data(), pieces[filled - 1].size() + chunk};
        } else {
            if (filled == pieces.size()) break;
            pieces[filled++] = {bytes, chunk};
        }
        at += chunk;
    }
    return filled;
}

bool GuestMemory::read(uint32_t linear, void* dst, uint32_t size, View view) const {
    // Checked first, so that a failing read leaves the destination alone (but for a file cut
    // under the read: the bytes before the page that went are copied).
    if (!isCommittedRange(linear, size, view)) return false;
    return readSome(linear, dst, size, view) == size;
}

bool GuestMemory::write(uint32_t linear, const void* src, uint32_t size, View view) {
    // Only pages held here can be written; a supplied page is the debuggee's, read-only.
    if (endOf(linear, size) > 0x100000000ULL || run(linear, size, false, view) != size)
        return false;
    const auto* in = static_cast<const uint8_t*>(src);
    uint32_t done = 0;
    while (done < size) {
        uint32_t at = linear + done;
        uint32_t inPage = at % kPageSize;
        uint32_t chunk = std::min(size - done, kPageSize - inPage);
        Page& p = slot(at / kPageSize, view);
        std::memcpy(writable(p) + inPage, in + done, chunk);
        done += chunk;
    }
    return true;
}

// Reads byte by byte, so a text that ends just before an uncommitted page is still read. Reaching
// maxLength without a terminator also returns true, with the text cut there; on false, `out` keeps
// what was read so far.
bool GuestMemory::readString(uint32_t linear, std::string& out, uint32_t maxLength) const {
    out.clear();
    for (uint32_t i = 0; i < maxLength; ++i) {
        uint8_t c = 0;
        if (!read(linear + i, &c, 1)) return false;
        if (c == 0) return true;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

void GuestMemory::clear() {
    // Only the pages with storage of their own have anything to let go.
    auto dropAll = [this](auto& tables) {
        for (auto& table : tables) {
            if (!table) continue;
            if (storedPages_ > 0)
                for (const Page& p : *table)
                    if (p.kind == Kind::owned) delete[] p.bytes;
            table.reset();
        }
    };
    dropAll(directory_);
    dropAll(debuggeeHigh_);
    storedPages_ = 0;
    files_.clear();
    backing_.clear();
}

}  // namespace zqm
