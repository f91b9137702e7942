// The debuggee's symbols (--symbols): a kernel's System.map loaded into the table, against a
// plain read of the same file in the same run, and the names of the code pane's twelve lines
// looked up with it loaded, beside the decoding of those lines. The Debian kernel's System.map
// (tools/bootstrap.sh's cache) where it is there, and a generated one of 30,000 lines always.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/files.h"
#include "host/debuggee/symbolfile.h"
#include "host/debuggee/symbols.h"
#include "host/debugger/codepane.h"

namespace {

constexpr size_t kGeneratedSymbols = 30000;

// 30,000 lines as a kernel's System.map has them: text symbols 0x40 bytes apart from
// C1000000, a local one in four, names of a kernel's lengths.
const std::string& generatedMap() {
    static const std::string path = [] {
        std::string file = std::filesystem::temp_directory_path() /
                           ("zq-symbols-bench-" + std::to_string(::getpid()) + ".map");
        std::string text;
        char line[96];
        for (size_t i = 0; i < kGeneratedSymbols; ++i) {
            std::snprintf(line, sizeof line, "%08zx %c kernel_function_%zu_of_a_subsystem\n",
                          0xC1000000 + i * 0x40, i % 4 == 0 ? 't' : 'T', i);
            text += line;
        }
        if (!zqhost::writeWholeFile(file, text).empty()) std::abort();
        std::atexit([] { std::filesystem::remove(generatedMap()); });
        return file;
    }();
    return path;
}

const char* debianMap() {
    return std::filesystem::exists(ZQ_OS_SYSTEM_MAP) ? ZQ_OS_SYSTEM_MAP : nullptr;
}

zqhost::SymbolTable load(const std::string& path) {
    std::vector<zqhost::SymbolFile> files;
    files.push_back(zqhost::readSymbolFile({path, 0}));
    return zqhost::SymbolTable(std::move(files));
}

void loadMap(benchmark::State& state, const std::string& path) {
    size_t symbols = 0;
    for (auto _ : state) {
        zqhost::SymbolTable table = load(path);
        symbols = table.size();
        benchmark::DoNotOptimize(table);
    }
    state.counters["symbols"] = static_cast<double>(symbols);
}

// The anchor: the same file read whole, and nothing else.
void readMap(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::string reason;
        auto text = zqhost::readRegularFile(path, zqhost::kSymbolTextLimit, reason);
        benchmark::DoNotOptimize(text);
    }
}

void BM_LoadGeneratedMap(benchmark::State& state) {
    loadMap(state, generatedMap());
}
BENCHMARK(BM_LoadGeneratedMap)->Unit(benchmark::kMillisecond);

void BM_ReadGeneratedMapPlain(benchmark::State& state) {
    readMap(state, generatedMap());
}
BENCHMARK(BM_ReadGeneratedMapPlain)->Unit(benchmark::kMillisecond);

void BM_LoadDebianSystemMap(benchmark::State& state) {
    if (!debianMap())
        return state.SkipWithError("no Debian kernel in the cache (tools/bootstrap.sh)");
    loadMap(state, debianMap());
}
BENCHMARK(BM_LoadDebianSystemMap)->Unit(benchmark::kMillisecond);

void BM_ReadDebianSystemMapPlain(benchmark::State& state) {
    if (!debianMap())
        return state.SkipWithError("no Debian kernel in the cache (tools/bootstrap.sh)");
    readMap(state, debianMap());
}
BENCHMARK(BM_ReadDebianSystemMapPlain)->Unit(benchmark::kMillisecond);

// Twelve lines of a kernel function's code: a prologue, calls and jumps.
const std::vector<int>& paneBytes() {
    static const std::vector<int> bytes = [] {
        std::vector<int> out;
        const std::vector<int> run = {0x55, 0x89, 0xE5, 0xE8, 0x10, 0x00, 0x00, 0x00,
                                      0x75, 0xF0, 0x8B, 0x45, 0xF8, 0x5D, 0xC3};
        while (out.size() < zqhost::kCodePaneLines * zqhost::kMaxInstruction)
            out.insert(out.end(), run.begin(), run.end());
        return out;
    }();
    return bytes;
}

// The names of twelve lines' addresses, in the middle of the table.
void lookUp(benchmark::State& state, const std::string& path) {
    zqhost::SymbolTable table = load(path);
    uint32_t at = table
                      .find(path == generatedMap() ? "kernel_function_15000_of_a_subsystem"
                                                   : "scheduler_tick")
                      ->value;
    for (auto _ : state) {
        for (uint32_t i = 0; i < zqhost::kCodePaneLines; ++i)
            benchmark::DoNotOptimize(table.nameOf(at + i * 3));
    }
    state.counters["symbols"] = static_cast<double>(table.size());
    state.SetItemsProcessed(state.iterations() * zqhost::kCodePaneLines);
}

void BM_NamePaneLinesGenerated(benchmark::State& state) {
    lookUp(state, generatedMap());
}
BENCHMARK(BM_NamePaneLinesGenerated);

void BM_NamePaneLinesDebian(benchmark::State& state) {
    if (!debianMap())
        return state.SkipWithError("no Debian kernel in the cache (tools/bootstrap.sh)");
    lookUp(state, debianMap());
}
BENCHMARK(BM_NamePaneLinesDebian);

// The pane's twelve lines decoded, without names (the anchor) and with them (line names and
// the targets of its calls and jumps), the table loaded from the Debian map or the generated
// one.
void decode(benchmark::State& state, bool named) {
    const char* debian = debianMap();
    zqhost::SymbolTable table = load(debian ? debian : generatedMap());
    uint32_t base =
        table.find(debian ? "scheduler_tick" : "kernel_function_15000_of_a_subsystem")->value;
    zqhost::CodeBytes code{0, paneBytes()};
    zqhost::CodeNames names{named ? &table : nullptr, base};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            zqhost::decodeCodeLines(0x60, true, code, zqhost::kCodePaneLines, names));
    state.SetItemsProcessed(state.iterations() * zqhost::kCodePaneLines);
}

void BM_DecodePaneLines(benchmark::State& state) {
    decode(state, false);
}
BENCHMARK(BM_DecodePaneLines);

void BM_DecodePaneLinesNamed(benchmark::State& state) {
    decode(state, true);
}
BENCHMARK(BM_DecodePaneLinesNamed);

}  // namespace

BENCHMARK_MAIN();
