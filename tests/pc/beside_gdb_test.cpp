// zqhost beside gdb: the test guest in QEMU with both -gdb and -qmp; Debian's gdb (`gdb -batch`
// with a command script) on the stub sets breakpoints in the guest's `tick` and idle loop,
// continues and steps; zqhost on QMP and the RAM file follows it (a script of wait-stop and
// wait-run) and shows each stop, EIP, the code pane and the LDT, and Running between. gdb's
// own run is what it is without zqhost: the same stops in the same order, the same step, the
// same count of the guest's turns. What zqhost sends QMP is held to its reads and the two
// run commands it may send, and it sends neither here.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGdb = "/usr/bin/gdb";

bool gdbInstalled() {
    return ::access(kGdb, X_OK) == 0;
}

// gdb's script: each stop printed, then a wait for zqhost's snapshot of it in `sync` (a
// folder where the snapshots appear; for the run without zqhost they are there already).
std::string gdbScript(const std::string& address, const std::string& sync) {
    auto wait = [&](const std::string& name) {
        return "shell for i in $(seq 1500); do [ -e " + sync + "/" + name +
               ".txt ] && break; sleep 0.02; done\n";
    };
    std::string s = "set pagination off\nset confirm off\ntarget remote " + address + "\n";
    s += wait("attach");
    s += "set $tick = *(unsigned*)0x2FF01C\nset $idle = *(unsigned*)0x2FF010\n";
    s += "break *$tick\ncontinue\nset $t0 = *(int*)0x2FF020\n";
    s += "printf \"stop %x %d\\n\", $eip, *(int*)0x2FF020 - $t0\n" + wait("stop1");
    // The breakpoint moved before each continue: no step off a breakpoint, one stop each.
    s += "delete\nbreak *$idle\ncontinue\n";
    s += "printf \"stop %x %d\\n\", $eip, *(int*)0x2FF020 - $t0\n" + wait("stop2");
    s += "stepi\nprintf \"step %x\\n\", $eip\n" + wait("stop3");
    s += "delete\nbreak *$tick\ncontinue\n";
    s += "printf \"stop %x %d\\n\", $eip, *(int*)0x2FF020 - $t0\n" + wait("stop4");
    s += "delete\ndetach\n";
    return s;
}

// gdb's own lines of the run: what it printed at each stop.
std::vector<std::string> gdbStops(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("stop ", 0) == 0 || line.rfind("step ", 0) == 0) lines.push_back(line);
    return lines;
}

class BesideGdb : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        if (!gdbInstalled())
            GTEST_SKIP() << "gdb is not installed (tools/bootstrap.sh installs it)";
        guest = std::make_unique<zqtest::QemuGuest>(ZQ_PC_GUEST, zqtest::GuestRam::kInFile);
        ASSERT_TRUE(guest->ready());
    }
    std::unique_ptr<zqtest::QemuGuest> guest;
    zqtest::TempDir dir;
};

TEST_P(BesideGdb, ZqhostShowsEachStopAndRunningBetweenAndGdbRunsAsAlone) {
    // gdb alone: the snapshots it waits for are there already.
    fs::create_directories(dir.path() / "alone");
    for (const char* name : {"attach", "stop1", "stop2", "stop3", "stop4"})
        dir.write(std::string("alone/") + name + ".txt", "");
    std::string aloneScript =
        dir.write("alone.gdb", gdbScript(guest->address(), dir.file("alone")));
    zqtest::ProcessResult alone = zqtest::runProcess({kGdb, "-batch", "-nx", "-x", aloneScript});
    ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
    std::vector<std::string> expected = gdbStops(alone.out);
    ASSERT_EQ(expected.size(), 4u) << alone.out;

    // gdb again, with zqhost beside it on QMP.
    fs::create_directories(dir.path() / "shots");
    std::string zqScript;
    zqScript += "wait-stop 30\nsnapshot attach\n";
    for (int i = 1; i <= 4; ++i) {
        zqScript +=
            "wait-stop 30\nprint regs\ndisasm cs:eip 1\nsnapshot stop" + std::to_string(i) + "\n";
        if (i < 4) zqScript += "print ldt\nwait-run 30\nsnapshot run" + std::to_string(i) + "\n";
    }
    zqScript += "wait-run 30\n";
    std::string zqLog = dir.file("qmp.log");
    zqtest::RunningProcess zqhost(
        {ZQ_HOST_BINARY, "--build", std::to_string(GetParam()), "--qmp", guest->qmpPath(), "--ram",
         guest->ramFile(), "--symbols", ZQ_PC_GUEST_SYMBOLS, "--qmp-log", zqLog, "--snapshots",
         dir.file("shots"), "--script", dir.write("follow.zq", zqScript)},
        {{"ZQUSERLOG", dir.file("trace.log")}});
    // zqhost attached (its log says so) before gdb comes, so that it sees gdb's first stop.
    for (int i = 0; i < 250 && zqtest::readFile(zqLog).find("query-status") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string script = dir.write("beside.gdb", gdbScript(guest->address(), dir.file("shots")));
    zqtest::ProcessResult beside = zqtest::runProcess({kGdb, "-batch", "-nx", "-x", script});
    auto zq = zqhost.wait(std::chrono::seconds(60));
    ASSERT_TRUE(zq) << "zqhost did not end";
    EXPECT_EQ(zq->status, 0) << zq->err;
    ASSERT_EQ(beside.status, 0) << beside.out << beside.err;
    // gdb's run undisturbed: the same stops, step and turns of the guest's loop.
    EXPECT_EQ(gdbStops(beside.out), expected) << beside.out;

    // zqhost's stops, in gdb's order: EIP, and the code pane at it.
    std::vector<std::string> eips;
    std::smatch m;
    std::string out = zq->out;
    for (auto it = out.cbegin();
         std::regex_search(it, out.cend(), m, std::regex("\nEIP ([0-9A-F]{8})\n"));
         it = m[0].second)
        eips.push_back(m[1]);
    ASSERT_EQ(eips.size(), 4u) << out;
    for (size_t i = 0; i < 4; ++i) {
        std::string gdbEip = expected[i].substr(5, expected[i].find(' ', 5) - 5);
        EXPECT_EQ(std::stoul(eips[i], nullptr, 16), std::stoul(gdbEip, nullptr, 16)) << i;
        std::string shot =
            zqtest::readFile(dir.file("shots/stop" + std::to_string(i + 1) + ".txt"));
        EXPECT_NE(shot.find("  " + eips[i] + " "), std::string::npos) << shot;  // the code pane
        // The routine's name from the guest's own symbols: tick, the idle loop, one on.
        const char* name = i == 0 || i == 3 ? "tick" : i == 1 ? "idle" : "idle+0x1";
        EXPECT_NE(shot.find(std::string("Stopped: EP_BKPT at ") + name + " (QEMU: debug)"),
                  std::string::npos)
            << shot;
        EXPECT_NE(shot.find("  " + eips[i] + " " + name + " "), std::string::npos) << shot;
    }
    EXPECT_NE(zqtest::readFile(dir.file("shots/stop1.txt"))
                  .find(" tick              inc dword ptr [0x002FF020]"),
              std::string::npos);
    // The LDT at the stops: the guest's first entry, a data segment at 8 MiB.
    EXPECT_NE(out.find("000F 00800000 00003FFF F3  40"), std::string::npos) << out;
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(zqtest::readFile(dir.file("shots/run" + std::to_string(i) + ".txt"))
                      .find("Running (gdb runs the guest): shown is the last stop's"),
                  std::string::npos)
            << i;

    // The plug-in's events: a start before each stop, gdb's attach (QEMU: paused) and then
    // its four stops, and the run after the detach.
    std::istringstream trace(zqtest::readFile(dir.file("trace.log")));
    std::string events;
    for (std::string line; std::getline(trace, line);) {
        if (line.rfind("UserAPIChildStart:", 0) == 0) events += "start ";
        if (line.rfind("UserAPIChildStop:", 0) == 0)
            events += line.find("EP_BKPT") != std::string::npos      ? "bkpt "
                      : line.find("EP_KEYINTR") != std::string::npos ? "keyintr "
                                                                     : "other ";
    }
    EXPECT_EQ(events, "start keyintr start bkpt start bkpt start bkpt start bkpt start ");

    // What went to QMP: reads, and no run command (the guest never stood by zqhost's stop).
    std::istringstream log(zqtest::readFile(zqLog));
    int commands = 0;
    for (std::string line; std::getline(log, line);) {
        if (!std::regex_search(line, std::regex("^ *[0-9.]+ -> "))) continue;
        ++commands;
        std::smatch c;
        ASSERT_TRUE(std::regex_search(line, c, std::regex("\"execute\":\"([a-z_-]+)\""))) << line;
        std::string command = c[1];
        EXPECT_TRUE(command == "qmp_capabilities" || command == "query-status" ||
                    command == "human-monitor-command" || command == "pmemsave")
            << line;
        if (command == "human-monitor-command") {
            EXPECT_TRUE(std::regex_search(
                line, std::regex("\"command-line\":\"(info registers|xp /[0-9]+xw 0x[0-9a-f]+)\"")))
                << line;
        }
    }
    EXPECT_GT(commands, 8);
}

// What zqhost --qmp shows, in `build`: the registers' place, the LDT and code, through the RAM
// file or without it.
zqtest::ProcessResult inspect(const zqtest::QemuGuest& guest, int build, const std::string& ram,
                              const std::string& log) {
    std::vector<std::string> argv{
        ZQ_HOST_BINARY, "--build", std::to_string(build), "--qmp", guest.qmpPath(),
        "--qmp-log",    log};
    if (!ram.empty()) argv.insert(argv.end(), {"--ram", ram});
    for (const char* c :
         {"print ldt", "print gdt", "dump 0008:00100000 600", "disasm 0008:0010019C 8"})
        argv.insert(argv.end(), {"-c", c});
    return zqtest::runProcess(argv);
}

TEST_P(BesideGdb, TheSlowWayF7ARequestToEndAndRefusals) {
    zqtest::ProcessResult viaFile = inspect(*guest, GetParam(), guest->ramFile(), dir.file("a"));
    zqtest::ProcessResult viaMonitor = inspect(*guest, GetParam(), "", dir.file("b"));
    ASSERT_EQ(viaFile.status, 0) << viaFile.err;
    ASSERT_EQ(viaMonitor.status, 0) << viaMonitor.err;
    // The guest runs meanwhile, but its tables and code stay as they are.
    EXPECT_EQ(viaMonitor.out, viaFile.out);
    EXPECT_NE(viaFile.out.find("000F 00800000 00003FFF F3"), std::string::npos) << viaFile.out;
    std::string monitorLog = zqtest::readFile(dir.file("b"));
    EXPECT_NE(monitorLog.find("\"execute\":\"pmemsave\""), std::string::npos);

    // F7 stops the guest by QMP; the end sends cont, since the guest stands by that stop.
    zqtest::ProcessResult f7 = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--build", std::to_string(GetParam()), "--qmp", guest->qmpPath(), "--ram",
         guest->ramFile(), "--qmp-log", dir.file("c"), "--snapshots", dir.file(""), "-c", "key F7",
         "-c", "wait-stop 10", "-c", "snapshot f7", "-c", "print regs"});
    ASSERT_EQ(f7.status, 0) << f7.err;
    EXPECT_NE(f7.out.find("STOP EP_KEYINTR"), std::string::npos) << f7.out;
    std::string shot = zqtest::readFile(dir.file("f7.txt"));
    EXPECT_NE(shot.find("Stopped: EP_KEYINTR (QEMU: paused, by zqhost's F7)"), std::string::npos)
        << shot;
    EXPECT_NE(shot.find("gdb was not told"), std::string::npos) << shot;
    std::string log = zqtest::readFile(dir.file("c"));
    size_t stop = log.find("\"execute\":\"stop\""), cont = log.find("\"execute\":\"cont\"");
    EXPECT_NE(stop, std::string::npos) << log;
    EXPECT_NE(cont, std::string::npos) << log;
    EXPECT_LT(stop, cont);
    std::string seen;
    EXPECT_TRUE(guest->runsFreely(seen)) << seen;

    // A wait for gdb's next stop ends at a request to end, with the signal's status.
    zqtest::RunningProcess waiting({ZQ_HOST_BINARY, "--qmp", guest->qmpPath(), "--qmp-log",
                                    dir.file("d"), "-c", "wait-stop 60"});
    for (int i = 0;
         i < 250 && zqtest::readFile(dir.file("d")).find("info registers") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(waiting.pid(), SIGTERM);
    auto ended = waiting.wait(std::chrono::seconds(5));
    ASSERT_TRUE(ended) << "zqhost went on waiting";
    EXPECT_EQ(ended->status, 143) << ended->err;

    // A RAM file that is not this guest's is refused, as against the stub; zqhost's own
    // breakpoints refuse with gdb's command for them.
    std::string zeros = dir.write("zeros.ram", std::string(1 << 20, '\0'));
    zqtest::ProcessResult wrong = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--qmp", guest->qmpPath(), "--ram", zeros, "-c", "print regs"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("the RAM file (--ram) is not this guest's RAM"), std::string::npos)
        << wrong.err;
    zqtest::ProcessResult refused = zqtest::runProcess(
        {ZQ_HOST_BINARY, "--qmp", guest->qmpPath(), "-c", "break 0008:0010019C"});
    EXPECT_EQ(refused.status, 5);
    EXPECT_NE(refused.err.find("in gdb, break *0x10019c"), std::string::npos) << refused.err;
    // The keys that would run the guest or set a point say gdb's command on the message line.
    std::vector<std::string> keys{ZQ_HOST_BINARY, "--qmp", guest->qmpPath()};
    for (const char* c :
         {"key F2", "expect \"in gdb, break *ADDRESS\"", "key F4",
          "expect \"in gdb, advance *ADDRESS\"", "key F6", "expect \"in gdb, nexti\"", "key F8",
          "expect \"in gdb, stepi\"", "key F9", "expect \"in gdb, continue\""})
        keys.insert(keys.end(), {"-c", c});
    zqtest::ProcessResult refusals = zqtest::runProcess(keys);
    EXPECT_EQ(refusals.status, 0) << refusals.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, BesideGdb, ::testing::Values(32, 16),
                         [](const auto& row) { return "build" + std::to_string(row.param); });

}  // namespace
