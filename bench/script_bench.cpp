// zqhost's commands that read the debuggee, over the machine as the 32-bit plug-in reads it:
// find over 64 MiB beside the plug-in's own search of the same segment (of_plugin: find's
// rate as a share of the search's) and glibc's memmem over the same bytes (of_memmem), each
// anchor timed in the same run; and print ldt of a full table of 8192 entries beside the bare
// formatting of as many rows from the raw descriptors (of_format: that time as a share of
// print ldt's); and print idt of 256 gates read from the machine's memory, beside the bare
// formatting of their fields (of_format).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "dump/uidmp.h"
#include "host/debuggee/systemtables.h"
#include "host/script/commands.h"
#include "host/script/inspect.h"
#include "host/script/pattern.h"
#include "machine/machine.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace {

constexpr uint16_t kData = 0x008F;
constexpr uint16_t kOwnData = 0x0027;
constexpr uint32_t kBase = 0x01000000;
constexpr uint32_t k64MiB = 64u << 20;
constexpr uint32_t kHits = 64;  // planted, spread over the segment
const char kPatternText[] = "'Zq!7'";
const uint8_t kPattern[] = {'Z', 'q', '!', '7'};

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr uint16_t kPlain = 0x0097;
constexpr uint32_t kPlainBase = 0x05000000;

// Random bytes without the pattern, `hits` copies of it planted, in the guest at `linear`
// under a granular data selector; kept as the copy memmem goes over.
std::vector<uint8_t> fill(uint16_t selector, uint32_t linear, uint32_t hits) {
    auto& m = zqm::machine();
    m.ldt().set(zqm::selectorIndex(selector),
                zqm::Descriptor::make(linear, (k64MiB >> 12) - 1, 0xF3, true, true));
    std::vector<uint8_t> bytes(k64MiB);
    std::mt19937 random(11);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 'Z' && bytes[i + 1] == 'q') bytes[i + 1] = 'x';
    for (uint32_t i = 0; i < hits; ++i)
        std::memcpy(bytes.data() + (k64MiB / hits) * i + 1000, kPattern, sizeof kPattern);
    m.memory().commit(linear, k64MiB);
    m.memory().write(linear, bytes.data(), k64MiB);
    return bytes;
}

size_t memmemAll(const std::vector<uint8_t>& bytes) {
    size_t count = 0;
    const uint8_t* at = bytes.data();
    const uint8_t* end = bytes.data() + bytes.size();
    while (const void* hit = memmem(at, static_cast<size_t>(end - at), kPattern, sizeof kPattern)) {
        ++count;
        at = static_cast<const uint8_t*>(hit) + 1;
    }
    return count;
}

class Parent : public zquser::UiWindow {
  public:
    Parent() : UiWindow({1, 1, 80, 20}, " Parent ") {}
};

// Every hit of the pattern over the 64 MiB, in each iteration; then, as anchors, the
// plug-in's search of the segment without any hit (one scan of all of it) and memmem over
// the bytes.
void BM_Find64MiB(benchmark::State& state) {
    zqbench::setUpWorld(kOwnData);
    // The message at the end of the plug-in's failed search waits for a key: Esc closes it.
    zqm::machine().setInputRequest([] { zqm::machine().keyboard().press(zquser::KEY_ESC); });
    auto bytes = fill(kData, kBase, kHits);
    fill(kPlain, kPlainBase, 0);
    std::vector<uint8_t> pattern = zqhost::readPattern(kPatternText);
    Parent parent;
    zquser::UiDumpWindow window(&parent, kPlain, 0);
    window.setFrameStyle(1);
    window.draw(window.flags, 0x1E, 0x1F);
    double findTotal = 0, pluginTotal = 0, memmemTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        zqhost::SegmentReader reader(kData, zqhost::ReadPath{false, 0x1F, kOwnData});
        auto hits = zqhost::findAll(pattern, 0, reader.limit(), reader).hits;
        double took = seconds(t0);
        state.SetIterationTime(took);
        findTotal += took;
        if (hits.size() != kHits) {
            state.SkipWithError("find gave another answer");
            break;
        }
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        auto found = window.search(kPatternText, 0);
        pluginTotal += seconds(t1);
        if (found) state.SkipWithError("the plug-in's search found what is not there");
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(memmemAll(bytes));
        memmemTotal += seconds(t2);
        state.ResumeTiming();
    }
    double runs = static_cast<double>(state.iterations());
    double rate = k64MiB * runs / findTotal;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * k64MiB);
    state.counters["of_plugin"] = benchmark::Counter(rate / (k64MiB * runs / pluginTotal));
    state.counters["of_memmem"] = benchmark::Counter(rate / (k64MiB * runs / memmemTotal));
}

// print ldt over a table with every one of its 8192 entries in use; the argument is the
// build (32 or 16).
void BM_PrintLdtFullTable(benchmark::State& state) {
    bool build16 = state.range(0) == 16;
    zqbench::setUpWorld(kOwnData);
    auto& ldt = zqm::machine().ldt();
    for (unsigned i = 0; i < ldt.size(); ++i) {
        if (ldt.inUse(i)) continue;
        ldt.set(i, zqm::Descriptor::make(0x100000 + i * 0x1000, 0xFFF, i % 3 ? 0xF3 : 0xFB));
    }
    double printTotal = 0, formatTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::string text = zqhost::descriptorTable(build16, false);
        double took = seconds(t0);
        state.SetIterationTime(took);
        printTotal += took;
        if (std::count(text.begin(), text.end(), '\n') != 8193) {
            state.SkipWithError("print ldt gave another table");
            break;
        }
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        std::string bare;
        char row[96];
        for (unsigned i = 0; i < ldt.size(); ++i) {
            const zqm::Descriptor& d = ldt.entry(i);
            std::snprintf(row, sizeof row, "%04X %08X %08X %02X  %02X\n", (i << 3) | 7, d.base(),
                          d.byteLimit(), d.access(), d.raw[6]);
            bare += row;
        }
        benchmark::DoNotOptimize(bare);
        formatTotal += seconds(t1);
        state.ResumeTiming();
    }
    state.counters["of_format"] = benchmark::Counter(formatTotal / printTotal);
}

// print idt over a full table of 256 gates of every kind at a linear address of the machine's
// memory, each gate's selector looked up in the guest's tables, as the command does it.
void BM_PrintIdt256Gates(benchmark::State& state) {
    zqbench::setUpWorld(kOwnData);
    constexpr uint32_t kIdt = 0x00300000;
    const uint8_t kinds[] = {0x8E, 0x8F, 0x86, 0x87, 0x85, 0xEE, 0x0E, 0xEC};
    std::vector<uint8_t> idt(256 * 8);
    for (unsigned v = 0; v < 256; ++v) {
        uint8_t* g = &idt[v * 8];
        uint32_t offset = 0x00100000 + v * 0x10;
        uint16_t selector = v % 8 == 4 ? 0x20 : static_cast<uint16_t>(v % 5 ? 0x08 : 0x0F);
        g[0] = static_cast<uint8_t>(offset), g[1] = static_cast<uint8_t>(offset >> 8);
        g[2] = static_cast<uint8_t>(selector), g[3] = static_cast<uint8_t>(selector >> 8);
        g[5] = kinds[v % 8];
        g[6] = static_cast<uint8_t>(offset >> 16), g[7] = static_cast<uint8_t>(offset >> 24);
    }
    auto& memory = zqm::machine().memory();
    memory.commit(kIdt, 0x1000);
    memory.write(kIdt, idt.data(), static_cast<uint32_t>(idt.size()));
    zqhost::SystemView view;
    view.idtr = {kIdt, 0x7FF};
    view.tables.gdt = {zqm::Descriptor{}, zqm::Descriptor::make(0, 0xFFFFF, 0x9A, true, true),
                       zqm::Descriptor::make(0, 0xFFFFF, 0x92, true, true), zqm::Descriptor{},
                       zqm::Descriptor::make(0x1000, 0x67, 0x89)};
    view.tables.ldt = {zqm::Descriptor{}, zqm::Descriptor::make(0, 0xFFFFF, 0xFA, true, true)};
    view.tables.ldtLoaded = true;
    view.read = [](uint32_t linear, uint8_t* out, uint32_t size) {
        return zqhost::readLinear(linear, out, size);
    };
    double printTotal = 0, formatTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::string text = zqhost::interruptTableText(view);
        double took = seconds(t0);
        state.SetIterationTime(took);
        printTotal += took;
        if (std::count(text.begin(), text.end(), '\n') != 257 ||
            text.find("not a TSS") != std::string::npos) {
            state.SkipWithError("print idt gave another table");
            break;
        }
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        std::string bare;
        char row[96];
        for (unsigned v = 0; v < 256; ++v) {
            const uint8_t* g = &idt[v * 8];
            std::snprintf(row, sizeof row, "%02X  %02X %02X%02X:%02X%02X%02X%02X\n", v, g[5], g[3],
                          g[2], g[7], g[6], g[1], g[0]);
            bare += row;
        }
        benchmark::DoNotOptimize(bare);
        formatTotal += seconds(t1);
        state.ResumeTiming();
    }
    state.counters["of_format"] = benchmark::Counter(formatTotal / printTotal);
}

}  // namespace

BENCHMARK(BM_Find64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrintLdtFullTable)
    ->ArgName("build")
    ->Arg(32)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PrintIdt256Gates)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
