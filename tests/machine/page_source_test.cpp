// Guest memory with a page source behind it: pages the memory does not hold are asked of the
// source, can be read through selectors but never written, and committed pages win.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "machine/machine.h"

namespace {

class Source : public zqm::PageSource {
  public:
    const uint8_t* page(uint32_t pageNumber, uint32_t following) override {
        asked.push_back({pageNumber, following});
        if (pageNumber == kMissing) return nullptr;
        auto& p = pages[pageNumber];
        p.assign(zqm::kPageSize, static_cast<uint8_t>(pageNumber));
        return p.data();
    }
    static constexpr uint32_t kMissing = 0x205;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    std::map<uint32_t, std::vector<uint8_t>> pages;
};

class PageSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zqm::machine().reset();
        zqm::machine().memory().setPageSource(&source);
    }
    void TearDown() override {
        zqm::machine().memory().setPageSource(nullptr);
        zqm::machine().reset();
    }
    Source source;
};

TEST_F(PageSourceTest, SuppliedPagesAreReadAndNeverWritten) {
    auto& mem = zqm::machine().memory();
    std::vector<uint8_t> out(0x3000);
    ASSERT_TRUE(mem.read(0x200800, out.data(), 0x3000));
    EXPECT_EQ(out[0], 0x00);  // page 0x200's number, cut to a byte
    EXPECT_EQ(out[0x2FFF], 0x03);
    // A read asks for its first page with the rest of the range to come.
    ASSERT_FALSE(source.asked.empty());
    EXPECT_EQ(source.asked.front(), std::make_pair(0x200u, 3u));
    // A page the source cannot give fails the whole read, as a page fault would.
    EXPECT_FALSE(mem.read(0x204FFF, out.data(), 2));
    EXPECT_FALSE(mem.isCommitted(0x205000));
    EXPECT_TRUE(mem.isCommitted(0x204000));
    uint8_t b = 0x55;
    EXPECT_FALSE(mem.write(0x200000, &b, 1));
    EXPECT_EQ(source.pages[0x200][0], 0x00);
    // Committed pages are the memory's own and need no source.
    mem.commit(0x200000, 0x1000);
    source.asked.clear();
    ASSERT_TRUE(mem.write(0x200000, &b, 1));
    ASSERT_TRUE(mem.read(0x200000, out.data(), 1));
    EXPECT_EQ(out[0], 0x55);
    EXPECT_TRUE(source.asked.empty());
}

TEST_F(PageSourceTest, SelectorReadsGoThroughTheSource) {
    zqm::machine().ldt().set(16, zqm::Descriptor::make(0x204000, 0x1FFF, 0xF3));
    auto hit = zqm::readByteThrough(0x0087, 0x0FFF, zqm::AddressSize::bits32);
    ASSERT_FALSE(hit.fault);
    EXPECT_EQ(hit.value, 0x04);
    auto fault = zqm::readByteThrough(0x0087, 0x1000, zqm::AddressSize::bits32);
    ASSERT_TRUE(fault.fault);
    EXPECT_EQ(fault.fault->vector, zqm::Fault::kPageFault);
    EXPECT_EQ(fault.fault->address, 0x205000u);
}

}  // namespace
