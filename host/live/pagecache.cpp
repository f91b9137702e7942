#include "host/live/pagecache.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "host/common/errors.h"
#include "machine/memory.h"

namespace zqhost {

LivePageCache::LivePageCache(PageFetch fetch, size_t capacity)
    : fetch_(std::move(fetch)), capacity_(std::max<size_t>(capacity, size_t{2} * kPrefetchPages)) {}

LivePageCache::LivePageCache(Fetch fetch, size_t capacity)
    : LivePageCache(
          // A run of bytes at a time: from each page that cannot be read, on from the next one.
          [fetch = std::move(fetch)](uint32_t firstPage, uint32_t count, Pages& pages) {
              std::vector<uint8_t> block(size_t{count} * zqm::kPageSize);
              uint32_t at = 0;  // pages done
              while (at < count) {
                  uint32_t got = fetch((firstPage + at) * zqm::kPageSize,
                                       block.data() + size_t{at} * zqm::kPageSize,
                                       (count - at) * zqm::kPageSize);
                  uint32_t whole = got / zqm::kPageSize;
                  for (uint32_t k = at; k < at + whole; ++k) {
                      pages[k] = std::make_unique<uint8_t[]>(zqm::kPageSize);
                      std::memcpy(pages[k].get(), block.data() + size_t{k} * zqm::kPageSize,
                                  zqm::kPageSize);
                  }
                  at += whole;
                  if (at < count) ++at;  // the page that failed stays null
              }
          },
          capacity) {}

void LivePageCache::setCapacity(size_t pages) {
    capacity_ = std::max<size_t>(pages, size_t{2} * kPrefetchPages);
    shrink();
}

void LivePageCache::touch(Cached& page) {
    order_.splice(order_.begin(), order_, page.used);
}

void LivePageCache::keep(uint32_t pageNumber, std::unique_ptr<uint8_t[]> bytes) {
    auto [it, added] = pages_.try_emplace(pageNumber);
    it->second.bytes = std::move(bytes);
    if (added)
        it->second.used = order_.insert(order_.begin(), pageNumber);
    else
        touch(it->second);
}

void LivePageCache::keepFetched(uint32_t pageNumber, Pages& fetched) {
    for (uint32_t k = 0; k < fetched.size(); ++k) {
        bool passed = k > 0 && !fetched[k] && knownAbsent_ && knownAbsent_(pageNumber + k);
        if (!passed) keep(pageNumber + k, std::move(fetched[k]));
    }
}

void LivePageCache::shrink() {
    while (pages_.size() > capacity_) {
        uint32_t oldest = order_.back();
        order_.pop_back();
        if (oldest == lastPage_) lastBytes_ = nullptr;
        pages_.erase(oldest);
    }
}

const uint8_t* LivePageCache::page(uint32_t pageNumber, uint32_t following) {
    // Byte-at-a-time readers ask for the same page thousands of times in a row.
    if (pageNumber == lastPage_ && lastBytes_) return lastBytes_;
    if (auto it = pages_.find(pageNumber); it != pages_.end()) {
        touch(it->second);
        lastPage_ = pageNumber;
        lastBytes_ = it->second.bytes.get();
        return lastBytes_;
    }
    if (lost_) return nullptr;
    Pages fetched;
    try {
        // The pages from here up to the next one already cached, in as few reads as the
        // fetcher allows; a page that cannot be read is passed over.
        uint32_t count = std::min<uint32_t>(following + 1, kPrefetchPages);
        // A reader going through memory block after block (a search) gets the whole read-ahead
        // once a block follows straight on from the last fetch: the stub's replies then come
        // in one stream instead of stopping at every block.
        if (following > 0 && pageNumber == fetchedEnd_) count = kPrefetchPages;
        count = static_cast<uint32_t>(std::min<uint64_t>(count, 0x100000ULL - pageNumber));
        uint32_t n = 1;
        while (n < count && !pages_.count(pageNumber + n)) ++n;
        fetched.resize(n);
        fetchedEnd_ = pageNumber + n;
        fetch_(pageNumber, n, fetched);
        keepFetched(pageNumber, fetched);
        // The page asked for is the most recent, so that the bound never takes it.
        Cached& asked = pages_.at(pageNumber);
        touch(asked);
        shrink();
        lastPage_ = pageNumber;
        lastBytes_ = asked.bytes.get();
        return lastBytes_;
    } catch (const GdbError& e) {
        lost_ = true;
        error_ = e.what();
        // The pages that came whole before the failure are as good as any.
        for (uint32_t k = 0; k < fetched.size(); ++k)
            if (fetched[k]) keep(pageNumber + k, std::move(fetched[k]));
        shrink();
        return nullptr;
    }
}

void LivePageCache::fail(const std::string& what) {
    if (lost_) return;
    lost_ = true;
    error_ = what;
}

std::string LivePageCache::takeError() {
    std::string e;
    std::swap(e, error_);
    return e;
}

}  // namespace zqhost
