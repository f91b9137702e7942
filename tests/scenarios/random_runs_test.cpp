// Long random key and mouse runs through zqhost, both plug-ins, a few targets: keys over every
// window, typed-ahead bursts, keys pressed while the plug-in is busy, dialogs given random
// text, clicks inside and outside the windows. After each run: nothing on standard error (no
// sanitizer report), the debugger's screen exactly as it was each time the plug-in let it go,
// and every allocation of the -m trace released.
//
// A run is made from its seed alone and prints it on failure; ZQ_RANDOM_SEED=N replays one
// seed, ZQ_RANDOM_RUNS=long makes the runs many and long (make fuzz).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// A small generator of its own, so that a seed gives the same run wherever it is replayed.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    unsigned below(unsigned n) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<unsigned>(state_ % n);
    }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

  private:
    uint64_t state_;
};

// The windows' keys; F8, F9, F10 and Alt-X are left out, being the debugger's own (they step,
// run or quit, and change the screen the run compares against). The search keys come only in
// actions of their own, which always press Esc while the search may run: a search through one
// of the 4 GB flat selectors goes on until Esc.
constexpr const char* kKeys[] = {
    "Up",        "Down",     "PgUp",       "PgDn",        "Shift-Up",  "Shift-Down",
    "Left",      "Right",    "Shift-Left", "Shift-Right", "Ctrl-PgUp", "Ctrl-PgDn",
    "Ctrl-Home", "Ctrl-End", "Ctrl-D",     "Ctrl-Enter",  "Enter",     "Esc",
    "F1",        "F5",       "Ctrl-F5",    "Alt-F3",      "Backspace", "Del",
    "Ctrl-S",    "Ctrl-G",   "Ctrl-F4",    "0x1E61",      "0x0231"};
// Keys that open a dialog, which then gets text.
constexpr const char* kDialogKeys[] = {"Ctrl-S", "Ctrl-G", "Ctrl-F4", "Ctrl-N"};
constexpr const char* kTextPieces[] = {
    "8F", "87", "1000", "0", "FFFF", "eax",       "cs",    "_counter", "+",    "-",          "*",
    "/",  "(",  ")",    " ", "'AB'", "\\\"x\\\"", "41 42", "zz",       "0n12", "12345678901"};

// Escapes enough to close every window the plug-in can stack (list, detail or dump, dialog,
// help, move frame), and the keys after it reach the debugger, which ignores Esc.
constexpr int kClosingEscapes = 12;

std::string randomText(Random& random) {
    std::string text;
    unsigned pieces = random.below(5);
    for (unsigned i = 0; i < pieces; ++i) text += random.pick(kTextPieces);
    return text;
}

std::string randomCell(Random& random) {
    // Mostly inside the 80x25 screen's windows, sometimes on its edges.
    return std::to_string(1 + random.below(80)) + " " + std::to_string(1 + random.below(25));
}

// One action of a run: a script line or a few.
std::string randomAction(Random& random) {
    switch (random.below(11)) {
        case 0: {
            std::string line = "burst";
            for (unsigned i = 0, n = 2 + random.below(4); i < n; ++i)
                line += std::string(" ") + random.pick(kKeys);
            return line + "\n";
        }
        case 1:
            return std::string("key ") + random.pick(kKeys) + "\npending " + random.pick(kKeys) +
                   "\n";
        case 2: {
            std::string script = std::string("key ") + random.pick(kDialogKeys) + "\n";
            std::string text = randomText(random);
            if (!text.empty()) script += "type \"" + text + "\"\n";
            script += random.below(4) == 0 ? "key Esc\n" : "key Enter\n";
            // A search over a large segment stops at an Esc pressed while it runs.
            return script + "pending Esc\n";
        }
        case 3:
            return "click " + randomCell(random) + "\n";
        case 4:
            return "press " + randomCell(random) + "\nmove " + randomCell(random) + "\nrelease " +
                   randomCell(random) + "\n";
        case 5:
            // Ctrl-L searches on from the last match.
            return "key Ctrl-L\npending Esc\n";
        default:
            return std::string("key ") + random.pick(kKeys) + "\n";
    }
}

struct RandomRun {
    std::string script;
    int snapshots = 0;
};

// Sessions of the plug-in, each from Ctrl-Enter to the escapes that close it, with a snapshot
// of the debugger's screen before the first and after each.
RandomRun randomRun(uint64_t seed, int actions) {
    Random random(seed);
    RandomRun run;
    run.script = "snapshot s0\n";
    int done = 0;
    while (done < actions) {
        run.script += "key Ctrl-Enter\n";
        for (int i = 0, n = 10 + static_cast<int>(random.below(60)); i < n && done < actions;
             ++i, ++done)
            run.script += randomAction(random);
        run.script += "key";
        for (int i = 0; i < kClosingEscapes; ++i) run.script += " Esc";
        run.script += "\nsnapshot s" + std::to_string(++run.snapshots) + "\n";
    }
    return run;
}

// What the -m trace leaves allocated: each Malloc's pointer until a Free names it. A Free of
// a pointer that is not allocated is reported too.
std::vector<std::string> unmatchedAllocations(const std::string& trace) {
    static const std::regex line(R"((Malloc: size:[0-9A-F]+  ptr:|Free: +ptr:)(\S+))");
    std::map<std::string, int> live;
    std::vector<std::string> faults;
    for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it) {
        std::string pointer = (*it)[2];
        if (pointer == "(nil)" || pointer == "0000:0000") continue;
        if ((*it)[1].str()[0] == 'M') {
            ++live[pointer];
        } else if (live[pointer] > 0) {
            --live[pointer];
        } else {
            faults.push_back("Free of " + pointer + ", which is not allocated");
        }
    }
    for (const auto& [pointer, count] : live) {
        if (count > 0) faults.push_back("never freed: " + pointer);
    }
    return faults;
}

struct Case {
    int build;
    const char* target;  // a file under tests/scenarios, or empty for the built-in sample
};

class RandomRuns : public ::testing::TestWithParam<Case> {};

TEST_P(RandomRuns, LeaveTheScreenAndTheHeapAsTheyWere) {
    const Case& c = GetParam();
    const char* mode = std::getenv("ZQ_RANDOM_RUNS");
    bool longRuns = mode && std::string(mode) == "long";
    int runs = longRuns ? 25 : 2;
    int actions = longRuns ? 3000 : 300;
    uint64_t first = 1000 * static_cast<uint64_t>(c.build);
    for (const char* p = c.target; *p; ++p) first += static_cast<unsigned char>(*p);
    if (const char* seed = std::getenv("ZQ_RANDOM_SEED")) {
        first = std::strtoull(seed, nullptr, 10);
        runs = 1;
    }
    for (int n = 0; n < runs; ++n) {
        uint64_t seed = first + static_cast<uint64_t>(n);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: ZQ_RANDOM_SEED=" +
                     std::to_string(seed) + (longRuns ? " ZQ_RANDOM_RUNS=long" : "") + ")");
        RandomRun run = randomRun(seed, actions);
        zqtest::TempDir dir;
        std::string script = dir.write("run.zq", run.script);
        std::string trace = dir.file("trace.log");
        std::vector<std::string> argv{ZQ_HOST_BINARY,   "--build", std::to_string(c.build),
                                      "--script",       script,    "--snapshots",
                                      dir.file("shots")};
        if (*c.target) {
            argv.push_back("--target");
            argv.push_back(std::string(ZQ_TEST_DATA) + "/scenarios/" + c.target);
        }
        auto r = zqtest::runProcess(
            argv, {{"ZQUSERLOG", trace}, {"ZQUSEROPT", "-m"}, {"ZQUSER", zqtest::kUnset}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string base = zqtest::readFile(dir.file("shots/s0.txt"));
        std::string baseAttr = zqtest::readFile(dir.file("shots/s0.attr"));
        for (int s = 1; s <= run.snapshots; ++s) {
            std::string name = dir.file("shots/s" + std::to_string(s));
            ASSERT_EQ(zqtest::readFile(name + ".txt"), base) << "session " << s;
            ASSERT_EQ(zqtest::readFile(name + ".attr"), baseAttr) << "session " << s;
        }
        std::string log = zqtest::readFile(trace);
        // The runs must have reached the windows: a trace without allocations checks nothing.
        ASSERT_NE(log.find("Malloc: "), std::string::npos) << log.substr(0, 2000);
        auto faults = unmatchedAllocations(log);
        for (const auto& fault : faults) ADD_FAILURE() << fault;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RandomRuns,
                         ::testing::Values(Case{32, ""}, Case{16, ""},
                                           Case{32, "selector.target.toml"},
                                           Case{16, "selector.target.toml"},
                                           Case{32, "dump.target.toml"},
                                           Case{16, "dump.target.toml"}),
                         [](const auto& test) {
                             std::string target = *test.param.target ? test.param.target : "sample";
                             return "build" + std::to_string(test.param.build) + "_" +
                                    target.substr(0, target.find('.'));
                         });

}  // namespace
