// Loading a target with many symbols: the whole check of the file against TOML parsing of the
// same text alone (the anchor). With the symbols' duplicate check linear the two grow alike;
// a check that compares every pair pulls the load away from the anchor as the count grows.
#include <benchmark/benchmark.h>
#include <toml++/toml.h>

#include <string>

#include "host/debuggee/targetfile.h"

namespace {

std::string targetWithSymbols(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "[[symbol]]\nname = \"_Sym" + std::to_string(i) +
                "\"\nvalue = " + std::to_string(i) + "\n";
    return text;
}

void BM_TomlParseAnchor(benchmark::State& state) {
    const std::string text = targetWithSymbols(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(toml::parse(text, std::string("t.toml")));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TomlParseAnchor)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_LoadTargetWithSymbols(benchmark::State& state) {
    const std::string text = targetWithSymbols(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zqhost::parseTarget(text, "t.toml", "."));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadTargetWithSymbols)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
