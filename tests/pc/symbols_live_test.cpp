// --symbols on a live PC, both plug-ins: the test guest's routines (its nasm map in nm's form,
// guest.nm, made by the build) named in the code pane, the status line, the breakpoint list
// and the stop line through the gdb stub, and addresses typed with them (--break, run-to,
// print sym).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"

namespace {

class LiveSymbols : public zqtest::SnapshotScenario {
  protected:
    void SetUp() override {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        pc = std::make_unique<zqtest::QemuGuest>();
        ASSERT_TRUE(pc->ready());
        std::filesystem::create_directories(dir.file("shots"));
        // Where the guest's routines are, as it wrote them down itself: tick, then the idle
        // loop of 64 NOPs, `call tick` and `jmp idle`.
        idle = guestWord(zqtest::guest::kIdleAddress);
        tick = guestWord(zqtest::guest::kTickAddress);
        ASSERT_EQ(tick + 7, idle);
    }
    uint32_t guestWord(uint32_t at) {
        auto r = zqtest::runProcess(
            {ZQ_HOST_BINARY, "--gdb", pc->address(), "-c", "dump " + hex8(at) + " 4"},
            {{"ZQUSER", zqtest::kUnset}});
        EXPECT_EQ(r.status, 0) << r.err;
        size_t line = r.out.find("\n" + hex8(at) + " ");
        if (line == std::string::npos) {
            ADD_FAILURE() << r.out;
            return 0;
        }
        std::string b = r.out.substr(line + 10, 12);
        return static_cast<uint32_t>(std::stoul(
            b.substr(9, 2) + b.substr(6, 2) + b.substr(3, 2) + b.substr(0, 2), nullptr, 16));
    }
    zqtest::ProcessResult run(const std::string& script,
                              const std::vector<std::string>& extra = {}) {
        std::string path = dir.write("s.zq", script);
        std::vector<std::string> argv{
            ZQ_HOST_BINARY, "--build",     std::to_string(GetParam()), "--gdb",
            pc->address(),  "--symbols",   ZQ_PC_GUEST_SYMBOLS,        "--script",
            path,           "--snapshots", dir.file("shots")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return zqtest::runProcess(argv,
                                  {{"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
    }
    // A row that begins with `text` and a blank.
    static bool begins(const std::string& row, const std::string& text) {
        return row.rfind(text + " ", 0) == 0;
    }
    static std::string hex8(uint32_t value) {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", value);
        return text;
    }
    std::unique_ptr<zqtest::QemuGuest> pc;
    uint32_t idle = 0, tick = 0;
};

TEST_P(LiveSymbols, TheGuestsRoutinesAreNamedAtEachStop) {
    auto r = run("snapshot attach\ncontinue\nsnapshot hit\nprint sym eip\n", {"--break", "tick"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Attached wherever the guest idles: in its loop or in tick.
    EXPECT_TRUE(std::regex_search(
        row("attach", 23),
        std::regex("Stopped: at attach, where the gdb stub holds the guest, at (idle|tick)")))
        << shot("attach");
    // At the breakpoint on tick: its first line named, and the loop after it.
    EXPECT_PRED2(begins, row("hit", 3),
                 "  " + hex8(tick) + " tick              inc dword ptr [0x002FF020]")
        << shot("hit");
    EXPECT_PRED2(begins, row("hit", 4), "  " + hex8(tick + 6) + " tick+0x6          ret")
        << shot("hit");
    EXPECT_PRED2(begins, row("hit", 5), "  " + hex8(idle) + " idle              nop")
        << shot("hit");
    EXPECT_NE(row("hit", 23).find("Stopped: EP_BKPT at tick"), std::string::npos) << shot("hit");
    EXPECT_NE(row("hit", 24).find("Stopped at breakpoint #1 x " + hex8(tick) +
                                  " hw (0008:" + hex8(tick) + " tick)"),
              std::string::npos)
        << shot("hit");
    EXPECT_NE(row("hit", 17).find("#1 x " + hex8(tick) + " hw tick"), std::string::npos)
        << shot("hit");
    EXPECT_EQ(r.out, "ADDRESS  KIND  SIZE     SYMBOL FILE\n" + hex8(tick) +
                         " code  -        tick " + ZQ_PC_GUEST_SYMBOLS + "\n");
}

// A run to a name and an offset, and the call at the loop's end named by its target.
TEST_P(LiveSymbols, RunToANameStopsThereAndTheCallIsNamed) {
    auto r = run("run-to idle+0x3C\nsnapshot there\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(begins, row("there", 3), "  " + hex8(idle + 0x3C) + " idle+0x3C         nop")
        << shot("there");
    // Four NOPs on, the call to tick and the jump back.
    EXPECT_PRED2(begins, row("there", 7), "  " + hex8(idle + 0x40) + " idle+0x40         call tick")
        << shot("there");
    EXPECT_PRED2(begins, row("there", 8), "  " + hex8(idle + 0x45) + " idle+0x45         jmp idle")
        << shot("there");
}

INSTANTIATE_TEST_SUITE_P(Builds, LiveSymbols, ::testing::Values(32, 16));

}  // namespace
