/*
 * Checks the tracked allocator through the text it leaves in a log file and the asserts that end
 * the process. The fixture gives each test a reset machine, reset plug-in state and a newly opened
 * log; a test then sets the ShowMALLOC option, allocates and frees, and compares the log with text
 * built for the current build. The 16-bit build logs selector:offset pointers and the free heap
 * bytes, the other build plain pointers without a free count.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "base/build.h"
#include "base/options.h"
#include "base/state.h"
#include "base/tracked.h"
#include "machine/machine.h"
#include "plugin/state.h"
#include "tests/support/temp_dir.h"

namespace {

using zquser::kBuild16;

class TrackedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zqm::machine().reset();
        zquser::resetPluginState();
        zquser::logFile = std::fopen(logPath_.c_str(), "wt");
        ASSERT_NE(zquser::logFile, nullptr);
    }
    void TearDown() override {
        // The pointer may be null here, because a test can close the log itself and clear it.
        if (zquser::logFile) std::fclose(zquser::logFile);
        zquser::resetPluginState();
    }
    // Reads by path while the stream may still be open, so only text already flushed is seen.
    std::string log() const { return zqtest::readFile(logPath_); }

    // What the log must name a live block by.
    static std::string pointerText(void* block) {
        char text[32];
        if constexpr (kBuild16) {
            // The block must still be live: value() throws when the heap has no far address for
            // it. The selector is the high half, so 0x008F0010 prints as 008F:0010.
            uint32_t far = zqm::machine().heap().farAddressOf(block).value();
            std::snprintf(text, sizeof text, "%04X:%04X", far >> 16, far & 0xFFFF);
        } else {
            std::snprintf(text, sizeof text, "%p", block);
        }
        return text;
    }
    static std::string freeText(uint32_t amount) {
        if constexpr (!kBuild16) return "";
        char text[32];
        std::snprintf(text, sizeof text, "  free:%08X", amount);
        return text;
    }

    zqtest::TempDir dir_;
    std::string logPath_ = dir_.file("log.txt");
};

TEST_F(TrackedTest, WritesNothingWithoutOptionOrLog) {
    void* a = zquser::trackedAlloc(0x20);
    zquser::trackedFree(a);
    std::fclose(zquser::logFile);
    // Cleared so that TearDown doesn't close the same stream twice.
    zquser::logFile = nullptr;
    zquser::ShowMALLOC = 1;
    void* b = zquser::trackedAlloc(0x20);
    ASSERT_NE(b, nullptr);
    zquser::trackedFree(b);
    EXPECT_EQ(log(), "");
}

TEST_F(TrackedTest, LogsAllocationAndReleaseWithFreeMemoryAfterEach) {
    zquser::ShowMALLOC = 1;
    void* first = zquser::trackedAlloc(0x10);  // the 16-bit heap's first segment now exists
    uint32_t before = zqm::machine().heap().freeBytes();
    void* block = zquser::trackedAlloc(0x30);
    std::string blockText = pointerText(block);
    zquser::trackedFree(block);
    std::string text = log();
    std::string expected = "Malloc: size:0030  ptr:" + blockText + freeText(before - 0x30) +
                           "\r\nFree:              ptr:" + blockText + freeText(before) + "\r\n";
    // A search, not an equality, since the line for the first block comes before this text.
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    zquser::trackedFree(first);
}

#ifndef ZQ_BUILD16
TEST_F(TrackedTest, SizeWiderThanFourDigitsKeepsAllDigits) {
    zquser::ShowMALLOC = 1;
    void* block = zquser::trackedAllocHost(0x12345);
    // rfind with position 0 matches only at the start of the log.
    EXPECT_EQ(log().rfind("Malloc: size:12345  ptr:", 0), 0u) << log();
    zquser::trackedFree(block);
}
#endif

#ifdef ZQ_BUILD16
TEST_F(TrackedTest, SixteenBitBlocksAreFarPointersIntoKernelHeapSegments) {
    void* block = zquser::trackedAlloc(0x100);
    auto far = zqm::machine().heap().farAddressOf(block);
    ASSERT_TRUE(far.has_value());
    // The selector describes guest memory that is the block itself.
    static_cast<uint8_t*>(block)[5] = 0xA5;
    auto linear = zqm::machine().resolveFar(*far + 5, 1);
    ASSERT_TRUE(linear.has_value());
    uint8_t seen = 0;
    ASSERT_TRUE(zqm::machine().memory().read(*linear, &seen, 1));
    EXPECT_EQ(seen, 0xA5);
    zquser::trackedFree(block);
}
#endif

using TrackedDeathTest = TrackedTest;

TEST_F(TrackedDeathTest, ReleasingNullAssertsAtLine291AndLogsNothing) {
    zquser::ShowMALLOC = 1;
    // The statement runs in a forked child that shares the log file, so the parent can read
    // afterwards what the child logged.
    EXPECT_DEATH(zquser::trackedFree(nullptr), "^Assertion failed: p, file uisel, line 291\n");
    EXPECT_EQ(log(), "");
}

TEST_F(TrackedDeathTest, FailedAllocationIsLoggedWithNullThenAssertsAtLine286) {
    zquser::ShowMALLOC = 1;
    auto exhaust = [] {
        if constexpr (kBuild16) {
            // Fill every heap segment, so that no segment has room for a small block.
            zquser::ShowMALLOC = 0;  // log only the failing allocation
            for (unsigned i = 0; i < zqm::kHeapSegments; ++i) zquser::trackedAlloc(0xFFF0);
            zquser::ShowMALLOC = 1;
            zquser::trackedAlloc(0x20);
        } else {
            // 256 MiB of address space makes the request of nearly 4 GiB fail. The limit ends with
            // the child and doesn't touch later tests.
            rlimit limit{256u << 20, 256u << 20};
            setrlimit(RLIMIT_AS, &limit);
            zquser::trackedAlloc(0xF0000000u);
        }
    };
    EXPECT_DEATH(exhaust(), "^Assertion failed: p, file uisel, line 286\n");
    if constexpr (kBuild16) {
        EXPECT_EQ(log(), "Malloc: size:0020  ptr:0000:0000  free:00000400\r\n");
    } else {
        // glibc prints a null %p as (nil).
        EXPECT_EQ(log(), "Malloc: size:F0000000  ptr:(nil)\r\n");
    }
}

}  // namespace
