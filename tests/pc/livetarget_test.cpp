// zqhost --gdb on the test guest in qemu-system-i386, both plug-ins: the Selector Window over
// the guest's LDT, a dump through a selector whose base lies in the remapped region, a search
// across the 16 MiB segment, F8 and F9 on the guest, the stub going away, and the errors at
// start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "host/live/gdbclient.h"
#include "host/live/gdbpacket.h"

#include "tests/scenarios/inspect_rows.h"
#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/flat_guest.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/scripted_stub.h"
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
    zqtest::ProcessResult run(const std::string& script, const std::string& options = "",
                              const std::vector<std::string>& extra = {}) {
        std::string path = dir.write("s.zq", script);
        std::vector<std::string> argv{ZQ_HOST_BINARY, "--build",     build(),
                                      "--gdb",        pc->address(), "--script",
                                      path,           "--snapshots", dir.file("shots")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return zqtest::runProcess(argv, {{"ZQUSER", zqtest::kUnset},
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
                return static_cast<uint32_t>(
                    std::stoul(r.substr(at + name.size() + 1, 8), nullptr, 16));
        }
        ADD_FAILURE() << name << " not on the screen";
        return 0;
    }

    // A breakpoint at `at` set one way: see ABreakpointStopsTheGuestThere...
    void checkBreakpoint(const struct BreakWay& way, uint32_t at);
    // Where the guest's idle loop begins, as it wrote it down.
    uint32_t idleAddress() {
        auto r = zqtest::runProcess(
            {ZQ_HOST_BINARY, "--build", build(), "--gdb", pc->address(), "-c", "dump 2FF010 4"},
            {{"ZQUSER", zqtest::kUnset}});
        EXPECT_EQ(r.status, 0) << r.err;
        size_t at = r.out.find("002FF010 ");
        if (at == std::string::npos) {
            ADD_FAILURE() << r.out;
            return 0;
        }
        std::string b = r.out.substr(at + 9, 12);
        return static_cast<uint32_t>(std::stoul(
            b.substr(9, 2) + b.substr(6, 2) + b.substr(3, 2) + b.substr(0, 2), nullptr, 16));
    }

    static std::string hexLower(uint32_t value) {
        char text[9];
        std::snprintf(text, sizeof text, "%x", value);
        return text;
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
    // The step ended by its own stop reply, not by a break: a break that comes before the
    // emulator has done the step stops the guest short of it.
    ASSERT_NE(row("after", 23).find("Stopped: EP_TRACE"), std::string::npos) << shot("after");
    uint32_t before = reg("before", "EIP"), after = reg("after", "EIP");
    // The guest idles in 64 NOPs, a call to tick and a short jump back to the first NOP.
    // The code pane's first row: its bytes from column 11.
    std::string code = row("before", 3);
    ASSERT_EQ(code.substr(2, 8), hex8(before)) << code;
    std::string first = code.substr(11, 2);
    uint32_t idle = idleAddress(), tick = idle - 7;
    if (first == "90") {
        EXPECT_EQ(after, before + 1);
    } else if (first == "E8") {
        EXPECT_EQ(after, tick);
    } else if (first == "EB") {
        EXPECT_EQ(after, idle);
    } else if (first == "FF") {
        EXPECT_EQ(after, before + 6);  // inc dword [ticks]
    } else {
        ASSERT_EQ(first, "C3") << code;
        EXPECT_EQ(after, idle + 69);  // back behind the call
    }
    EXPECT_NE(row("after", 23).find("Stopped: EP_TRACE"), std::string::npos);
    EXPECT_NE(log().find("UserAPIChildStart:"), std::string::npos) << log();
    EXPECT_NE(log().find("Mode: EP_TRACE"), std::string::npos) << log();
}

// The guest idles in 32-bit code: tick (`inc dword [ticks]`, `ret`), then 64 NOPs,
// `call tick` (E8 B4FFFFFF) and `jmp idle` (EB B9); the code pane decodes them from EIP on, up
// to the jump (what follows it is other code).
TEST_P(LivePc, TheCodePaneShowsTheGuestsIdleLoop) {
    auto r = run("snapshot code\n");
    ASSERT_EQ(r.status, 0) << r.err;
    uint32_t offset = reg("code", "EIP"), idle = idleAddress(), tick = idle - 7;
    for (int y = 3; y <= 14; ++y) {
        std::string line = row("code", y);
        ASSERT_GE(line.size(), 58u) << line;
        EXPECT_EQ(line.substr(2, 8), hex8(offset)) << shot("code");
        std::string bytes = line.substr(11, 8), text = line.substr(20, 39);
        if (offset == tick) {
            // Its size said: only the memory operand says how much is incremented.
            EXPECT_EQ(bytes, "FF0520+ ") << line;
            EXPECT_EQ(text.substr(0, 27), "inc dword ptr [0x002FF020] ") << line;
            offset += 6;
        } else if (offset == tick + 6) {
            EXPECT_EQ(bytes.substr(0, 3), "C3 ") << line;
            EXPECT_EQ(text.substr(0, 4), "ret ") << line;
            offset += 1;
        } else if (offset < idle + 64) {
            EXPECT_EQ(bytes.substr(0, 3), "90 ") << line;
            EXPECT_EQ(text.substr(0, 4), "nop ") << line;
            offset += 1;
        } else if (offset == idle + 64) {
            EXPECT_EQ(bytes, "E8B4FF+ ") << line;
            EXPECT_EQ(text.substr(0, 16), "call 0x" + hex8(tick) + " ") << line;
            offset += 5;
        } else {
            ASSERT_EQ(offset, idle + 69) << shot("code");
            EXPECT_EQ(bytes.substr(0, 5), "EBB9 ") << line;
            EXPECT_EQ(text.substr(0, 15), "jmp 0x" + hex8(idle) + " ") << line;
            break;
        }
    }
}

// `disasm` on a live PC: tick's two instructions through the code selector, the call to it at
// its linear address (the flat segment: the same bytes), each whole; memory past what the
// guest maps cannot be read.
TEST_P(LivePc, DisasmPrintsTheGuestsInstructionsWhole) {
    uint32_t idle = idleAddress(), tick = idle - 7;
    auto r = run("disasm 8:" + hex8(tick) + " 2\ndisasm " + hex8(idle + 64) + " 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "ADDRESS       LINEAR   BYTES        INSTRUCTION\n"
              "0008:" +
                  hex8(tick) + " " + hex8(tick) +
                  " FF0520F02F00 inc dword ptr [0x002FF020]\n"
                  "0008:" +
                  hex8(tick + 6) + " " + hex8(tick + 6) +
                  " C3           ret\n"
                  "ADDRESS  BYTES      INSTRUCTION\n" +
                  hex8(idle + 64) + " E8B4FFFFFF call 0x" + hex8(tick) + "\n");
    auto unmapped = run("disasm 8:F0000000\n");
    EXPECT_EQ(unmapped.status, 5);
    EXPECT_NE(unmapped.err.find(":1: disasm: nothing at 8:F0000000 (F0000000) can be read"),
              std::string::npos)
        << unmapped.err;
}

// A breakpoint in the idle loop, set three ways: the guest stops there with EP_BKPT, the
// plug-in gets the stop, the bytes there are what they were, and after zqhost is gone the stub
// holds no breakpoint of its (it refuses to take back one it does not hold).
struct BreakWay {
    const char* name;
    const char* script;  // %s: the address SEL:OFF
    bool option;         // --break %s
};

const BreakWay kBreakWays[] = {
    {"Script", "break %s\n", false},
    {"Option", "", true},
    {"Key", "key F2\ntype \"%s\"\nkey Enter\n", false},
};

TEST_P(LivePc, ABreakpointStopsTheGuestThereWithEpBkptAndIsGoneAfterDetach) {
    uint32_t at = idleAddress() + 20;
    for (const BreakWay& way : kBreakWays) {
        SCOPED_TRACE(way.name);
        checkBreakpoint(way, at);
    }
}

void LivePc::checkBreakpoint(const BreakWay& way, uint32_t at) {
    std::string address = "8:" + hex8(at);
    char set[128];
    std::snprintf(set, sizeof set, way.script, address.c_str());
    std::string script = std::string("dump ") + hex8(at) + " 8\n" + set +
                         "continue\nsnapshot hit\ndump " + hex8(at) + " 8\n";
    std::vector<std::string> extra;
    if (way.option) extra = {"--break", address};
    auto r = run(script, "", extra);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reg("hit", "EIP"), at) << shot("hit");
    EXPECT_NE(row("hit", 23).find("Stopped: EP_BKPT"), std::string::npos) << shot("hit");
    EXPECT_NE(row("hit", 24).find("Stopped at breakpoint #1 x " + hex8(at)), std::string::npos)
        << shot("hit");
    EXPECT_NE(row("hit", 17).find("#1 x " + hex8(at)), std::string::npos) << shot("hit");
    EXPECT_NE(log().find("Mode: EP_BKPT"), std::string::npos) << log();
    // The two dumps: one before the breakpoint, one at it.
    size_t first = r.out.find(hex8(at) + " "), second = r.out.find(hex8(at) + " ", first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(first, 60), r.out.substr(second, 60));
    EXPECT_EQ(r.out.substr(first + 9, 24), "90 90 90 90 90 90 90 90 ") << r.out;

    // A second client: the stub answers `z` for a breakpoint it holds with OK, for none with
    // an error; zqhost's is gone.
    zqhost::GdbClient gdb = zqhost::GdbClient::connect(pc->address(), std::chrono::seconds(5));
    std::string point = "1," + hexLower(at) + ",1";
    EXPECT_NE(gdb.request("z" + point), "OK");
    ASSERT_EQ(gdb.request("Z" + point), "OK");
    EXPECT_EQ(gdb.request("z" + point), "OK");
    gdb.request("D");
}

// Run-to stops at its address, step-over at the instruction after the call (tick ran: the
// count went up), and a write watchpoint just after the instruction that wrote (tick's inc).
TEST_P(LivePc, RunToStepOverAndAWriteWatchpointStopWhereTheyShould) {
    uint32_t idle = idleAddress(), tick = idle - 7, call = idle + 64;
    std::string script = "run-to 8:" + hex8(idle + 10) + "\nsnapshot to\nrun-to 8:" + hex8(call) +
                         "\ndump 2FF020 4\nstep-over\nsnapshot over\ndump 2FF020 4\n" +
                         "watch write 2FF020 4\ncontinue\nsnapshot watched\n";
    auto r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reg("to", "EIP"), idle + 10) << shot("to");
    EXPECT_NE(row("to", 23).find("Stopped: EP_BKPT"), std::string::npos) << shot("to");
    EXPECT_NE(row("to", 24).find("run-to x " + hex8(idle + 10)), std::string::npos) << shot("to");
    // The one-shot breakpoints are not listed once the guest has stopped.
    EXPECT_NE(row("to", 16).find("none"), std::string::npos) << shot("to");
    EXPECT_EQ(reg("over", "EIP"), call + 5) << shot("over");
    EXPECT_NE(row("over", 24).find("step-over x " + hex8(call + 5)), std::string::npos)
        << shot("over");
    size_t first = r.out.find("002FF020 "), second = r.out.find("002FF020 ", first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    auto count = [&](size_t at) {
        std::string b = r.out.substr(at + 9, 12);
        return std::stoul(b.substr(9, 2) + b.substr(6, 2) + b.substr(3, 2) + b.substr(0, 2),
                          nullptr, 16);
    };
    EXPECT_EQ(count(second), count(first) + 1) << r.out;
    // The instruction after tick's `inc dword [ticks]`: its `ret`.
    EXPECT_EQ(reg("watched", "EIP"), tick + 6) << shot("watched");
    EXPECT_NE(row("watched", 23).find("Stopped: EP_BKPT"), std::string::npos) << shot("watched");
    EXPECT_NE(row("watched", 24).find("Watchpoint #1 w 002FF020+4 hit at 002FF020"),
              std::string::npos)
        << shot("watched");
}

// On a live PC the key bar offers F2, F4 and F6, and the dialog and what it answers fit the
// line below the status line: a text longer than the line shows its end, a message that
// quotes it is shortened visibly, never cut at the screen's edge.
TEST_P(LivePc, TheKeyBarOffersTheLiveKeysAndTheDialogFitsItsLine) {
    const std::string typed = "abcdefghij_abcdefghij_abcdefghij_abcdefghij_abcdefghij_abcdefghij";
    const std::string kept = typed.substr(0, 60);  // what the dialog takes
    auto r = run("snapshot start\nkey F2\ntype \"" + typed +
                 "\"\nsnapshot typed\nkey Enter\nsnapshot refused\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(row("start", 25).rfind(" F2 Break F4 Run-to F6 Over F8 Step F9 Run F10 Quit", 0), 0u)
        << shot("start");
    std::string line = row("typed", 24);
    EXPECT_EQ(line.rfind(" Breakpoint (", 0), 0u) << shot("typed");
    ASSERT_EQ(line.size(), 80u) << shot("typed");
    EXPECT_NE(line.find("): ..."), std::string::npos) << shot("typed");
    EXPECT_EQ(line.substr(58), kept.substr(kept.size() - 20) + "_ ") << shot("typed");
    // Whatever the message says, it ends inside the line or says where it was shortened.
    std::string refused = row("refused", 24);
    ASSERT_EQ(refused.size(), 80u) << shot("refused");
    EXPECT_NE(refused.find("abcdefghij"), std::string::npos) << shot("refused");
    EXPECT_TRUE(refused.substr(78) == "  " || refused.find("...") != std::string::npos)
        << shot("refused");
    EXPECT_EQ(refused[79], ' ') << shot("refused");
}

// QEMU serves one gdb client: while another holds the stub, zqhost's first packet is never
// acknowledged, and the error says what is most likely and what to do. A --break that does
// not evaluate ends the start, too.
TEST_P(LivePc, ABusyStubAndABadBreakAddressAreSaidAtTheStart) {
    {
        zqhost::GdbClient gdb = zqhost::GdbClient::connect(pc->address(), std::chrono::seconds(5));
        ASSERT_FALSE(gdb.request("?", true).empty());
        auto r = run("print regs\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("did not acknowledge"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("another debugger is most likely attached"), std::string::npos)
            << r.err;
        gdb.request("D");
    }
    auto r = run("print regs\n", "", {"--break", "8:no_such_symbol"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--break 8:no_such_symbol: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("REGISTER"), std::string::npos) << r.out;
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
    std::atomic<bool> finished{false}, killerDone{false};
    std::thread killer([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!finished && !std::filesystem::exists(dir.file("shots/ready.attr")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pc->kill();
        int fd = ::open(fifo.c_str(), O_RDONLY | (finished ? O_NONBLOCK : 0));
        // A slow reader on purpose: zqhost has written the snapshot and gone on, perhaps to its
        // end, before the text is read, as happens on a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
            opened.append(buf, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
        killerDone = true;
    });
    auto r =
        run("key Ctrl-Enter Ctrl-S\ntype \"F\"\nkey Enter\nsnapshot ready\nsnapshot open\n"
            "key Enter\nsnapshot dump\nkey Esc Esc\nsnapshot after\nkey F8\nsnapshot step\n");
    finished = true;
    // If zqhost never came to the pipe, the killer waits in open() for a writer: one comes and
    // goes at once, so that the killer reads the end of the file. Never held while the killer
    // reads, which would then wait for more from it for ever.
    while (!killerDone) {
        int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (unblock >= 0) ::close(unblock);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    killer.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(opened.find("000F:[00800000](00003FFF)<F3>"), std::string::npos) << opened;
    // The dump finds nothing to read; the debugger's screen says why.
    EXPECT_EQ(shot("dump").find("REMAPPED"), std::string::npos) << shot("dump");
    EXPECT_NE(row("after", 24).find("gdb stub: the gdb stub closed the connection"),
              std::string::npos)
        << shot("after");
    EXPECT_NE(row("step", 24).find("not connected"), std::string::npos) << shot("step");
    EXPECT_NE(row("step", 24).find("the gdb stub closed the connection"), std::string::npos)
        << shot("step");
}

INSTANTIATE_TEST_SUITE_P(Builds, LivePc, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

using zqtest::ScriptedStub;

std::optional<std::string> healthyAnswerFor(const std::string& p) {
    return ScriptedStub::healthy(p);
}

class LiveStub : public zqtest::SnapshotScenario {
  protected:
    void SetUp() override { std::filesystem::create_directories(dir.file("shots")); }
    zqtest::ProcessResult run(const ScriptedStub& stub, const std::string& script,
                              const std::vector<std::string>& more = {}) {
        std::string path = dir.write("s.zq", script);
        std::vector<std::string> args{ZQ_HOST_BINARY, "--build",      std::to_string(GetParam()),
                                      "--gdb",        stub.address(), "--script",
                                      path,           "--snapshots",  dir.file("shots")};
        args.insert(args.end(), more.begin(), more.end());
        return zqtest::runProcess(args,
                                  {{"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
    }
};

// A stub that answers `?` with bytes for the terminal: zqhost's one line shows them escaped.
TEST_P(LiveStub, BytesOfABadAnswerReachStandardErrorEscapedOnOneLine) {
    ScriptedStub stub([](const std::string& p) -> std::optional<std::string> {
        if (p == "?")
            return zqhost::GdbClient::frame("\x1b]0;owned\a\x1b[2J\r\nok" + std::string(60, 'z'));
        return ScriptedStub::healthy(p);
    });
    auto r = run(stub, "");
    EXPECT_EQ(r.status, 2);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    std::string line = r.err.substr(0, r.err.size() - 1);
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << ": " << line;
    EXPECT_NE(line.find("to \"?\": \\x1B]0;owned\\x07\\x1B[2J\\x0D\\x0Aokzzz"), std::string::npos)
        << line;
    EXPECT_EQ(line.substr(line.size() - 3), "...") << line;  // cut short
}

// The stub goes away while the debugger reads the code bytes after a step: the screen keeps
// saying why, then and at every later F8.
TEST_P(LiveStub, AStubLostAfterAStepIsShownWithItsCause) {
    std::atomic<bool> stepped{false};
    ScriptedStub stub([&](const std::string& p) -> std::optional<std::string> {
        if (p == "s") stepped = true;
        unsigned addr = 0;
        if (stepped && std::sscanf(p.c_str(), "m%x,", &addr) == 1 && addr >= 0x100000)
            return std::nullopt;
        return ScriptedStub::healthy(p);
    });
    auto r = run(stub, "snapshot before\nkey F8\nsnapshot after\nkey F8\nsnapshot again\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The guest's code was read at the first stop: the pane decodes its nops.
    EXPECT_NE(row("before", 3).find("90       nop"), std::string::npos) << shot("before");
    EXPECT_NE(row("after", 23).find("Stopped: EP_TRACE"), std::string::npos) << shot("after");
    EXPECT_NE(row("after", 24).find("gdb stub: the gdb stub closed the connection"),
              std::string::npos)
        << shot("after");
    EXPECT_NE(row("again", 24).find("not connected (the gdb stub closed the connection)"),
              std::string::npos)
        << shot("again");
}

// The packet log of a session, from the connection to the detach, and of one that a stub's
// bad answer ends: every packet, the stub's bytes escaped, and the error last.
TEST_P(LiveStub, TheGdbLogHoldsEveryPacketAndTheErrorThatEndedTheSession) {
    ScriptedStub healthy(healthyAnswerFor);
    auto r = run(healthy, "print regs\n", {"--gdb-log", dir.file("good.log")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log = zqtest::readFile(dir.file("good.log"));
    for (const std::string& expected : std::vector<std::string>{
             "    connected to " + healthy.address() + "\n", " -> $qSupported:xmlRegisters=i386#",
             " <- +\n", " <- $PacketSize=1000#", " -> $qRcmd,696e666f20726567697374657273#",
             " <- $O" + zqhost::GdbClient::toHex(ScriptedStub::registers()) + "#", " -> $D#44\n"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << " in\n" << log;
    // The detach's answer, acknowledged, is the last of it.
    size_t detach = log.rfind(" -> $D#44\n");
    ASSERT_NE(detach, std::string::npos) << log;
    EXPECT_NE(log.find(" <- $OK#9a\n", detach), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 6), " -> +\n") << log;

    ScriptedStub bad([](const std::string& p) -> std::optional<std::string> {
        if (p == "?") return zqhost::GdbClient::frame("\x1b]0;owned\a\x1b[2J\r\nok");
        return ScriptedStub::healthy(p);
    });
    r = run(bad, "", {"--gdb-log", dir.file("bad.log")});
    EXPECT_EQ(r.status, 2);
    log = zqtest::readFile(dir.file("bad.log"));
    for (char ch : log) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << int(ch);
    EXPECT_NE(log.find(" <- $\\x1B]0;owned\\x07\\x1B[2J\\x0D\\x0Aok#"), std::string::npos) << log;
}

// A guest whose LDT is short (limit 2F, six entries): print ldt, before the Selector Window
// opens and after it closes, lists the rows the window shows over the guest's entries and the
// debugger's own at the top, and marks as its own the ones the screen lists.
TEST_P(LiveStub, PrintLdtOfAShortTableIsTheWindowsRowsAndMarksTheDebuggers) {
    std::string registers = ScriptedStub::registers();
    registers.replace(registers.find("0000000f 00008200"), 8, "0000002f");
    ScriptedStub stub([registers](const std::string& p) -> std::optional<std::string> {
        using zqhost::GdbClient;
        if (p.rfind("qRcmd,", 0) == 0)
            return GdbClient::frame("O" + GdbClient::toHex(registers)) + GdbClient::frame("OK");
        return ScriptedStub::healthy(p);
    });
    auto r = run(stub,
                 "snapshot screen\nprint ldt\nprint gdt\nkey Ctrl-Enter F5\nsnapshot low\n"
                 "key Ctrl-S\ntype \"FF57\"\nkey Enter\nsnapshot high\nkey Esc\nprint ldt\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> tables = zqtest::printedTables(r.out);
    ASSERT_EQ(tables.size(), 3u) << r.out;
    EXPECT_EQ(tables[2], tables[0]) << "the window changed the table";
    auto printed = zqtest::windowRowsOf(tables[0], GetParam() == 32);
    std::map<std::string, std::string> shown;
    for (const char* name : {"low", "high"})
        for (int y = 2; y <= 23; ++y) {
            std::string text = inside(name, y);
            text = text.substr(0, text.rfind("\u2551"));
            while (!text.empty() && text.back() == ' ') text.pop_back();
            ASSERT_GE(text.size(), 5u) << shot(name);
            shown[text.substr(0, 4)] = text;
        }
    zqtest::expectSameRows(shown, printed);
    // The guest's six entries, and the debugger's own: the screen's.
    for (const char* guest : {"0007", "000F", "0017", "001F", "0027", "002F"})
        EXPECT_TRUE(printed.count(guest)) << guest << "\n" << r.out;
    std::set<std::string> own = zqtest::ownOf(tables[0]);
    for (const auto& o : zqtest::ownOf(tables[1])) own.insert(o);
    EXPECT_TRUE(own.count("FFFF")) << r.out;
    EXPECT_FALSE(own.count("002F")) << r.out;
    EXPECT_EQ(own, zqtest::ownOnScreen(shot("screen"))) << r.out << shot("screen");
}

// A guest whose LDT limit is absurd (QEMU shows what the descriptor says): the table is read
// up to 64 KiB, the largest the processor indexes, in either build, and the screen says so.
TEST_P(LiveStub, AnLdtLimitPast64KiBIsClampedAndSaid) {
    std::string registers = ScriptedStub::registers();
    registers.replace(registers.find("0000000f 00008200"), 8, "7fffffff");
    registers += "CR0=80000011 CR2=00000000 CR3=00200000 CR4=00000000\n";
    ScriptedStub stub([registers](const std::string& p) -> std::optional<std::string> {
        using zqhost::GdbClient;
        if (p.rfind("qRcmd,", 0) == 0)
            return GdbClient::frame("O" + GdbClient::toHex(registers)) + GdbClient::frame("OK");
        return ScriptedStub::healthy(p);
    });
    auto r = run(stub, "snapshot attach\nprint ldt\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row("attach", 20).find("LDTR 0018 00002000 0000FFFF  TR 0020"), std::string::npos)
        << shot("attach");
    EXPECT_NE(row("attach", 22).find("table limit past 64 KiB (LDT 7FFFFFFF): taken as FFFF"),
              std::string::npos)
        << shot("attach");
    // Every entry of the guest's (its memory is all 90h), 0 included, up to the
    // table's 8192nd, local selector FFFF, and no further.
    size_t last = r.out.rfind('\n', r.out.size() - 2);
    ASSERT_NE(last, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(last + 1, 5), "FFFF ") << r.out.substr(last);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 8192) << r.out.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(Builds, LiveStub, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

// A stub that misbehaves at the start without end, or with a packet past the cap: zqhost ends
// with its one line in about the time-out, never held.
struct StubFault {
    const char* name;
    ScriptedStub::Answer answer;
    ScriptedStub::Answer flood;
    const char* message;
};

std::optional<std::string> healthyAnswer(const std::string& p) {
    return ScriptedStub::healthy(p);
}

ScriptedStub::Answer floodOn(std::string prefix, std::string bytes) {
    return [prefix, bytes](const std::string& p) -> std::optional<std::string> {
        if (p.rfind(prefix, 0) == 0) return bytes;
        return std::nullopt;
    };
}

const StubFault kStubFaults[] = {
    {"EndlessAcknowledgements", healthyAnswer, floodOn("qSupported", "+"),
     "zqhost: the gdb stub did not answer in time\n"},
    {"EndlessJunk", healthyAnswer, floodOn("qSupported", "x\x1b[2J"),
     "zqhost: the gdb stub did not answer in time\n"},
    {"PacketsBegunAgainAndAgain", healthyAnswer, floodOn("?", "$T05th"),
     "zqhost: the gdb stub did not answer in time\n"},
    {"UnaskedStopReplies", healthyAnswer,
     floodOn("qRcmd", zqhost::GdbClient::frame("T05thread:01;")),
     "zqhost: the gdb stub did not answer in time\n"},
    {"ConsoleOutputWithoutEnd", healthyAnswer, floodOn("qRcmd", zqhost::GdbClient::frame("O20")),
     "zqhost: the gdb stub did not answer in time\n"},
    {"PacketExpandingPastTheCap",
     [](const std::string& p) -> std::optional<std::string> {
         if (p[0] != 'm') return ScriptedStub::healthy(p);
         std::string runs;
         for (size_t i = 0; i * 98 <= zqhost::kMaxPacketBytes; ++i) runs += "\x90*~";
         return zqhost::GdbClient::frame(runs);
     },
     nullptr, "zqhost: the gdb stub sent a packet longer than 1048576 bytes\n"},
};

class LiveStubFaults : public ::testing::TestWithParam<std::tuple<int, StubFault>> {};

TEST_P(LiveStubFaults, EndZqhostWithOneLineInTime) {
    const auto& [build, fault] = GetParam();
    ScriptedStub stub(fault.answer, fault.flood);
    zqtest::TempDir dir;
    auto started = std::chrono::steady_clock::now();
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(build), "--gdb",
                                 stub.address(), "--script", dir.write("s.zq", "")},
                                {{"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, fault.message);
    // The time-out is 5 s; traffic that renewed it would hold zqhost until the stub gave up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(Builds, LiveStubFaults,
                         ::testing::Combine(::testing::Values(32, 16),
                                            ::testing::ValuesIn(kStubFaults)),
                         [](const auto& test) {
                             return std::string(std::get<1>(test.param).name) + "_build" +
                                    std::to_string(std::get<0>(test.param));
                         });

TEST(LivePcStart, ErrorsAtStartAreOneLineWithStatus2) {
    zqtest::TempDir dir;
    const std::string empty = dir.write("empty.zq", "");
    int port = zqtest::freePort();
    auto r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--gdb", "127.0.0.1:" + std::to_string(port), "--script", empty});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zqhost: cannot connect to the gdb stub at 127.0.0.1:" + std::to_string(port) +
                         ": Connection refused\n");
    // The packet log is of a live PC's stub only, and a file it can write.
    r = zqtest::runProcess({ZQ_HOST_BINARY, "--gdb-log", dir.file("g.log"), "--script", empty});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--gdb-log requires --gdb"), std::string::npos) << r.err;
    r = zqtest::runProcess({ZQ_HOST_BINARY, "--gdb", "127.0.0.1:" + std::to_string(port),
                            "--gdb-log", dir.file("no/folder/g.log"), "--script", empty});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("zqhost: cannot write the gdb log " + dir.file("no/folder/g.log"), 0), 0u)
        << r.err;
    // A stub that cannot be reached: the log says so too.
    r = zqtest::runProcess({ZQ_HOST_BINARY, "--gdb", "127.0.0.1:" + std::to_string(port),
                            "--gdb-log", dir.file("g.log"), "--script", empty});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(zqtest::readFile(dir.file("g.log"))
                  .find("    cannot connect to the gdb stub at 127.0.0.1:" + std::to_string(port)),
              std::string::npos);
    r = zqtest::runProcess({ZQ_HOST_BINARY, "--gdb", "nowhere", "--script", empty});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("HOST:PORT"), std::string::npos) << r.err;
    r = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--gdb", "127.0.0.1:1", "--target", "x.toml", "--script", empty});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("excludes"), std::string::npos) << r.err;
}

}  // namespace
