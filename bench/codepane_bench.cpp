// A stop repaints the debugger's code pane: the bytes at CS:EIP read through the code segment
// and decoded, twelve lines of them. Its cost is set beside the zoomed dump window's repaint,
// the plug-in's own heaviest paint, measured here in the same run.
#include <benchmark/benchmark.h>

#include "bench/bench_world.h"
#include "dump/uidmp.h"
#include "host/debuggee/targetfile.h"
#include "host/debugger/codepane.h"
#include "host/debugger/placement.h"
#include "host/loader/install.h"
#include "machine/machine.h"
#include "ui/uiwin.h"

namespace {

constexpr uint16_t kOwnData = 0x0027;
// The sample's data segment (64 KB).
constexpr uint16_t kSampleData = 0x0057;

// The built-in sample in the benchmarks' world: its code segment 0047 and the memory behind it.
zqhost::Target setUpSample() {
    zqhost::DebuggerWorld world = zqbench::setUpWorld(kOwnData);
    // Its drive's folder is where zqhost finds it, wherever the benchmark runs from.
    zqhost::Target target =
        zqhost::parseTarget(zqhost::sampleTargetText(), "sample",
                            zqhost::sampleTargetDirectory(zqhost::executableDirectory()));
    zqhost::placeTarget(target, zquser::kBuild16, world);
    return target;
}

// The sample stopped at its int 3, in 32-bit code.
void BM_RepaintCodePane(benchmark::State& state) {
    zqhost::Target target = setUpSample();
    zqhost::CodeSegment segment = zqhost::machineCodeSegment(target.registers.cs);
    for (auto _ : state) zqhost::drawCodePane(segment, target.registers.eip);
    state.SetItemsProcessed(state.iterations() * zqhost::kCodePaneLines);
}
BENCHMARK(BM_RepaintCodePane);

// The same bytes as 16-bit code.
void BM_RepaintCodePane16BitCode(benchmark::State& state) {
    zqhost::Target target = setUpSample();
    zqhost::CodeSegment segment = zqhost::machineCodeSegment(target.registers.cs);
    segment.big = false;
    for (auto _ : state) zqhost::drawCodePane(segment, target.registers.eip);
    state.SetItemsProcessed(state.iterations() * zqhost::kCodePaneLines);
}
BENCHMARK(BM_RepaintCodePane16BitCode);

// Near the end of the committed memory: the pane's last lines are unreadable bytes.
void BM_RepaintCodePaneAtAHole(benchmark::State& state) {
    zqhost::Target target = setUpSample();
    zqhost::CodeSegment segment = zqhost::machineCodeSegment(target.registers.cs);
    segment.limit = 0xFFFFF;  // past the sample's 8 KB of code, into memory that is not there
    for (auto _ : state) zqhost::drawCodePane(segment, 0x1FC0);
    state.SetItemsProcessed(state.iterations() * zqhost::kCodePaneLines);
}
BENCHMARK(BM_RepaintCodePaneAtAHole);

class Parent : public zquser::UiWindow {
  public:
    Parent() : UiWindow({1, 1, 80, 20}, " Parent ") {}
};

// The anchor: the zoomed dump window over the sample's data segment.
void BM_RepaintZoomedDump(benchmark::State& state) {
    setUpSample();
    Parent parent;
    zquser::UiDumpWindow window(&parent, kSampleData, 0);
    window.setFrameStyle(1);
    window.draw(window.flags, 0x1E, 0x1F);
    window.setZoomed(true);
    for (auto _ : state) window.refresh(0);
    state.SetBytesProcessed(state.iterations() * window.client.height() * window.bytesPerLine);
}
BENCHMARK(BM_RepaintZoomedDump);

}  // namespace

BENCHMARK_MAIN();
