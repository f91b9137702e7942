// zqhost's walk of a real guest's page tables through QEMU's physical-memory mode, against the
// stub itself: the pages the walk passes (and tells the machine's memory it may pass) are
// exactly those the stub cannot read, and the pages it reads hold what the stub's own `m` reads
// give, on both test guests (guest.asm maps its first 32 MiB with a remapped hole, osguest.asm
// also one page at 0xFF000000).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/live/gdbclient.h"
#include "host/live/livetarget.h"
#include "tests/support/cases.h"
#include "tests/support/qemu_guest.h"

namespace {

using namespace std::chrono_literals;

struct WalkRow {
    const char* name;
    const char* image;
    std::vector<std::pair<uint32_t, uint32_t>> pages;  // [from, to) page numbers
};

class LiveWalkOnQemu : public ::testing::TestWithParam<WalkRow> {};

// A page as the stub reads it, two `m` reads of 2 KiB (QEMU's most); empty when it cannot.
std::string stubPage(zqhost::GdbClient& stub, uint32_t page) {
    std::string bytes;
    for (uint32_t half = 0; half < 2; ++half) {
        char request[32];
        std::snprintf(request, sizeof request, "m%x,800", page * 0x1000 + half * 0x800);
        std::string reply = stub.request(request), part;
        if (zqhost::GdbClient::isError(reply) || !zqhost::GdbClient::fromHex(reply, part) ||
            part.size() != 0x800)
            return {};
        bytes += part;
    }
    return bytes;
}

TEST_P(LiveWalkOnQemu, ThePagesPassedAreThoseTheStubCannotReadAndTheRestReadTheSame) {
    if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
    const WalkRow& row = GetParam();
    zqtest::QemuGuest pc(row.image);
    ASSERT_TRUE(pc.ready());
    std::vector<std::string> seen;  // each page as zqhost read it, empty when passed
    std::vector<uint32_t> known;    // the pages from each on that zqhost knows to be absent
    {
        auto live = zqhost::LiveTarget::attach(pc.address());
        EXPECT_TRUE(live->walksPageTables());
        for (auto [from, to] : row.pages)
            for (uint32_t page = from; page < to; ++page) {
                // What the machine's memory is told it may pass, and then the page as a
                // search asks for it: the rest of the range to follow.
                known.push_back(live->absent(page, to - page));
                const uint8_t* bytes = live->page(page, to - page - 1);
                seen.push_back(bytes ? std::string(reinterpret_cast<const char*>(bytes), 0x1000)
                                     : std::string());
            }
        EXPECT_EQ(live->takeError(), "");
        // Closed without a detach: the guest stays stopped where zqhost saw it.
    }
    auto stub = zqhost::GdbClient::connect(pc.address(), 5000ms);
    stub.request("?", true);
    size_t at = 0, present = 0;
    for (auto [from, to] : row.pages)
        for (uint32_t page = from; page < to; ++page, ++at) {
            std::string want = stubPage(stub, page);
            present += !want.empty();
            EXPECT_EQ(seen[at].empty(), want.empty()) << std::hex << "page " << page;
            EXPECT_TRUE(seen[at] == want) << std::hex << "page " << page << " reads otherwise";
            // Known to be absent: this page and the rest of the run, all the stub cannot read.
            EXPECT_EQ(known[at] != 0, want.empty()) << std::hex << "page " << page;
            if (known[at] > 1) {
                EXPECT_EQ(known[at + 1], known[at] - 1) << std::hex << "page " << page;
            }
        }
    // Both kinds in every row: what is compared is not all of one.
    EXPECT_GT(present, 0u);
    EXPECT_LT(present, seen.size());
}

INSTANTIATE_TEST_SUITE_P(Guests, LiveWalkOnQemu,
                         ::testing::Values(WalkRow{"TestGuest",
                                                   ZQ_PC_GUEST,
                                                   {{0x0, 0x8},
                                                    {0x7FC, 0x808},
                                                    {0x1FF8, 0x2008},
                                                    {0x40000, 0x40004},
                                                    {0xFFFFC, 0x100000}}},
                                           WalkRow{"OsGuest",
                                                   ZQ_PC_OSGUEST,
                                                   {{0x1FF8, 0x2008},
                                                    {0xFEFFC, 0xFF004},
                                                    {0xFF3FE, 0xFF402},
                                                    {0xFFFFC, 0x100000}}}),
                         zqtest::RowName{});

}  // namespace
