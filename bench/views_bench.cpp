// The debugger's views against the frame they must open within (16 ms; of_frame: the time as a
// share of it), through the debugger's keys as the terminal gives them (F3, then the view's
// letter, the plug-in asked about F3 first): the GDT view of a target whose GDT has all of its
// 8191 entries in use, and the IDT view of one with 256 gates. Each open makes the text as the
// print command does, splits it into lines and paints the first screenful; beside it, in the
// same run, the text alone (of_text: its share of the open), and one PgDn's repaint of an open
// view. The argument is the plug-in's build (32 or 16).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "host/common/keys.h"
#include "host/debuggee/targetfile.h"
#include "host/debugger/debugger.h"
#include "host/loader/plugin.h"
#include "host/script/commands.h"
#include "host/script/systemtables.h"
#include "host/views.h"

namespace {

namespace key = zqhost::key;
constexpr double kFrameSeconds = 0.016;

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr const char* kHead =
    "name = \"bench\"\n[debugger]\nprocess_handle = 0x5C\n"
    "code_selector = 0x1F\ndata_selector = 0x27\n";

// Every global entry in use, code and data by turns.
std::string fullGdtTarget() {
    std::ostringstream text;
    text << kHead << std::hex;
    for (unsigned i = 1; i < 8192; ++i)
        text << "[[global_descriptor]]\nselector = 0x" << (i << 3) << "\nbase = 0x"
             << 0x100000 + i * 0x1000 << "\nlimit = 0xFFF\naccess = 0x" << (i % 3 ? 0xF3 : 0xFB)
             << "\n";
    return text.str();
}

// 256 interrupt and trap gates into a 32-bit code segment of the GDT.
std::string fullIdtTarget() {
    std::ostringstream text;
    text << kHead << "[processor]\nidt_base = 0x300000\nidt_limit = 0x7FF\ngdt_limit = 0xF\n"
         << "[[global_descriptor]]\nselector = 0x8\nbase = 0\nlimit = 0xFFFFF\naccess = 0x9B\n"
         << "granular = true\nbig = true\n[[memory]]\naddress = 0x300000\nsize = 0x1000\n"
         << "bytes = \"" << std::hex;
    for (unsigned v = 0; v < 256; ++v) {
        unsigned offset = 0x1000 + v * 0x10;
        unsigned bytes[8] = {
            offset & 0xFF, offset >> 8 & 0xFF, 8, 0, 0, v % 2 ? 0x8Fu : 0x8Eu, 0, 0};
        for (unsigned b : bytes) text << b << ' ';
    }
    text << "\"\n";
    return text.str();
}

struct Bench {
    std::unique_ptr<zqhost::Plugin> plugin;
    std::unique_ptr<zqhost::Debugger> debugger;
};

Bench debuggerOn(int build, const std::string& target) {
    Bench b;
    b.plugin = zqhost::Plugin::open(build == 16 ? ZQ_PLUGIN16 : ZQ_PLUGIN32);
    b.debugger =
        std::make_unique<zqhost::Debugger>(*b.plugin, zqhost::parseTarget(target, "bench", "."));
    zqhost::addViews(*b.debugger);
    b.debugger->start();
    return b;
}

// The open of view `letter` (g or i) and, paused, its text alone; `lines` the view must show.
void openView(benchmark::State& state, char letter, const std::string& target, size_t lines) {
    Bench b = debuggerOn(static_cast<int>(state.range(0)), target);
    zqhost::Debugger& d = *b.debugger;
    auto text = [&] {
        return letter == 'g' ? zqhost::descriptorTable(d.plugin().build16(), true, d.ownEntries())
                             : zqhost::idtText(d);
    };
    double openTotal = 0, textTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        d.key(key::f(3));
        d.key(key::ofCharacter(letter));
        double took = seconds(t0);
        state.SetIterationTime(took);
        openTotal += took;
        state.PauseTiming();
        const zqhost::TextView* shown = d.views().shown();
        if (!shown || shown->lines() != lines) {
            state.SkipWithError("the view shows another table");
            break;
        }
        d.key(key::Esc);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(text());
        textTotal += seconds(t1);
        state.ResumeTiming();
    }
    d.finish();
    double runs = static_cast<double>(state.iterations());
    state.counters["of_frame"] = benchmark::Counter(openTotal / runs / kFrameSeconds);
    state.counters["of_text"] = benchmark::Counter(textTotal / openTotal);
}

void BM_OpenGdtView(benchmark::State& state) {
    openView(state, 'g', fullGdtTarget(), 8191);
}

void BM_OpenIdtView(benchmark::State& state) {
    openView(state, 'i', fullIdtTarget(), 256);
}

void BM_PageDownGdtView(benchmark::State& state) {
    Bench b = debuggerOn(static_cast<int>(state.range(0)), fullGdtTarget());
    zqhost::Debugger& d = *b.debugger;
    d.key(key::f(3));
    d.key(key::ofCharacter('g'));
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        d.key(key::PgDn);
        double took = seconds(t0);
        state.SetIterationTime(took);
        total += took;
        state.PauseTiming();
        const zqhost::TextView* shown = d.views().shown();
        if (shown->position().top + shown->bodyRows() >= shown->lines()) d.key(key::Home);
        state.ResumeTiming();
    }
    d.finish();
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
BENCHMARK(BM_OpenIdtView)
    ->ArgName("build")
    ->Arg(32)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDownGdtView)
    ->ArgName("build")
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
