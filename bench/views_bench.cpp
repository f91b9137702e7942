// The debugger's views against the frame they must open within (16 ms, of_frame: the time as a
// share of it): F3 and G over a GDT with all of its 8191 entries in use, the text made as
// `print gdt` makes it, split into lines and the first screenful painted; beside it, in the
// same run, the text alone (of_text: its share of the open) and one PgDn's repaint of the open
// view. The argument is the build whose rows the table is made for (32 or 16).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/bench_world.h"
#include "host/common/keys.h"
#include "host/debugger/views.h"
#include "host/script/commands.h"
#include "machine/machine.h"

namespace {

constexpr double kFrameSeconds = 0.016;

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Every free entry of the GDT in use, code and data by turns.
void fillGdt() {
    auto& gdt = zqm::machine().gdt();
    for (unsigned i = 1; i < gdt.size(); ++i) {
        if (gdt.inUse(i)) continue;
        gdt.set(i, zqm::Descriptor::make(0x100000 + i * 0x1000, 0xFFF, i % 3 ? 0xF3 : 0xFB));
    }
}

zqhost::DebuggerViews::View gdtView(bool build16) {
    zqhost::DebuggerViews::View view;
    view.letter = 'G';
    view.name = "GDT";
    view.title = "GDT  the global descriptor table";
    view.text = [build16](const std::string&) { return zqhost::descriptorTable(build16, true); };
    return view;
}

void BM_OpenGdtView(benchmark::State& state) {
    bool build16 = state.range(0) == 16;
    zqbench::setUpWorld(0x0027);
    fillGdt();
    zqhost::DebuggerViews views;
    views.add(gdtView(build16));
    double openTotal = 0, textTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        views.openMenu();
        views.key(zqhost::key::ofCharacter('g'));
        double took = seconds(t0);
        state.SetIterationTime(took);
        openTotal += took;
        state.PauseTiming();
        if (!views.shown() || views.shown()->lines() != 8191) {
            state.SkipWithError("the view shows another table");
            break;
        }
        views.key(zqhost::key::Esc);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(zqhost::descriptorTable(build16, true));
        textTotal += seconds(t1);
        state.ResumeTiming();
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["of_frame"] = benchmark::Counter(openTotal / runs / kFrameSeconds);
    state.counters["of_text"] = benchmark::Counter(textTotal / openTotal);
}

void BM_PageDownGdtView(benchmark::State& state) {
    zqbench::setUpWorld(0x0027);
    fillGdt();
    zqhost::DebuggerViews views;
    views.add(gdtView(false));
    views.openMenu();
    views.key(zqhost::key::ofCharacter('g'));
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        views.key(zqhost::key::PgDn);
        double took = seconds(t0);
        state.SetIterationTime(took);
        total += took;
        state.PauseTiming();
        if (views.shown()->position().top == views.shown()->lines() - 22)
            views.key(zqhost::key::Home);
        state.ResumeTiming();
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["of_frame"] = benchmark::Counter(total / runs / kFrameSeconds);
}

}  // namespace

BENCHMARK(BM_OpenGdtView)
    ->ArgName("build")
    ->Arg(32)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDownGdtView)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
