// Beside gdb (--qmp): from a STOP event in hand to the debugger's screen drawn again in video
// memory (query-status and `info registers` asked, the GDT, LDT and code read, the screen and
// code pane drawn, the plug-in's USERAPICHILDSTOP called), for the test guest in
// qemu-system-i386 with its RAM in a file QEMU shares, and without the file (memory through
// QMP's pmemsave). The stop is made by QMP's `stop` (as F7 does), outside the timing. Beside
// it, the anchor: the same stop's work through the gdb stub, F8 (a step, the registers and
// tables read through the stub and the RAM file, the screen drawn), on a guest of its own.
// The terminal's paint, a diff of the 80x25 cells, is not in either.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/common/keys.h"
#include "host/debuggee/targetfile.h"
#include "host/debugger/debugger.h"
#include "host/live/livetarget.h"
#include "host/live/sharedram.h"
#include "host/loader/plugin.h"
#include "tests/support/qemu_guest.h"

namespace {

using namespace std::chrono_literals;

struct Session {
    zqtest::QemuGuest pc{ZQ_PC_GUEST, zqtest::GuestRam::kInFile};
    std::unique_ptr<zqhost::Plugin> plugin;
    std::unique_ptr<zqhost::LiveTarget> target;
    std::unique_ptr<zqhost::Debugger> debugger;

    // Beside gdb on QMP (`ram`: with the RAM file), or on the stub with the RAM file.
    enum class Way { QmpRam, QmpNoRam, Stub };
    explicit Session(Way way) {
        if (!pc.ready()) return;
        std::unique_ptr<zqhost::SharedRam> ram;
        if (way != Way::QmpNoRam) ram = zqhost::SharedRam::open(pc.ramFile());
        target =
            way == Way::Stub
                ? zqhost::LiveTarget::attach(pc.address(), zqhost::GdbClient::kDefaultTimeout,
                                             nullptr, std::move(ram))
                : zqhost::LiveTarget::attachQmp(pc.qmpPath(), zqhost::QmpClient::kDefaultTimeout,
                                                nullptr, std::move(ram));
        plugin = zqhost::Plugin::open(ZQ_PLUGIN32);
        debugger = std::make_unique<zqhost::Debugger>(*plugin, zqhost::liveTargetFor("bench"));
        debugger->attachLive(target.get());
        debugger->start();
    }
    ~Session() {
        if (debugger) debugger->finish();
        debugger.reset();
        if (target) target->detach();
    }
};

Session* session(Session::Way way) {
    static std::unique_ptr<Session> instances[3];
    auto& s = instances[static_cast<int>(way)];
    if (!s) s = std::make_unique<Session>(way);
    return s->debugger ? s.get() : nullptr;
}

void followStop(benchmark::State& state, Session::Way way) {
    Session* s = session(way);
    if (!s) return state.SkipWithError(zqtest::QemuGuest::why());
    for (auto _ : state) {
        state.PauseTiming();
        s->target->continueGuest();
        if (!s->debugger->waitStop(5s, true)) state.SkipWithError("the guest did not run");
        s->target->pauseGuest();  // its STOP comes before the answer, and is kept
        state.ResumeTiming();
        if (!s->debugger->waitStop(5s)) state.SkipWithError("no stop was shown");
    }
}

void BM_QmpStopToScreenWithRamFile(benchmark::State& state) {
    followStop(state, Session::Way::QmpRam);
}
void BM_QmpStopToScreenWithoutRamFile(benchmark::State& state) {
    followStop(state, Session::Way::QmpNoRam);
}
// The anchor: the same stop's work through the gdb stub (F8: a step, then the stop read and
// shown), with the RAM file.
void BM_StubStepToScreenWithRamFile(benchmark::State& state) {
    Session* s = session(Session::Way::Stub);
    if (!s) return state.SkipWithError(zqtest::QemuGuest::why());
    for (auto _ : state) s->debugger->key(zqhost::key::F8);
}

// The two ways to read memory without the RAM file, over the same pages: `xp`'s text, and
// `pmemsave` into a file read and removed (what zqhost takes, where QEMU is on this machine).
void monitorRead(benchmark::State& state, bool save) {
    Session* s = session(Session::Way::QmpNoRam);
    if (!s) return state.SkipWithError(zqtest::QemuGuest::why());
    auto bytes = static_cast<uint32_t>(state.range(0));
    zqhost::QmpClient& monitor = *s->target->monitor();
    std::string path = std::string(ZQ_TEST_BINARY_DIR) + "/follow-bench-pmemsave";
    std::vector<char> buffer(bytes);
    for (auto _ : state) {
        if (save) {
            monitor.execute("pmemsave", {{"val", 0x100000}, {"size", bytes}, {"filename", path}});
            std::FILE* f = std::fopen(path.c_str(), "rb");
            if (!f || std::fread(buffer.data(), 1, bytes, f) != bytes) state.SkipWithError("read");
            if (f) std::fclose(f);
            std::remove(path.c_str());
        } else {
            benchmark::DoNotOptimize(
                monitor.human("xp /" + std::to_string(bytes / 4) + "xw 0x100000"));
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t{bytes});
}
void BM_MonitorReadXp(benchmark::State& state) {
    monitorRead(state, false);
}
void BM_MonitorReadPmemsave(benchmark::State& state) {
    monitorRead(state, true);
}
BENCHMARK(BM_MonitorReadXp)->Unit(benchmark::kMicrosecond)->Arg(4096)->Arg(65536);
BENCHMARK(BM_MonitorReadPmemsave)->Unit(benchmark::kMicrosecond)->Arg(4096)->Arg(65536);

BENCHMARK(BM_QmpStopToScreenWithRamFile)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_QmpStopToScreenWithoutRamFile)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_StubStepToScreenWithRamFile)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
