// zqhost --gdb on the test guest in qemu-system-i386, both plug-ins: the Selector Window over
// the guest's LDT, a dump through a selector whose base lies in the remapped region, a search
// across the 16 MiB segment, F8 and F9 on the guest, the stub going away, and the errors at
// start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace {

class LivePc : public zqtest::SnapshotScenario {
  protected:
    void SetUp() override {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        pc = std::make_unique<zqtest::QemuGuest>();
        ASSERT_TRUE(pc->ready());
        std::filesystem::create_directories(dir.file("shots"));
    }
    zqtest::ProcessResult run(const std::string& script, const std::string& options = "") {
        std::string path = dir.write("s.zq", script);
        return zqtest::runProcess({ZQ_HOST_BINARY, "--build", build(), "--gdb", pc->address(),
                                   "--script", path, "--snapshots", dir.file("shots")},
                                  {{"ZQUSER", zqtest::kUnset},
                                   {"ZQUSEROPT", options.empty() ? zqtest::kUnset : options},
                                   {"ZQUSERLOG", dir.file("trace.log")}});
    }
    std::string build() const { return std::to_string(GetParam()); }
    std::string log() { return zqtest::readFile(dir.file("trace.log")); }
    // The register pane's value of a register, from a snapshot of the debugger's screen.
    uint32_t reg(const std::string& shot, const std::string& name) {
        for (int y = 3; y <= 17; ++y) {
            std::string r = row(shot, y);
            size_t at = r.find(name + " ", 60);
            if (at != std::string::npos)
                return std::stoul(r.substr(at + name.size() + 1, 8), nullptr, 16);
        }
        ADD_FAILURE() << name << " not on the screen";
        return 0;
    }

    static std::string hex8(uint32_t value) {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", value);
        return text;
    }

    std::unique_ptr<zqtest::QemuGuest> pc;
};

TEST_P(LivePc, SelectorWindowListsTheGuestsLdt) {
    auto r = run("key Ctrl-Enter F5\nsnapshot list\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string list = shot("list");
    // The remapped data segment, the read-only expand-down one, the 16 MiB one, execute-only
    // code (no readable limit for VERR, but LSL sees it), a call gate and the LDT descriptor.
    // The 16-bit build's LSL gives the limit's low word.
    bool b16 = GetParam() == 16;
    for (std::string entry :
         {std::string("000F:[00800000](00003FFF)<F3>"),
          std::string("0017:[00100000](00000FFF)<F5>"),
          std::string(b16 ? "003F:[00C00000](0000FFFF)<F3>" : "003F:[00C00000](00FFFFFF)<F3>"),
          std::string("0037:[00100000](0000FFFF)<73>"),
          std::string("0067:[00000008](00000000)<EC>"),
          std::string(b16 ? "00AF:[00200000](0000FFFF)<F7>" : "00AF:[00200000](FFFFFFFF)<F7>")})
        EXPECT_NE(list.find(entry), std::string::npos) << entry << "\n" << list;
}

TEST_P(LivePc, DumpThroughASelectorFollowsTheGuestsPaging) {
    auto r =
        run("key Ctrl-Enter Ctrl-S\ntype \"F\"\nkey Enter Enter\nsnapshot dump\n"
            "key Esc Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string dump = shot("dump");
    // Linear 0x800000 is physical 0x1800000; the physical page 0x800000 holds a decoy.
    EXPECT_NE(dump.find("52 45 4D 41 50 50 45 44"), std::string::npos) << dump;
    EXPECT_NE(dump.find("REMAPPED"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("DECOY"), std::string::npos) << dump;
    EXPECT_NE(dump.find("00 01 02 03 04 05 06 07"), std::string::npos) << dump;
}

TEST_P(LivePc, SearchFindsAMarkerInTheSixteenMegabyteSegment) {
    // The 32-bit build searches to the segment's end; the 16-bit build reaches 64 KiB.
    bool b16 = GetParam() == 16;
    std::string marker = b16 ? "ZQ16MARK" : "ZQMARKER";
    auto started = std::chrono::steady_clock::now();
    auto r = run("key Ctrl-Enter Ctrl-S\ntype \"3F\"\nkey Enter Enter Ctrl-N\ntype \"'" + marker +
                 "'\"\nkey Enter\nsnapshot found\nkey Esc Esc\n");
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(r.status, 0) << r.err;
    std::string found = shot("found");
    EXPECT_NE(found.find(b16 ? ":F000 5A 51 31 36" : ":00FFF000 5A 51 4D 41"), std::string::npos)
        << found;
    EXPECT_NE(found.find(marker), std::string::npos) << found;
    if (!b16)
        std::printf("zqhost run with a search over the 16 MiB guest segment: %.2f s\n",
                    std::chrono::duration<double>(took).count());
}

TEST_P(LivePc, F8StepsTheGuestByOneInstruction) {
    auto r = run("snapshot before\nkey F8\nsnapshot after\n");
    ASSERT_EQ(r.status, 0) << r.err;
    uint32_t before = reg("before", "EIP"), after = reg("after", "EIP");
    // The guest idles in 64 NOPs and a short jump back to the first of them.
    std::string code = row("before", 3);
    ASSERT_NE(code.find(":"), std::string::npos);
    std::string first = code.substr(code.find(':') + 11, 2);
    if (first == "90") {
        EXPECT_EQ(after, before + 1);
    } else {
        ASSERT_EQ(first, "EB") << code;
        EXPECT_EQ(after, before - 64);
    }
    EXPECT_NE(row("after", 23).find("Stopped: EP_TRACE"), std::string::npos);
    EXPECT_NE(log().find("UserAPIChildStart:"), std::string::npos) << log();
    EXPECT_NE(log().find("Mode: EP_TRACE"), std::string::npos) << log();
}

// The guest idles in 32-bit code: 64 NOPs and `jmp idle` (EB BE), the code pane decodes them
// from EIP on.
TEST_P(LivePc, TheCodePaneShowsTheGuestsIdleLoop) {
    auto r = run("snapshot code\n");
    ASSERT_EQ(r.status, 0) << r.err;
    uint32_t offset = reg("code", "EIP");
    int jumps = 0;
    for (int y = 3; y <= 14; ++y) {
        std::string line = row("code", y);
        ASSERT_GE(line.size(), 58u) << line;
        EXPECT_EQ(line.substr(2, 13), "0008:" + hex8(offset)) << shot("code");
        std::string bytes = line.substr(17, 12), text = line.substr(30, 28);
        if (bytes.rfind("90 ", 0) == 0) {
            EXPECT_EQ(text.substr(0, 4), "nop ") << line;
            offset += 1;
        } else {
            // Back to the first NOP, 64 bytes before the jump.
            EXPECT_EQ(bytes.substr(0, 5), "EBBE ") << line;
            EXPECT_EQ(text.substr(0, 15), "jmp 0x" + hex8(offset - 64) + " ") << line;
            offset -= 64;
            ++jumps;
        }
    }
    // Twelve lines of a 65-instruction loop: at most one jump.
    EXPECT_LE(jumps, 1);
}

TEST_P(LivePc, F9RunsTheGuestUntilAKeyStopsIt) {
    auto r = run("key F9\nsnapshot after\nkey F8\nsnapshot stepped\n", "-p");
    ASSERT_EQ(r.status, 0) << r.err;
    // Started, polled while it ran, stopped by the key.
    std::string trace = log();
    size_t started = trace.find("UserAPIChildStart:");
    size_t polled = trace.find("UserAPIPollForKey:", started);
    size_t stopped = trace.find("Mode: EP_KEYINTR", polled);
    EXPECT_NE(started, std::string::npos) << trace;
    EXPECT_NE(polled, std::string::npos) << trace;
    EXPECT_NE(stopped, std::string::npos) << trace;
    EXPECT_NE(row("after", 23).find("Stopped: EP_KEYINTR"), std::string::npos) << shot("after");
    // Still the guest's idle loop, and it can be stepped on.
    uint32_t eip = reg("after", "EIP");
    EXPECT_GE(eip, 0x100000u);
    EXPECT_NE(reg("stepped", "EIP"), eip);
}

TEST_P(LivePc, TheStubKilledWhileTheSelectorWindowIsOpen) {
    // With the window open zqhost writes the snapshot "ready", then "open", which is a pipe:
    // it waits there until this test, having seen "ready", has killed the emulator and opens
    // the pipe.
    std::string fifo = dir.file("shots/open.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string opened;
    std::atomic<bool> finished{false};
    std::thread killer([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!finished && !std::filesystem::exists(dir.file("shots/ready.attr")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pc->kill();
        int fd = ::open(fifo.c_str(), O_RDONLY | (finished ? O_NONBLOCK : 0));
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
            opened.append(buf, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    auto r =
        run("key Ctrl-Enter Ctrl-S\ntype \"F\"\nkey Enter\nsnapshot ready\nsnapshot open\n"
            "key Enter\nsnapshot dump\nkey Esc Esc\nsnapshot after\nkey F8\nsnapshot step\n");
    finished = true;
    int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // if zqhost never came to the pipe
    killer.join();
    ::close(unblock);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(opened.find("000F:[00800000](00003FFF)<F3>"), std::string::npos) << opened;
    // The dump finds nothing to read; the debugger's screen says why.
    EXPECT_EQ(shot("dump").find("REMAPPED"), std::string::npos) << shot("dump");
    EXPECT_NE(row("after", 24).find("gdb stub: the gdb stub closed the connection"),
              std::string::npos)
        << shot("after");
    EXPECT_NE(row("step", 24).find("not connected"), std::string::npos) << shot("step");
}

INSTANTIATE_TEST_SUITE_P(Builds, LivePc, ::testing::Values(32, 16),
                         [](const auto& info) { return "build" + std::to_string(info.param); });

TEST(LivePcStart, ErrorsAtStartAreOneLineWithStatus2) {
    zqtest::TempDir dir;
    const std::string empty = dir.write("empty.zq", "");
    int port = zqtest::freePort();
    auto r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--gdb", "127.0.0.1:" + std::to_string(port), "--script", empty});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zqhost: cannot connect to the gdb stub at 127.0.0.1:" + std::to_string(port) +
                         ": Connection refused\n");
    r = zqtest::runProcess({ZQ_HOST_BINARY, "--gdb", "nowhere", "--script", empty});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("HOST:PORT"), std::string::npos) << r.err;
    r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--gdb", "127.0.0.1:1", "--target", "x.toml", "--script", empty});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("excludes"), std::string::npos) << r.err;
}

}  // namespace
