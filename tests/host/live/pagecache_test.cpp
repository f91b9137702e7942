// The live page cache over a fake guest memory: what it fetches, and when.
#include "host/live/pagecache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "host/common/errors.h"
#include "machine/memory.h"

namespace zqhost {
namespace {

constexpr uint32_t kPage = zqm::kPageSize;

// Every byte holds the low byte of its page's number. A fetch reads in order and stops at the
// first byte of an unreadable range; one that comes to `lostAt` fails the connection.
struct FakeMemory {
    struct Call {
        uint32_t linear, size;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::vector<std::pair<uint32_t, uint32_t>> unreadable;  // [from, to)
    std::optional<uint32_t> lostAt;

    uint32_t fetch(uint32_t linear, uint8_t* out, uint32_t size) {
        calls.push_back({linear, size});
        for (uint32_t i = 0; i < size; ++i) {
            uint32_t at = linear + i;
            if (lostAt && at == *lostAt) throw GdbError("the gdb stub closed the connection");
            for (auto [from, to] : unreadable)
                if (at >= from && at < to) return i;
            out[i] = static_cast<uint8_t>(at / kPage);
        }
        return size;
    }
    LivePageCache cache() {
        return LivePageCache([this](uint32_t linear, uint8_t* out, uint32_t size) {
            return fetch(linear, out, size);
        });
    }
};

using Call = FakeMemory::Call;

bool holdsPage(const uint8_t* bytes, uint32_t pageNumber) {
    if (!bytes) return false;
    for (uint32_t i = 0; i < kPage; ++i)
        if (bytes[i] != static_cast<uint8_t>(pageNumber)) return false;
    return true;
}

TEST(LivePageCache, APageIsFetchedOnceUntilDropped) {
    FakeMemory memory;
    auto cache = memory.cache();
    const uint8_t* first = cache.page(5, 0);
    EXPECT_TRUE(holdsPage(first, 5));
    EXPECT_EQ(cache.page(5, 0), first);
    EXPECT_TRUE(holdsPage(cache.page(6, 0), 6));
    EXPECT_EQ(cache.page(5, 0), first);  // back to one already cached
    EXPECT_EQ(memory.calls, (std::vector<Call>{{0x5000, kPage}, {0x6000, kPage}}));

    cache.drop();
    EXPECT_TRUE(holdsPage(cache.page(5, 0), 5));
    EXPECT_TRUE(holdsPage(cache.page(6, 0), 6));
    EXPECT_EQ(memory.calls.size(), 4u);
    EXPECT_EQ(cache.takeError(), "");
}

TEST(LivePageCache, FollowingPagesComeInOneFetchUpToTheNextCachedOne) {
    const struct {
        const char* name;
        std::vector<uint32_t> cachedFirst;  // pages read one by one before
        uint32_t pageNumber, following;
        std::vector<Call> fetched;  // for the page asked for
    } cases[] = {
        {"the page alone", {}, 0x10, 0, {{0x10000, kPage}}},
        {"three after it", {}, 0x10, 3, {{0x10000, 4 * kPage}}},
        {"up to a cached page", {0x12}, 0x10, 5, {{0x10000, 2 * kPage}}},
        {"the next one cached", {0x11}, 0x10, 5, {{0x10000, kPage}}},
        {"at most 1 MiB", {}, 0, 100000, {{0, 0x100000}}},
        {"not past the top of memory", {}, 0xFFFFE, 10, {{0xFFFFE000, 2 * kPage}}},
        {"the last page", {}, 0xFFFFF, 10, {{0xFFFFF000, kPage}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMemory memory;
        auto cache = memory.cache();
        for (uint32_t p : c.cachedFirst) ASSERT_TRUE(holdsPage(cache.page(p, 0), p));
        memory.calls.clear();
        EXPECT_TRUE(holdsPage(cache.page(c.pageNumber, c.following), c.pageNumber));
        EXPECT_EQ(memory.calls, c.fetched);
        // The pages that came with it are cached.
        uint32_t pages = c.fetched.back().size / kPage;
        for (uint32_t k = 0; k < pages; ++k)
            EXPECT_TRUE(holdsPage(cache.page(c.pageNumber + k, 0), c.pageNumber + k)) << k;
        EXPECT_EQ(memory.calls, c.fetched);
    }
}

TEST(LivePageCache, AnUnreadablePageReadsAsAbsentAndIsNotFetchedAgain) {
    const struct {
        const char* name;
        std::pair<uint32_t, uint32_t> unreadable;
        uint32_t pageNumber, following;
        std::vector<Call> fetched;
        std::vector<uint32_t> absent;  // of the pages asked for and following
    } cases[] = {
        {"the page itself", {0x21000, 0x22000}, 0x21, 0, {{0x21000, kPage}}, {0x21}},
        {"one of the following",
         {0x21000, 0x22000},
         0x20,
         3,
         {{0x20000, 4 * kPage}, {0x22000, 2 * kPage}},
         {0x21}},
        {"from the middle of a page on",
         {0x21800, 0x22000},
         0x20,
         3,
         {{0x20000, 4 * kPage}, {0x22000, 2 * kPage}},
         {0x21}},
        {"the first of them",
         {0x20000, 0x21000},
         0x20,
         2,
         {{0x20000, 3 * kPage}, {0x21000, 2 * kPage}},
         {0x20}},
        {"the last of them", {0x22000, 0x23000}, 0x20, 2, {{0x20000, 3 * kPage}}, {0x22}},
        {"two in a row",
         {0x21000, 0x23000},
         0x20,
         3,
         {{0x20000, 4 * kPage}, {0x22000, 2 * kPage}, {0x23000, kPage}},
         {0x21, 0x22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMemory memory;
        memory.unreadable = {c.unreadable};
        auto cache = memory.cache();
        const uint8_t* asked = cache.page(c.pageNumber, c.following);
        EXPECT_EQ(memory.calls, c.fetched);
        for (uint32_t p = c.pageNumber; p <= c.pageNumber + c.following; ++p) {
            bool absent = std::find(c.absent.begin(), c.absent.end(), p) != c.absent.end();
            const uint8_t* bytes = p == c.pageNumber ? asked : cache.page(p, 0);
            if (absent)
                EXPECT_EQ(bytes, nullptr) << p;
            else
                EXPECT_TRUE(holdsPage(bytes, p)) << p;
        }
        // Asked again, nothing is fetched.
        for (uint32_t p : c.absent) EXPECT_EQ(cache.page(p, 4), nullptr) << p;
        EXPECT_EQ(memory.calls, c.fetched);
        EXPECT_EQ(cache.takeError(), "");
    }
}

TEST(LivePageCache, ALostConnectionIsReportedOnceAndEveryPageNotCachedIsAbsent) {
    FakeMemory memory;
    auto cache = memory.cache();
    ASSERT_TRUE(holdsPage(cache.page(1, 0), 1));
    memory.lostAt = 0x2000;
    EXPECT_EQ(cache.page(2, 0), nullptr);
    EXPECT_EQ(cache.takeError(), "the gdb stub closed the connection");
    EXPECT_EQ(cache.takeError(), "");
    // No further fetch: the connection is gone.
    memory.calls.clear();
    EXPECT_EQ(cache.page(2, 0), nullptr);
    EXPECT_EQ(cache.page(3, 5), nullptr);
    EXPECT_TRUE(memory.calls.empty());
    EXPECT_EQ(cache.takeError(), "");
    // What was cached before is still there until dropped, and after that nothing is.
    EXPECT_TRUE(holdsPage(cache.page(1, 0), 1));
    cache.drop();
    EXPECT_EQ(cache.page(1, 0), nullptr);
    EXPECT_TRUE(memory.calls.empty());
}

// The failure ends the read as a whole: even the page asked for, fetched before the failure,
// reads as absent this once, and is there when asked again.
TEST(LivePageCache, ALostConnectionInTheMiddleOfAPrefetchKeepsThePagesBeforeIt) {
    FakeMemory memory;
    memory.unreadable = {{0x31000, 0x32000}};
    memory.lostAt = 0x33000;  // met by the second fetch, after the unreadable page
    auto cache = memory.cache();
    EXPECT_EQ(cache.page(0x30, 3), nullptr);
    EXPECT_EQ(memory.calls, (std::vector<Call>{{0x30000, 4 * kPage}, {0x32000, 2 * kPage}}));
    EXPECT_EQ(cache.takeError(), "the gdb stub closed the connection");
    // The page fetched before the failure stays cached, the unreadable one stays absent.
    memory.calls.clear();
    EXPECT_TRUE(holdsPage(cache.page(0x30, 0), 0x30));
    EXPECT_EQ(cache.page(0x31, 0), nullptr);
    EXPECT_TRUE(memory.calls.empty());
}

TEST(LivePageCache, DropForgetsEveryPageReadOrUnreadable) {
    FakeMemory memory;
    memory.unreadable = {{0x41000, 0x42000}};
    auto cache = memory.cache();
    EXPECT_TRUE(holdsPage(cache.page(0x40, 1), 0x40));
    EXPECT_EQ(cache.page(0x41, 0), nullptr);
    EXPECT_EQ(memory.calls.size(), 1u);
    // The guest maps the page meanwhile.
    memory.unreadable.clear();
    cache.drop();
    EXPECT_TRUE(holdsPage(cache.page(0x41, 0), 0x41));
    EXPECT_TRUE(holdsPage(cache.page(0x40, 0), 0x40));
    EXPECT_EQ(memory.calls,
              (std::vector<Call>{{0x40000, 2 * kPage}, {0x41000, kPage}, {0x40000, kPage}}));
}

}  // namespace
}  // namespace zqhost
