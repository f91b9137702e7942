#include "machine/memory.h"

#include <cstring>

namespace zqm {

namespace {
uint64_t endOf(uint32_t linear, uint32_t size) {
    return uint64_t{linear} + size;
}
}  // namespace

void GuestMemory::commit(uint32_t linear, uint32_t size) {
    if (size == 0) return;
    uint64_t end = endOf(linear, size);
    for (uint64_t page = linear / kPageSize; page * kPageSize < end; ++page) {
        auto& entry = pages_[static_cast<uint32_t>(page)];
        if (entry.bytes) continue;
        entry.owned = std::make_unique<uint8_t[]>(kPageSize);
        std::memset(entry.owned.get(), 0, kPageSize);
        entry.bytes = entry.owned.get();
    }
}

void GuestMemory::decommit(uint32_t linear, uint32_t size) {
    if (size == 0) return;
    uint64_t end = endOf(linear, size);
    for (uint64_t page = linear / kPageSize; page * kPageSize < end; ++page) {
        pages_.erase(static_cast<uint32_t>(page));
    }
}

void GuestMemory::mapHost(uint32_t linear, uint8_t* storage, uint32_t size) {
    for (uint32_t offset = 0; offset < size; offset += kPageSize) {
        auto& entry = pages_[(linear + offset) / kPageSize];
        entry.owned.reset();
        entry.bytes = storage + offset;
    }
}

const GuestMemory::Page* GuestMemory::find(uint32_t pageNumber) const {
    auto it = pages_.find(pageNumber);
    return it == pages_.end() ? nullptr : &it->second;
}

bool GuestMemory::isCommitted(uint32_t linear) const {
    return bytesOf(linear / kPageSize, true, 0) != nullptr;
}

const uint8_t* GuestMemory::bytesOf(uint32_t pageNumber, bool reading, uint32_t following) const {
    if (const Page* p = find(pageNumber)) return p->bytes;
    if (!reading || !source_) return nullptr;
    return source_->page(pageNumber, following);
}

template <typename Fn>
bool GuestMemory::forEachChunk(uint32_t linear, uint32_t size, bool reading, Fn&& fn) const {
    if (endOf(linear, size) > 0x100000000ULL) return false;
    uint64_t first = linear / kPageSize;
    uint64_t end = (endOf(linear, size) + kPageSize - 1) / kPageSize;
    // Check first, so that a failing access changes nothing.
    for (uint64_t page = first; page < end; ++page) {
        if (!bytesOf(static_cast<uint32_t>(page), reading, static_cast<uint32_t>(end - page - 1)))
            return false;
    }
    uint32_t done = 0;
    while (done < size) {
        uint32_t at = linear + done;
        uint32_t inPage = at % kPageSize;
        uint32_t chunk = std::min(size - done, kPageSize - inPage);
        // A supplied page is only ever read: the const_cast never leads to a write into it.
        fn(const_cast<uint8_t*>(bytesOf(at / kPageSize, reading, 0)) + inPage, done, chunk);
        done += chunk;
    }
    return true;
}

bool GuestMemory::isCommittedRange(uint32_t linear, uint32_t size) const {
    return forEachChunk(linear, size, true, [](uint8_t*, uint32_t, uint32_t) {});
}

bool GuestMemory::read(uint32_t linear, void* dst, uint32_t size) const {
    auto* out = static_cast<uint8_t*>(dst);
    return forEachChunk(linear, size, true, [out](uint8_t* bytes, uint32_t done, uint32_t chunk) {
        std::memcpy(out + done, bytes, chunk);
    });
}

bool GuestMemory::write(uint32_t linear, const void* src, uint32_t size) {
    const auto* in = static_cast<const uint8_t*>(src);
    return forEachChunk(linear, size, false, [in](uint8_t* bytes, uint32_t done, uint32_t chunk) {
        std::memcpy(bytes, in + done, chunk);
    });
}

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
    pages_.clear();
}

}  // namespace zqm
