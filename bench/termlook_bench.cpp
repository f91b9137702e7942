// A long search looks at the keyboard every 500 bytes; in the terminal each look may also take
// in what the user typed and bring the screen up to date. The cost of one look through the
// live terminal path (clock check, a non-blocking look at the terminal at most once a
// millisecond, a diff paint every 50 ms) against the bare BIOS look it wraps.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "host/terminal/terminalinput.h"
#include "host/terminal/termpaint.h"
#include "machine/machine.h"
#include "machine/services.h"

namespace {

// A terminal with nothing typed: each check is a poll() of an empty pipe, each paint a diff of
// video memory, as the real terminal does before it writes anything.
class QuietTerminal : public zqhost::TermEventSource {
  public:
    QuietTerminal() {
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
    }
    ~QuietTerminal() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    std::optional<zqhost::TermEvent> next() override { return std::nullopt; }
    std::optional<zqhost::TermEvent> poll() override {
        pollfd p{fds_[0], POLLIN, 0};
        benchmark::DoNotOptimize(::poll(&p, 1, 0));
        return std::nullopt;
    }
    void paint() override {
        benchmark::DoNotOptimize(diff_.update(zqhost::ScreenDiff::capture(zqm::machine().video())));
    }
    void release() override {}

  private:
    int fds_[2] = {-1, -1};
    zqhost::ScreenDiff diff_;
};

bool look() {
    zqm::RegisterBlock r;
    r.ax = zqm::bios::kKeyStatus << 8;
    zqm::machine().interrupt(zqm::vector::kBiosKeyboard, r);
    return !r.zero();
}

// A search's other platform calls (a descriptor check, a process-memory read per byte) pass
// the same path without looking at the terminal.
bool otherCall() {
    return zqm::verr(0x0007);
}

template <bool (*call)()>
void BM_Bare(benchmark::State& state) {
    zqm::machine().reset();
    for (auto _ : state) benchmark::DoNotOptimize(call());
}

template <bool (*call)()>
void BM_ThroughTheTerminal(benchmark::State& state) {
    auto& m = zqm::machine();
    m.reset();
    QuietTerminal terminal;
    zqhost::MouseTracker mouse;
    zqhost::TerminalInput input(terminal, mouse);
    m.setActivityHook([&input](bool isLook) { input.activity(isLook); });
    for (auto _ : state) benchmark::DoNotOptimize(call());
    m.setActivityHook(nullptr);
}

BENCHMARK(BM_Bare<look>)->Name("BM_BareLook");
BENCHMARK(BM_ThroughTheTerminal<look>)->Name("BM_LookThroughTheTerminal");
BENCHMARK(BM_Bare<otherCall>)->Name("BM_BareOtherCall");
BENCHMARK(BM_ThroughTheTerminal<otherCall>)->Name("BM_OtherCallThroughTheTerminal");

}  // namespace

BENCHMARK_MAIN();
