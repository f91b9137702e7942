// A held key repaints the Selector Window once per step, asking every row's descriptor
// afresh: the cost of one repaint of the zoomed list (22 rows) is what a user feels.
#include <benchmark/benchmark.h>

#include "bench/bench_world.h"
#include "machine/machine.h"
#include "selector/uisel.h"
#include "target/descriptor.h"
#include "ui/console.h"

namespace {

// The benchmarks' world and 24 segments of the debuggee.
void setUpMachine() {
    zqbench::setUpWorld(0x27);
    auto& m = zqm::machine();
    for (unsigned index = 16; index < 40; ++index)
        m.ldt().set(index, zqm::Descriptor::make(index * 0x10000, 0xFFFF, index % 2 ? 0xF3 : 0xFB));
}

void BM_RepaintZoomedList(benchmark::State& state) {
    setUpMachine();
    zquser::UiSelectorWindow window({1, 1, 80, 25}, " Selector Window ");
    window.topSelector = 0x0087;
    window.setFrameStyle(1);
    window.draw(window.flags, 0x30, 0x3F);
    for (auto _ : state) window.refresh(0);
    state.SetItemsProcessed(state.iterations() * window.client.height());
}
BENCHMARK(BM_RepaintZoomedList);

void BM_LineText(benchmark::State& state) {
    setUpMachine();
    zquser::UiSelectorWindow window({2, 12, 80, 15}, " Selector Window ");
    uint16_t selector = 0x0087;
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.lineText(selector));
        selector = static_cast<uint16_t>(selector + 8);
    }
}
BENCHMARK(BM_LineText);

}  // namespace

BENCHMARK_MAIN();
