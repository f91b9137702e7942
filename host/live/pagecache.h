// Guest memory a page at a time, kept until the guest runs again or, past a bound, until it
// is the page least recently used. Pages are read through a fetch function (the gdb stub's
// memory reads, or a test's), as many in one call as the reader asks to follow, so that a
// byte-at-a-time reader of a large block costs few round trips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zqhost {

class LivePageCache {
  public:
    // Copies guest memory from linear address `linear` into `out`, `size` bytes: returns how
    // many were read before the first that cannot be; throws GdbError when the connection
    // fails.
    using Fetch = std::function<uint32_t(uint32_t linear, uint8_t* out, uint32_t size)>;
    // Pages one by one: `count` pages from `firstPage` on, each that can be read in `pages[k]`
    // (zqm::kPageSize bytes, allocated by the fetcher), the others left null; `pages` comes
    // with `count` nulls. A page that cannot be read costs no more than itself. Throws
    // GdbError when the connection fails.
    using Pages = std::vector<std::unique_ptr<uint8_t[]>>;
    using PageFetch = std::function<void(uint32_t firstPage, uint32_t count, Pages& pages)>;

    // At most this many pages are read ahead of the one asked for (1 MiB): the pages asked to
    // follow, or all of it for a reader that goes on from where the last fetch ended.
    static constexpr uint32_t kPrefetchPages = 256;

    // At most this many pages are kept (16 MiB), unreadable ones counted: a search over all
    // of a guest's 4 GiB passes every page once and would otherwise keep them all.
    static constexpr size_t kCapacityPages = 4096;

    // `capacity` is at least twice the read-ahead, so that the pages of one read never push
    // out the page read just before them.
    explicit LivePageCache(Fetch fetch, size_t capacity = kCapacityPages);
    explicit LivePageCache(PageFetch fetch, size_t capacity = kCapacityPages);

    // Whether a page is one its owner answers as absent without the cache (the guest's tables
    // say it is not present): such a page met in a read-ahead is not kept, so that the pages
    // of a sparse guest's holes take no room from those that can be read.
    using KnownAbsent = std::function<bool(uint32_t pageNumber)>;
    void setKnownAbsent(KnownAbsent knownAbsent) { knownAbsent_ = std::move(knownAbsent); }

    // Page `pageNumber` (of zqm::kPageSize bytes), from the cache or read now together with up
    // to `following` pages after it (up to the next one cached); null when it cannot be read.
    // Never throws: once the connection has failed, the failure is remembered (takeError) and
    // every page not yet cached reads as absent.
    const uint8_t* page(uint32_t pageNumber, uint32_t following);
    // Every cached page forgotten (the guest is about to change its memory).
    void drop() {
        pages_.clear();
        order_.clear();
        lastBytes_ = nullptr;
        fetchedEnd_ = kNoPage;
    }
    // The pages kept now, readable or not.
    size_t cachedPages() const { return pages_.size(); }
    size_t capacity() const { return capacity_; }
    // A new bound (at least twice the read-ahead), pages over it dropped now.
    void setCapacity(size_t pages);
    // The connection's failure met by a read, once; empty when none.
    std::string takeError();
    // A failure of the connection met outside the cache's reads: from now on every page not
    // yet cached reads as absent, as after one of its own (the first failure is the one kept).
    void fail(const std::string& what);

  private:
    struct Cached {
        std::unique_ptr<uint8_t[]> bytes;  // null for a page that cannot be read
        std::list<uint32_t>::iterator used;
    };
    // The page is the most recently used one now.
    void touch(Cached& page);
    void keep(uint32_t pageNumber, std::unique_ptr<uint8_t[]> bytes);
    // The pages of a fetch from `pageNumber` on kept, but for those known to be absent that
    // follow the one asked for.
    void keepFetched(uint32_t pageNumber, Pages& fetched);
    // Least recently used pages go until the cache is within its bound.
    void shrink();

    PageFetch fetch_;
    KnownAbsent knownAbsent_;
    size_t capacity_;
    std::unordered_map<uint32_t, Cached> pages_;
    std::list<uint32_t> order_;  // page numbers, the most recently used first
    uint32_t lastPage_ = 0;
    const uint8_t* lastBytes_ = nullptr;  // pages_[lastPage_], while it is there
    std::string error_;
    bool lost_ = false;
    static constexpr uint32_t kNoPage = 0xFFFFFFFF;  // above every page number
    uint32_t fetchedEnd_ = kNoPage;                  // the page after the last fetch
};

}  // namespace zqhost
