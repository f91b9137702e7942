#include "host/live/pagecache.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "host/common/errors.h"
#include "machine/memory.h"

namespace zqhost {

const uint8_t* LivePageCache::page(uint32_t pageNumber, uint32_t following) {
    // Byte-at-a-time readers ask for the same page thousands of times in a row.
    if (pageNumber == lastPage_ && lastBytes_) return lastBytes_;
    if (auto it = pages_.find(pageNumber); it != pages_.end()) {
        lastPage_ = pageNumber;
        lastBytes_ = it->second.get();
        return lastBytes_;
    }
    if (lost_) return nullptr;
    try {
        // The pages from here up to the next one already cached, in as few reads as the
        // fetcher allows; a page that cannot be read is passed over.
        uint32_t count = std::min<uint32_t>(following + 1, kPrefetchPages);
        count = static_cast<uint32_t>(std::min<uint64_t>(count, 0x100000ULL - pageNumber));
        uint32_t n = 1;
        while (n < count && !pages_.count(pageNumber + n)) ++n;
        std::vector<uint8_t> block(size_t{n} * zqm::kPageSize);
        uint32_t at = 0;  // pages done
        while (at < n) {
            uint32_t got =
                fetch_((pageNumber + at) * zqm::kPageSize,
                       block.data() + size_t{at} * zqm::kPageSize, (n - at) * zqm::kPageSize);
            uint32_t whole = got / zqm::kPageSize;
            for (uint32_t k = at; k < at + whole; ++k) {
                auto bytes = std::make_unique<uint8_t[]>(zqm::kPageSize);
                std::memcpy(bytes.get(), block.data() + size_t{k} * zqm::kPageSize, zqm::kPageSize);
                pages_[pageNumber + k] = std::move(bytes);
            }
            at += whole;
            if (at < n) pages_[pageNumber + at++] = nullptr;  // the page that failed
        }
        return pages_[pageNumber].get();
    } catch (const GdbError& e) {
        lost_ = true;
        error_ = e.what();
        return nullptr;
    }
}

std::string LivePageCache::takeError() {
    std::string e;
    std::swap(e, error_);
    return e;
}

}  // namespace zqhost
