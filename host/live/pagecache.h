// Guest memory a page at a time, kept until the guest runs again. Pages are read through a
// fetch function (the gdb stub's memory reads, or a test's), as many in one call as the reader
// asks to follow, so that a byte-at-a-time reader of a large block costs few round trips.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zqhost {

class LivePageCache {
  public:
    // Copies guest memory from linear address `linear` into `out`, `size` bytes: returns how
    // many were read before the first that cannot be; throws GdbError when the connection
    // fails.
    using Fetch = std::function<uint32_t(uint32_t linear, uint8_t* out, uint32_t size)>;

    // At most this many pages are read ahead of the one asked for (1 MiB).
    static constexpr uint32_t kPrefetchPages = 256;

    explicit LivePageCache(Fetch fetch) : fetch_(std::move(fetch)) {}

    // Page `pageNumber` (of zqm::kPageSize bytes), from the cache or read now together with up
    // to `following` pages after it (up to the next one cached); null when it cannot be read.
    // Never throws: once the connection has failed, the failure is remembered (takeError) and
    // every page not yet cached reads as absent.
    const uint8_t* page(uint32_t pageNumber, uint32_t following);
    // Every cached page forgotten (the guest is about to change its memory).
    void drop() {
        pages_.clear();
        lastBytes_ = nullptr;
    }
    // The connection's failure met by a read, once; empty when none.
    std::string takeError();

  private:
    Fetch fetch_;
    // Cached pages: null for one that cannot be read.
    std::map<uint32_t, std::unique_ptr<uint8_t[]>> pages_;
    uint32_t lastPage_ = 0;
    const uint8_t* lastBytes_ = nullptr;  // pages_[lastPage_], while it is there
    std::string error_;
    bool lost_ = false;
};

}  // namespace zqhost
