// The byte search of the dump window, end to end through UiDumpWindow::search: the segment's
// bytes read in blocks through the alias (the 16-bit build: through the selector), the scan,
// and a look at the keyboard with a turn of the indicator every 500th byte examined. Each search
// benchmark also times glibc's memmem over the same bytes in the same run and reports its
// rate (memmem_rate) and the search's share of it (of_memmem); the sparse one has only its
// committed bytes for memmem to go over. The 64 MiB searches run with a 4-byte and a 2-byte
// pattern, and with each way of comparing blocks the processor has (kernel: 0 one by one,
// 1 SSE2, 2 AVX2). The nearly 4 GB committed and never written search, for 'zz', has memchr
// over as many zero bytes as its anchor (memchr_rate, of_memchr).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_world.h"
#include "dump/search.h"
#include "dump/uidmp.h"
#include "machine/machine.h"
#include "target/descriptor.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace {

constexpr uint16_t kData = 0x008F;
constexpr uint16_t kOwnData = 0x0027;
constexpr uint32_t kBase = 0x01000000;
constexpr uint32_t k64MiB = 64u << 20;
// The pattern of a search: its text and bytes.
struct Pattern {
    const char* text;
    std::vector<uint8_t> bytes;
};
const Pattern kFour = {"'Zq!7'", {'Z', 'q', '!', '7'}};
const Pattern kTwo = {"'Zq'", {'Z', 'q'}};

void setUpMachine() {
    zqbench::setUpWorld(kOwnData);
    auto& m = zqm::machine();
    // The message at the end of a failed search waits for a key: Esc closes it.
    m.setInputRequest([] { zqm::machine().keyboard().press(zquser::KEY_ESC); });
}

// Random bytes without the pattern (nor its first two bytes together), written into the guest
// at `linear` and kept as the host copy memmem goes over; with `planted`, the pattern ends the
// bytes.
std::vector<uint8_t> fill(uint32_t linear, uint32_t size, bool planted,
                          const Pattern& pattern = kFour) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(11);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 'Z' && bytes[i + 1] == 'q') bytes[i + 1] = 'x';
    if (planted)
        std::memcpy(bytes.data() + size - pattern.bytes.size(), pattern.bytes.data(),
                    pattern.bytes.size());
    auto& memory = zqm::machine().memory();
    memory.commit(linear, size);
    memory.write(linear, bytes.data(), size);
    return bytes;
}

// One memmem over the bytes, in seconds.
double memmemSeconds(const std::vector<uint8_t>& bytes, const Pattern& pattern = kFour) {
    auto t0 = std::chrono::steady_clock::now();
    const void* hit =
        memmem(bytes.data(), bytes.size(), pattern.bytes.data(), pattern.bytes.size());
    benchmark::DoNotOptimize(hit);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// memmem over the bytes, the best of a few rounds, in bytes per second.
double memmemRate(const std::vector<uint8_t>& bytes) {
    double best = 1e9;
    for (int round = 0; round < 10; ++round) best = std::min(best, memmemSeconds(bytes));
    return static_cast<double>(bytes.size()) / best;
}

class Parent : public zquser::UiWindow {
  public:
    Parent() : UiWindow({1, 1, 80, 20}, " Parent ") {}
};

// Searches the selector from offset 0 in every iteration, each followed by a memmem over the
// anchor's bytes, so that both meet the same machine; the iteration's time is the search's.
// `positions` is what one search goes over, `expected` the match (or nothing).
void searchSegment(benchmark::State& state, uint16_t selector, uint64_t positions,
                   const std::vector<uint8_t>& anchorBytes, std::optional<uint32_t> expected,
                   const Pattern& pattern = kFour) {
    Parent parent;
    zquser::UiDumpWindow window(&parent, selector, 0);
    window.setFrameStyle(1);
    window.draw(window.flags, 0x1E, 0x1F);
    double searchTotal = 0;
    double memmemTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto found = window.search(pattern.text, 0);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(took);
        searchTotal += took;
        memmemTotal += memmemSeconds(anchorBytes, pattern);
        if (found != expected) {
            state.SkipWithError("the search gave another answer");
            break;
        }
    }
    double runs = static_cast<double>(state.iterations());
    double rate = static_cast<double>(positions) * runs / searchTotal;
    double anchor = static_cast<double>(anchorBytes.size()) * runs / memmemTotal;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(positions));
    state.counters["memmem_rate"] = benchmark::Counter(anchor);
    state.counters["of_memmem"] = benchmark::Counter(rate / anchor);
}

#ifndef ZQ_BUILD16
// 64 MiB of committed memory under a granular data selector, searched for the 4-byte or the
// 2-byte pattern with the kernel given.
void BM_Search64MiB(benchmark::State& state) {
    bool planted = state.range(0) != 0;
    const Pattern& pattern = state.range(1) == 2 ? kTwo : kFour;
    auto kernel = static_cast<zquser::ScanKernel>(state.range(2));
    auto chosen = zquser::scanKernel();
    if (!zquser::chooseScanKernel(kernel)) {
        state.SkipWithError("the processor lacks this kernel");
        return;
    }
    setUpMachine();
    zqm::machine().ldt().set(zqm::selectorIndex(kData),
                             zqm::Descriptor::make(kBase, (k64MiB >> 12) - 1, 0xF3, true, true));
    auto bytes = fill(kBase, k64MiB, planted, pattern);
    std::optional<uint32_t> expected;
    if (planted) expected = k64MiB - static_cast<uint32_t>(pattern.bytes.size());
    searchSegment(state, kData, k64MiB, bytes, expected, pattern);
    zquser::chooseScanKernel(chosen);
}

// A flat 4 GB descriptor over memory committed from 0 to the platform's addresses and never
// written, searched for 'zz': nearly 4 GB of zeros. The anchor is memchr for 'z' over as many
// zero bytes, 64 MiB at a time.
void BM_SearchCommitted4GB(benchmark::State& state) {
    setUpMachine();
    zqm::machine().ldt().set(zqm::selectorIndex(kData),
                             zqm::Descriptor::make(0, 0xFFFFF, 0xF3, true, true));
    zqm::machine().memory().commit(0, zqm::kPlatformBase);
    Parent parent;
    zquser::UiDumpWindow window(&parent, kData, 0);
    window.setFrameStyle(1);
    window.draw(window.flags, 0x1E, 0x1F);
    std::vector<uint8_t> zeros(k64MiB, 0);
    double searchTotal = 0;
    double memchrTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto found = window.search("'zz'", 0);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(took);
        searchTotal += took;
        auto t1 = std::chrono::steady_clock::now();
        for (uint64_t done = 0; done < zqm::kPlatformBase; done += k64MiB)
            benchmark::DoNotOptimize(std::memchr(zeros.data(), 'z', zeros.size()));
        memchrTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        if (found) {
            state.SkipWithError("the search gave another answer");
            break;
        }
    }
    double bytes =
        static_cast<double>(zqm::kPlatformBase) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t{zqm::kPlatformBase});
    state.counters["memchr_rate"] = benchmark::Counter(bytes / memchrTotal);
    state.counters["of_memchr"] = benchmark::Counter(memchrTotal / searchTotal);
}

// A flat 4 GB descriptor with 64 MiB committed in it, the pattern absent.
void BM_SearchSparse4GB(benchmark::State& state) {
    setUpMachine();
    zqm::machine().ldt().set(zqm::selectorIndex(kData),
                             zqm::Descriptor::make(0, 0xFFFFF, 0xF3, true, true));
    auto bytes = fill(kBase, k64MiB, false);
    searchSegment(state, kData, 0x100000000ULL, bytes, std::nullopt);
}
#endif

// A 64 KiB data segment, the 16-bit build's largest.
void BM_Search64KiB(benchmark::State& state) {
    bool planted = state.range(0) != 0;
    setUpMachine();
    zqm::machine().ldt().set(zqm::selectorIndex(kData), zqm::Descriptor::make(kBase, 0xFFFF, 0xF3));
    auto bytes = fill(kBase, 0x10000, planted);
    std::optional<uint32_t> expected;
    if (planted) expected = 0x10000 - static_cast<uint32_t>(kFour.bytes.size());
    searchSegment(state, kData, 0x10000, bytes, expected);
}

// One look of a running search: the indicator's turn and a look at the keyboard that finds
// nothing, as the first look of a search takes it (again: 0) and as the looks after one that
// read nothing do (again: 1). memmem_500B_ns is memmem's time for the 500 bytes the scan passes
// between looks.
void BM_SearchLook(benchmark::State& state) {
    setUpMachine();
    zqm::machine().setInputRequest(nullptr);
    std::vector<uint8_t> bytes(0x10000);
    std::mt19937 random(11);
    for (auto& b : bytes) b = static_cast<uint8_t>(random() % 200);
    double anchor = memmemRate(bytes);
    zqm::machine().ldt().set(zqm::selectorIndex(kData), zqm::Descriptor::make(kBase, 0xFFFF, 0xF3));
    Parent parent;
    zquser::UiDumpWindow window(&parent, kData, 0);
    window.setFrameStyle(1);
    window.draw(window.flags, 0x1E, 0x1F);
    // The first look of a search goes the long way; with `again`, the looks after it that
    // follow one that read nothing.
    bool again = state.range(0) != 0;
    benchmark::DoNotOptimize(window.searchLook());
    for (auto _ : state) benchmark::DoNotOptimize(window.searchLook(again));
    window.spinner.erase();
    state.counters["memmem_500B_ns"] = benchmark::Counter(500e9 / anchor);
}

}  // namespace

#ifndef ZQ_BUILD16
// The 16-bit build reads through the selector with 16-bit offsets: 64 KiB at most.
BENCHMARK(BM_Search64MiB)
    ->ArgNames({"found", "bytes", "kernel"})
    ->ArgsProduct({{1, 0}, {4, 2}, {2, 1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommitted4GB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchSparse4GB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
#endif
BENCHMARK(BM_Search64KiB)
    ->ArgName("found")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchLook)->ArgName("again")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
