// Pages of the debuggee's own memory handed to the machine as a page source, as a live guest's
// are: one way the debuggee's view reaches the platform's part of the linear space (from
// kPlatformBase up; a target's pages committed in the debuggee's view are the other).
// Installed while the object lives.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "machine/machine.h"

namespace zqtest {

class DebuggeePages : public zqm::PageSource {
  public:
    DebuggeePages() { zqm::machine().memory().setPageSource(this); }
    ~DebuggeePages() override { zqm::machine().memory().setPageSource(nullptr); }
    DebuggeePages(const DebuggeePages&) = delete;
    DebuggeePages& operator=(const DebuggeePages&) = delete;

    // The page that holds `linear`, zeros until written, with `value` at `linear`.
    void put(uint32_t linear, uint8_t value) {
        pages_[linear / zqm::kPageSize][linear % zqm::kPageSize] = value;
    }
    // A whole page whose bytes are the low bytes of their addresses.
    void fillPage(uint32_t linear) {
        uint32_t first = linear / zqm::kPageSize * zqm::kPageSize;
        for (uint32_t i = 0; i < zqm::kPageSize; ++i)
            put(first + i, static_cast<uint8_t>(first + i));
    }

    const uint8_t* page(uint32_t number, uint32_t) override {
        auto it = pages_.find(number);
        return it == pages_.end() ? nullptr : it->second.data();
    }
    // The pages it does not hold, up to the next one it does.
    uint32_t absent(uint32_t number, uint32_t count) override {
        auto it = pages_.lower_bound(number);
        uint64_t next = it == pages_.end() ? uint64_t{number} + count : it->first;
        return static_cast<uint32_t>(std::min<uint64_t>(next - number, count));
    }

  private:
    std::map<uint32_t, std::array<uint8_t, zqm::kPageSize>> pages_;
};

}  // namespace zqtest
