// The live page cache over a fake guest memory: what it fetches, and when.
#include "host/live/pagecache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "host/common/errors.h"
#include "machine/memory.h"
#include "tests/support/cases.h"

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

struct FollowingRow {
    const char* name;
    std::vector<uint32_t> cachedFirst;  // pages read one by one before
    uint32_t pageNumber, following;
    std::vector<Call> fetched;  // for the page asked for
};

class LivePageCacheFollowing : public ::testing::TestWithParam<FollowingRow> {};

TEST_P(LivePageCacheFollowing, FollowingPagesComeInOneFetchUpToTheNextCachedOne) {
    const FollowingRow& c = GetParam();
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

const FollowingRow kFollowing[] = {
    {"ThePageAlone", {}, 0x10, 0, {{0x10000, kPage}}},
    {"ThreeAfterIt", {}, 0x10, 3, {{0x10000, 4 * kPage}}},
    {"UpToACachedPage", {0x12}, 0x10, 5, {{0x10000, 2 * kPage}}},
    {"TheNextOneCached", {0x11}, 0x10, 5, {{0x10000, kPage}}},
    {"AtMost1MiB", {}, 0, 100000, {{0, 0x100000}}},
    {"NotPastTheTopOfMemory", {}, 0xFFFFE, 10, {{0xFFFFE000, 2 * kPage}}},
    {"TheLastPage", {}, 0xFFFFF, 10, {{0xFFFFF000, kPage}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, LivePageCacheFollowing, ::testing::ValuesIn(kFollowing),
                         zqtest::RowName{});

// A reader that goes on from where the last fetch ended, asking for pages to follow, gets the
// whole read-ahead; one that jumps, or asks for no following pages, gets what it asks.
struct SequentialRow {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> asked;  // page, following
    std::vector<Call> fetched;
};

class LivePageCacheSequential : public ::testing::TestWithParam<SequentialRow> {};

TEST_P(LivePageCacheSequential, AReaderGoingOnFromTheLastFetchGetsTheWholeReadAhead) {
    const SequentialRow& c = GetParam();
    FakeMemory memory;
    auto cache = memory.cache();
    for (auto [page, following] : c.asked)
        EXPECT_TRUE(holdsPage(cache.page(page, following), page)) << page;
    EXPECT_EQ(memory.calls, c.fetched);
}

const SequentialRow kSequential[] = {
    {"BlockAfterBlock",
     {{0x10, 3}, {0x14, 3}, {0x20, 3}},
     {{0x10000, 4 * kPage}, {0x14000, 256 * kPage}}},
    {"OnAgainAfterTheReadAhead",
     {{0x10, 3}, {0x14, 3}, {0x114, 1}},
     {{0x10000, 4 * kPage}, {0x14000, 256 * kPage}, {0x114000, 256 * kPage}}},
    {"AJump", {{0x10, 3}, {0x40, 3}}, {{0x10000, 4 * kPage}, {0x40000, 4 * kPage}}},
    {"NoFollowingPagesAsked", {{0x10, 3}, {0x14, 0}}, {{0x10000, 4 * kPage}, {0x14000, kPage}}},
    {"UpToACachedPage",
     {{0x30, 0}, {0x10, 3}, {0x14, 3}},
     {{0x30000, kPage}, {0x10000, 4 * kPage}, {0x14000, 0x1C * kPage}}},
    {"NotPastTheTopOfMemory",
     {{0xFFFF0, 3}, {0xFFFF4, 3}},
     {{0xFFFF0000, 4 * kPage}, {0xFFFF4000, 12 * kPage}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, LivePageCacheSequential, ::testing::ValuesIn(kSequential),
                         zqtest::RowName{});

TEST(LivePageCache, AfterADropTheReadAheadStartsAnew) {
    FakeMemory memory;
    auto cache = memory.cache();
    EXPECT_TRUE(holdsPage(cache.page(0x10, 3), 0x10));
    cache.drop();
    EXPECT_TRUE(holdsPage(cache.page(0x14, 3), 0x14));
    EXPECT_EQ(memory.calls, (std::vector<Call>{{0x10000, 4 * kPage}, {0x14000, 4 * kPage}}));
}

struct UnreadableRow {
    const char* name;
    std::pair<uint32_t, uint32_t> unreadable;
    uint32_t pageNumber, following;
    std::vector<Call> fetched;
    std::vector<uint32_t> absent;  // of the pages asked for and following
};

class LivePageCacheUnreadable : public ::testing::TestWithParam<UnreadableRow> {};

TEST_P(LivePageCacheUnreadable, AnUnreadablePageReadsAsAbsentAndIsNotFetchedAgain) {
    const UnreadableRow& c = GetParam();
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

const UnreadableRow kUnreadable[] = {
    {"ThePageItself", {0x21000, 0x22000}, 0x21, 0, {{0x21000, kPage}}, {0x21}},
    {"OneOfTheFollowing",
     {0x21000, 0x22000},
     0x20,
     3,
     {{0x20000, 4 * kPage}, {0x22000, 2 * kPage}},
     {0x21}},
    {"FromTheMiddleOfAPageOn",
     {0x21800, 0x22000},
     0x20,
     3,
     {{0x20000, 4 * kPage}, {0x22000, 2 * kPage}},
     {0x21}},
    {"TheFirstOfThem",
     {0x20000, 0x21000},
     0x20,
     2,
     {{0x20000, 3 * kPage}, {0x21000, 2 * kPage}},
     {0x20}},
    {"TheLastOfThem", {0x22000, 0x23000}, 0x20, 2, {{0x20000, 3 * kPage}}, {0x22}},
    {"TwoInARow",
     {0x21000, 0x23000},
     0x20,
     3,
     {{0x20000, 4 * kPage}, {0x22000, 2 * kPage}, {0x23000, kPage}},
     {0x21, 0x22}},
};

INSTANTIATE_TEST_SUITE_P(Rows, LivePageCacheUnreadable, ::testing::ValuesIn(kUnreadable),
                         zqtest::RowName{});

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

// The bound: the least recently used pages go, readable or not, and come back by a new fetch.
TEST(LivePageCache, PastItsBoundTheLeastRecentlyUsedPagesGo) {
    FakeMemory memory;
    memory.unreadable = {{0x3000, 0x4000}};
    LivePageCache cache([&](uint32_t linear, uint8_t* out,
                            uint32_t size) { return memory.fetch(linear, out, size); },
                        600);
    EXPECT_EQ(cache.capacity(), 600u);
    for (uint32_t p = 0; p < 600; ++p) cache.page(p, 0);
    EXPECT_EQ(cache.cachedPages(), 600u);
    // Pages 0 and 3 (unreadable) used again: the oldest are now 1, 2, 4 ...
    EXPECT_TRUE(holdsPage(cache.page(0, 0), 0));
    EXPECT_EQ(cache.page(3, 0), nullptr);
    memory.calls.clear();
    for (uint32_t p = 600; p < 603; ++p) EXPECT_TRUE(holdsPage(cache.page(p, 0), p));
    EXPECT_EQ(cache.cachedPages(), 600u);
    EXPECT_EQ(memory.calls.size(), 3u);
    // Kept: the two used again, and the newest.
    memory.calls.clear();
    EXPECT_TRUE(holdsPage(cache.page(0, 0), 0));
    EXPECT_EQ(cache.page(3, 0), nullptr);
    EXPECT_TRUE(holdsPage(cache.page(5, 0), 5));
    EXPECT_TRUE(holdsPage(cache.page(602, 0), 602));
    EXPECT_TRUE(memory.calls.empty());
    // Gone: 1, 2 and 4, fetched again.
    for (uint32_t p : {1u, 2u, 4u}) EXPECT_TRUE(holdsPage(cache.page(p, 0), p)) << p;
    EXPECT_EQ(memory.calls, (std::vector<Call>{{0x1000, kPage}, {0x2000, kPage}, {0x4000, kPage}}));
    EXPECT_EQ(cache.cachedPages(), 600u);
}

TEST(LivePageCache, AReadAcrossMoreThanTheBoundKeepsTheBoundAndThePageAskedFor) {
    FakeMemory memory;
    auto cache = memory.cache();
    EXPECT_EQ(cache.capacity(), LivePageCache::kCapacityPages);
    const uint32_t pages = LivePageCache::kCapacityPages + 300;
    for (uint32_t p = 0; p < pages; p += LivePageCache::kPrefetchPages)
        ASSERT_TRUE(holdsPage(cache.page(p, pages - p - 1), p)) << p;
    EXPECT_EQ(cache.cachedPages(), LivePageCache::kCapacityPages);
    memory.calls.clear();
    EXPECT_TRUE(holdsPage(cache.page(pages - 1, 0), pages - 1));
    EXPECT_TRUE(memory.calls.empty());
    EXPECT_TRUE(holdsPage(cache.page(0, 0), 0));  // the oldest went
    EXPECT_EQ(memory.calls, (std::vector<Call>{{0, kPage}}));
    // A bound below two reads ahead is raised to that: one read never pushes out the last.
    LivePageCache small([&](uint32_t linear, uint8_t* out,
                            uint32_t size) { return memory.fetch(linear, out, size); },
                        1);
    EXPECT_EQ(small.capacity(), 2 * LivePageCache::kPrefetchPages);
    cache.setCapacity(1000);
    EXPECT_EQ(cache.cachedPages(), 1000u);
    cache.drop();
    EXPECT_EQ(cache.cachedPages(), 0u);
}

}  // namespace
}  // namespace zqhost
