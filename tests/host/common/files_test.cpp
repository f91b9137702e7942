// A file's bytes as read-only pages: a regular file mapped, a file without a size read into
// zeroed pages, and the same refusals as a plain read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/common/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zqhost::mapRegularFile;

TEST(FilePages, ARegularFileIsMappedWithZerosToTheEndOfItsLastPage) {
    zqtest::TempDir dir;
    std::string text(5000, '\0');
    // The 26-letter cycle does not divide the page size: byte 0 is 'a' but byte 4096 is 'o', so a
    // second page holding the first one's bytes would fail the comparison.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    auto path = dir.write("data.bin", text);
    std::string reason;
    auto pages = mapRegularFile(path, 1 << 20, reason);
    ASSERT_TRUE(pages) << reason;
    EXPECT_EQ(pages->size, text.size());
    EXPECT_EQ(std::memcmp(pages->bytes.get(), text.data(), text.size()), 0);
    // 5000 bytes take two 4096-byte pages, so offsets 5000 to 8191 are past the file's end yet
    // still readable. The loop must stop at 8192, where the last page ends.
    for (size_t i = text.size(); i < 8192; ++i) ASSERT_EQ(pages->bytes.get()[i], 0) << i;
}

TEST(FilePages, AFileWithoutASizeIsReadIntoPagesOfItsOwn) {
    std::string reason;
    // Files under /proc report a size of 0 though reading them gives text, so the size here has to
    // come from the bytes read.
    auto pages = mapRegularFile("/proc/self/status", 1 << 20, reason);
    ASSERT_TRUE(pages) << reason;
    ASSERT_GT(pages->size, 0u);
    std::string text(reinterpret_cast<const char*>(pages->bytes.get()), pages->size);
    EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;
    // Rounds up to whole pages: 1500 bytes give 4096, and exactly 4096 stays 4096, which leaves no
    // tail to check.
    size_t end = (pages->size + 4095) / 4096 * 4096;
    for (size_t i = pages->size; i < end; ++i) ASSERT_EQ(pages->bytes.get()[i], 0) << i;
}

TEST(FilePages, EmptyFoldersAndTooLongFiles) {
    zqtest::TempDir dir;
    std::string reason;
    auto empty = mapRegularFile(dir.write("empty", ""), 100, reason);
    ASSERT_TRUE(empty) << reason;
    EXPECT_EQ(empty->size, 0u);
    // An empty file is a success with a null pointer, so a caller must look at the size before
    // reading the bytes.
    EXPECT_EQ(empty->bytes, nullptr);

    EXPECT_FALSE(mapRegularFile(dir.path().string(), 100, reason));
    EXPECT_EQ(reason, "it is a folder, not a file");

    bool tooLong = false;
    EXPECT_FALSE(mapRegularFile(dir.write("long", std::string(101, 'x')), 100, reason, &tooLong));
    EXPECT_TRUE(tooLong);
    EXPECT_EQ(reason, "it holds more than 100 bytes");

    // Set beforehand to show that a failure for another reason clears the flag and does not leave
    // an old answer in it.
    tooLong = true;
    EXPECT_FALSE(mapRegularFile(dir.file("missing"), 100, reason, &tooLong));
    EXPECT_FALSE(tooLong);
    EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
