// The guest's RAM file: which physical ranges are RAM in it, and where their bytes are.
#include "host/live/sharedram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/cases.h"

namespace {

// The ram field is true when the whole range must be readable; one byte outside RAM makes it
// false.
struct RangeRow {
    const char* name;
    uint64_t physical;
    uint32_t size;
    bool ram;
};

// A file of 2 MiB and half a page: the half page is not taken.
constexpr uint64_t kFileSize = 0x200800;

// The legacy area is A0000 to FFFFF. 9FFF0 plus 10 ends exactly at A0000 and is RAM, while 9FFFF
// plus 2 takes in its first byte and is refused. In the last row the 64-bit sum wraps to 1000, so
// a check of the end alone would take it for low memory.
const RangeRow kRanges[] = {
    {"FirstPage", 0, 0x1000, true},
    {"LastPageBelowTheLegacyArea", 0x9F000, 0x1000, true},
    {"UpToTheLegacyArea", 0x9FFF0, 0x10, true},
    {"IntoTheLegacyArea", 0x9FFFF, 2, false},
    {"VideoMemory", 0xB8000, 0x1000, false},
    {"TheLastByteOfTheLegacyArea", 0xFFFFF, 1, false},
    {"OutOfTheLegacyArea", 0xFFFFF, 2, false},
    {"FromTheLegacyAreasEnd", 0x100000, 0x1000, true},
    {"AcrossAPage", 0x100FF8, 0x10, true},
    {"TheLastWholePage", 0x1FF000, 0x1000, true},
    {"TheHalfPage", 0x200000, 0x10, false},
    {"PastTheEnd", 0x300000, 0x1000, false},
    {"AboveFourGiB", 0x100000000ULL, 0x1000, false},
    {"WrappingRound", 0xFFFFFFFFFFFFF000ULL, 0x2000, false},
};

class SharedRamRanges : public ::testing::TestWithParam<RangeRow> {};

TEST_P(SharedRamRanges, RamIsTheFilesBytesAndTheRestIsNot) {
    auto storage = std::make_shared<std::vector<uint8_t>>(kFileSize);
    // i * 7 alone repeats every 256 bytes, which would make all pages alike. Adding the page
    // number makes neighbouring pages differ, so bytes taken from the wrong page show.
    for (size_t i = 0; i < storage->size(); ++i)
        (*storage)[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    // This pointer shares ownership of the vector but points at its bytes.
    std::shared_ptr<const uint8_t> bytes(storage, storage->data());
    zqhost::SharedRam ram(bytes, kFileSize);
    EXPECT_EQ(ram.size(), 0x200000u);
    const RangeRow& row = GetParam();
    const uint8_t* at = ram.at(row.physical, row.size);
    std::vector<uint8_t> out(row.size, 0xEE);
    bool read = ram.read(row.physical, out.data(), row.size);
    EXPECT_EQ(read, row.ram);
    if (!row.ram) {
        EXPECT_EQ(at, nullptr);
        // Nothing copied.
        EXPECT_EQ(out, std::vector<uint8_t>(row.size, 0xEE));
        // The comparisons below must not run for these rows: an address such as 100000000 lies far
        // outside the vector.
        return;
    }
    // The mapping's own bytes, not a copy.
    EXPECT_EQ(at, storage->data() + row.physical);
    EXPECT_EQ(out,
              std::vector<uint8_t>(storage->begin() + static_cast<long>(row.physical),
                                   storage->begin() + static_cast<long>(row.physical) + row.size));
}

INSTANTIATE_TEST_SUITE_P(Ranges, SharedRamRanges, ::testing::ValuesIn(kRanges), zqtest::RowName{});

}  // namespace
