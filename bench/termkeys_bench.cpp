// The terminal decoder runs on every byte a user types or a mouse reports.
#include <benchmark/benchmark.h>

#include <string>

#include "host/terminal/termkeys.h"

namespace {

void BM_DecodeMixedInput(benchmark::State& state) {
    const std::string input =
        "abc\x1b[A\x1b[1;2B\x1b[27;5;13~\x1b[15;5~\x1b[<0;12;7M\x1b[<0;12;7m\r\x1bOP";
    for (auto _ : state) {
        std::string_view rest(input);
        while (!rest.empty()) {
            auto r = zqhost::decodeTerminalInput(rest, true);
            benchmark::DoNotOptimize(r.event);
            rest.remove_prefix(r.consumed ? r.consumed : 1);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_DecodeMixedInput);

}  // namespace

BENCHMARK_MAIN();
