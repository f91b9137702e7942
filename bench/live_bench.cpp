// The live PC as the debuggee: a repaint of the zoomed dump and a search across the 16 MiB
// segment of the test guest in qemu-system-i386, its memory read through the gdb stub, against
// the same work on the same bytes held in the machine's own memory, and memmem over them.
// "Cold" runs drop the page cache first, as every stop of the guest does. The page cache keeps
// at most LivePageCache::kCapacityPages pages; the "Unbounded" runs, the anchor, keep every
// page, and "SmallCache" ones only 2 MiB, so that the 16 MiB search pushes pages out all along.
// "ThroughRamFile" runs read a second guest of the same image whose RAM is in a file QEMU shares
// (zqhost --gdb-ram); their anchor is the committed-memory run of the same search.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dump/uidmp.h"
#include "host/live/livetarget.h"
#include "host/live/pagecache.h"
#include "host/live/sharedram.h"
#include "host/world/world.h"
#include "machine/machine.h"
#include "target/descriptor.h"
#include "tests/support/qemu_guest.h"
#include "ui/console.h"
#include "ui/uiwin.h"

namespace {

constexpr uint16_t kRemapped = 0x000F;  // data at linear 0x800000, 16 KiB
constexpr uint16_t kBig = 0x003F;       // 16 MiB data at linear 0xC00000
constexpr uint32_t kBigBase = 0x00C00000, kBigSize = 0x01000000;
constexpr uint32_t kRemappedBase = 0x00800000, kRemappedSize = 0x4000;

struct Live {
    explicit Live(zqtest::GuestRam ram = zqtest::GuestRam::kPrivate) : pc(ZQ_PC_GUEST, ram) {}
    zqtest::QemuGuest pc;
    std::unique_ptr<zqhost::LiveTarget> target;
    std::vector<uint8_t> remapped, big;
};

Live* live() {
    static std::unique_ptr<Live> instance = [] {
        auto l = std::make_unique<Live>();
        if (!l->pc.ready()) return std::unique_ptr<Live>();
        l->target = zqhost::LiveTarget::attach(l->pc.address());
        l->remapped.resize(kRemappedSize);
        l->big.resize(kBigSize);
        l->target->readLinear(kRemappedBase, l->remapped.data(), kRemappedSize);
        l->target->readLinear(kBigBase, l->big.data(), kBigSize);
        return l;
    }();
    return instance.get();
}

// The guest with its RAM in a file, read through it.
Live* liveRam() {
    static std::unique_ptr<Live> instance = [] {
        auto l = std::make_unique<Live>(zqtest::GuestRam::kInFile);
        if (!l->pc.ready()) return std::unique_ptr<Live>();
        l->target = zqhost::LiveTarget::attach(l->pc.address(), zqhost::GdbClient::kDefaultTimeout,
                                               nullptr, zqhost::SharedRam::open(l->pc.ramFile()));
        return l;
    }();
    return instance.get();
}

// The debugger's world as zqhost sets it up, then the guest's: through the stub, or its bytes
// copied into committed memory; or the RAM file's guest.
void setUpMachine(bool throughStub, Live* l = live()) {
    auto& m = zqm::machine();
    m.reset();
    m.memory().setPageSource(nullptr);
    zqhost::DebuggerWorld::Plan plan;
    plan.build16 = zquser::kBuild16;
    plan.process = 0x5C;
    zqhost::DebuggerWorld world(plan);
    zquser::targetProcess = 0x5C;
    l->target->install(m);
    if (!throughStub) {
        m.memory().setPageSource(nullptr);
        m.memory().commit(kRemappedBase, kRemappedSize);
        m.memory().write(kRemappedBase, l->remapped.data(), kRemappedSize);
        m.memory().commit(kBigBase, kBigSize);
        m.memory().write(kBigBase, l->big.data(), kBigSize);
    }
}

class Parent : public zquser::UiWindow {
  public:
    Parent() : UiWindow({1, 1, 80, 20}, " Parent ") {}
};

constexpr size_t kBounded = zqhost::LivePageCache::kCapacityPages;
constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();
constexpr size_t kSmallCache = 512;  // 2 MiB, the least the cache takes

void repaint(benchmark::State& state, bool throughStub, bool cold, size_t pages = kBounded,
             Live* l = live()) {
    if (!l) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(throughStub, l);
    l->target->setPageCapacity(pages);
    Parent parent;
    zquser::UiDumpWindow window(&parent, kRemapped, 0);
    window.setFrameStyle(1);
    window.draw(window.flags, 0x1E, 0x1F);
    window.setZoomed(true);
    for (auto _ : state) {
        if (cold) l->target->dropPages();
        window.refresh(0);
    }
    state.SetBytesProcessed(state.iterations() * window.client.height() * window.bytesPerLine);
    l->target->setPageCapacity(kBounded);
}

void BM_DumpRepaintThroughStubCold(benchmark::State& state) {
    repaint(state, true, true);
}
void BM_DumpRepaintThroughStubCached(benchmark::State& state) {
    repaint(state, true, false);
}
void BM_DumpRepaintThroughStubCachedUnbounded(benchmark::State& state) {
    repaint(state, true, false, kUnbounded);
}
void BM_DumpRepaintThroughStubCachedSmallCache(benchmark::State& state) {
    repaint(state, true, false, kSmallCache);
}
void BM_DumpRepaintCommittedMemory(benchmark::State& state) {
    repaint(state, false, false);
}
// Through the guest's RAM file, cold as after a stop.
void BM_DumpRepaintThroughRamFileCold(benchmark::State& state) {
    repaint(state, true, true, kBounded, liveRam());
}
BENCHMARK(BM_DumpRepaintThroughStubCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintThroughStubCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintThroughStubCachedUnbounded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintThroughStubCachedSmallCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintCommittedMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintThroughRamFileCold)->Unit(benchmark::kMicrosecond);

void search(benchmark::State& state, bool throughStub, size_t pages = kBounded) {
    if (!live()) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(throughStub);
    live()->target->setPageCapacity(pages);
    Parent parent;
    zquser::UiDumpWindow window(&parent, kBig, 0);
    for (auto _ : state) {
        live()->target->dropPages();
        auto found = window.search("'ZQMARKER'", 0);
        if (!found || *found != 0xFFF000) state.SkipWithError("the marker was not found");
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBigSize});
    live()->target->setPageCapacity(kBounded);
}

void BM_Search16MiBThroughStubCold(benchmark::State& state) {
    search(state, true);
}
void BM_Search16MiBThroughStubColdUnbounded(benchmark::State& state) {
    search(state, true, kUnbounded);
}
void BM_Search16MiBThroughStubColdSmallCache(benchmark::State& state) {
    search(state, true, kSmallCache);
}
void BM_Search16MiBCommittedMemory(benchmark::State& state) {
    search(state, false);
}
BENCHMARK(BM_Search16MiBThroughStubCold)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Search16MiBThroughStubColdUnbounded)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Search16MiBThroughStubColdSmallCache)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Search16MiBCommittedMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same search with the guest's RAM read from the file QEMU shares, cold as after a stop:
// the page tables walked again. Beside it, in the same run, BM_Search16MiBCommittedMemory.
void BM_Search16MiBThroughRamFileCold(benchmark::State& state) {
    Live* l = liveRam();
    if (!l) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(true, l);
    Parent parent;
    zquser::UiDumpWindow window(&parent, kBig, 0);
    for (auto _ : state) {
        l->target->dropPages();
        auto found = window.search("'ZQMARKER'", 0);
        if (!found || *found != 0xFFF000) state.SkipWithError("the marker was not found");
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBigSize});
}
BENCHMARK(BM_Search16MiBThroughRamFileCold)->Unit(benchmark::kMillisecond);

// Reading the whole segment in 64 KiB blocks, as a block-reading search will.
void BM_Read16MiBInBlocksThroughStubCold(benchmark::State& state) {
    if (!live()) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(true);
    std::vector<uint8_t> block(0x10000);
    for (auto _ : state) {
        live()->target->dropPages();
        for (uint32_t at = 0; at < kBigSize; at += 0x10000)
            benchmark::DoNotOptimize(
                zqm::machine().memory().read(kBigBase + at, block.data(), 0x10000));
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBigSize});
}
BENCHMARK(BM_Read16MiBInBlocksThroughStubCold)->Unit(benchmark::kMillisecond)->Iterations(2);

// The anchor: memmem over the same 16 MiB in host memory.
void BM_Memmem16MiB(benchmark::State& state) {
    if (!live()) return state.SkipWithError(zqtest::QemuGuest::why());
    const auto& big = live()->big;
    for (auto _ : state) {
        const void* hit = memmem(big.data(), big.size(), "ZQMARKER", 8);
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBigSize});
}
BENCHMARK(BM_Memmem16MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
