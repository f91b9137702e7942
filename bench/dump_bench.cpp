// A held key repaints the dump once per step, and every shown byte is tested and read twice
// per paint: the cost of one repaint of the zoomed dump (22 lines of 16 bytes) is what a user
// feels, through the alias and, in the 32-bit build, through the debuggee's flat memory.
#include <benchmark/benchmark.h>

#include "bench/bench_world.h"
#include "dump/uidmp.h"
#include "machine/machine.h"
#include "target/descriptor.h"
#include "ui/console.h"
#include "ui/uiwin.h"

namespace {

constexpr uint16_t kData = 0x008F;
constexpr uint16_t kOwnData = 0x0027;

// The benchmarks' world and a 64 KB data segment of the debuggee.
void setUpMachine() {
    zqbench::setUpWorld(kOwnData);
    auto& m = zqm::machine();
    m.ldt().set(zqm::selectorIndex(kData), zqm::Descriptor::make(0x00120000, 0xFFFF, 0xF3));
    m.memory().commit(0x00120000, 0x10000);
}

class Parent : public zquser::UiWindow {
  public:
    Parent() : UiWindow({1, 1, 80, 20}, " Parent ") {}
};

void repaintZoomed(benchmark::State& state, uint16_t selector, uint32_t offset) {
    setUpMachine();
    Parent parent;
    zquser::UiDumpWindow window(&parent, selector, offset);
    window.setFrameStyle(1);
    window.draw(window.flags, 0x1E, 0x1F);
    window.setZoomed(true);
    for (auto _ : state) window.refresh(0);
    state.SetBytesProcessed(state.iterations() * window.client.height() * window.bytesPerLine);
}

void BM_RepaintZoomedDump(benchmark::State& state) {
    repaintZoomed(state, kData, 0);
}
BENCHMARK(BM_RepaintZoomedDump);

// The plug-in's own data selector is not aliased: each byte is a process-memory read.
void BM_RepaintZoomedFlatDump(benchmark::State& state) {
    // The same memory, at its address in the debuggee.
    repaintZoomed(state, kOwnData, 0x00120000);
}
BENCHMARK(BM_RepaintZoomedFlatDump);

}  // namespace

BENCHMARK_MAIN();
