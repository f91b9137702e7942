// zqhost end to end over a 1 GiB memory file: load the target, open the dump of the file's
// segment and search all of it for bytes that are not there, against `grep -c -F -a` over the
// same file in the same run (the anchor). Each run is a process of its own, timed from its
// start to its exit; of_grep is zqhost's time over grep's, and peak_rss_of_file zqhost's peak
// resident size over the file's size.
//
// The file (random bytes) and the target are made once in $ZQ_BENCH_DIR, or in a folder under
// /tmp, and kept for the next run: 1 GiB of disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr uint64_t kFileSize = 1ull << 30;
const char kText[] = "Zq!7x";

struct Made {
    std::filesystem::path folder;
    std::string error;
};

// The file, the target over it and the script that searches it.
Made makeFiles() {
    Made made;
    const char* given = std::getenv("ZQ_BENCH_DIR");
    made.folder =
        given ? std::filesystem::path(given) : std::filesystem::path("/tmp/zq-filesearch");
    std::filesystem::create_directories(made.folder);
    auto data = made.folder / "data.bin";
    std::error_code ec;
    if (std::filesystem::file_size(data, ec) != kFileSize) {
        std::ofstream out(data, std::ios::binary | std::ios::trunc);
        std::mt19937_64 random(29);
        std::vector<uint64_t> chunk(1 << 17);
        for (uint64_t done = 0; done < kFileSize; done += chunk.size() * 8) {
            for (auto& word : chunk) word = random();
            out.write(reinterpret_cast<const char*>(chunk.data()),
                      static_cast<std::streamsize>(chunk.size() * 8));
        }
        if (!out) made.error = "cannot write " + data.string();
    }
    std::ofstream(made.folder / "file.target.toml")
        << "name = \"file\"\n\n[debugger]\nprocess_handle = 0x5C\ncode_selector = 0x1F\n"
           "data_selector = 0x27\n\n[[descriptor]]\nselector = 0x8F\nbase = 0x10000000\n"
           "limit = 0x3FFFFFFF\naccess = 0xF3\ngranular = true\nbig = true\n\n[[memory]]\n"
           "address = 0x10000000\nfile = \"data.bin\"\n";
    std::ofstream(made.folder / "search.zq")
        << "key Ctrl-Enter Ctrl-S\ntype \"8F\"\nkey Enter Enter Ctrl-N\ntype \"'" << kText
        << "'\"\nkey Enter\nsnapshot done\nkey Esc Esc Esc\n";
    return made;
}

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// One process from its start to its exit, its output to `output`.
Run runProcess(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Run run;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        run.peakKiB = usage.ru_maxrss;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_FileTargetSearchVsGrep(benchmark::State& state) {
    Made made = makeFiles();
    if (!made.error.empty()) {
        state.SkipWithError(made.error.c_str());
        return;
    }
    const auto& f = made.folder;
    const std::vector<std::string> zqhost = {ZQ_HOST_BINARY,
                                             "--build",
                                             "32",
                                             "--target",
                                             (f / "file.target.toml").string(),
                                             "--script",
                                             (f / "search.zq").string(),
                                             "--snapshots",
                                             (f / "shots").string()};
    const std::vector<std::string> grep = {"grep", "-c",  "-F",
                                           "-a",   kText, (f / "data.bin").string()};
    double zqTotal = 0;
    double grepTotal = 0;
    long peak = 0;
    for (auto _ : state) {
        Run z = runProcess(zqhost, (f / "zqhost.out").string());
        Run g = runProcess(grep, (f / "grep.out").string());
        state.SetIterationTime(z.seconds);
        if (z.status != 0 ||
            readAll(f / "shots" / "done.txt").find("No further matches") == std::string::npos) {
            state.SkipWithError("zqhost did not search the file to its end");
            return;
        }
        if (readAll(f / "grep.out") != "0\n") {
            state.SkipWithError("grep found the text");
            return;
        }
        zqTotal += z.seconds;
        grepTotal += g.seconds;
        peak = std::max(peak, z.peakKiB);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
    state.counters["grep_s"] = grepTotal / static_cast<double>(state.iterations());
    state.counters["of_grep"] = zqTotal / grepTotal;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["peak_rss_of_file"] = static_cast<double>(peak) * 1024 / kFileSize;
}

}  // namespace

BENCHMARK(BM_FileTargetSearchVsGrep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
