// zqhost end to end over a 1 GiB memory file (random bytes, the pattern once, in its last
// bytes): each run a process of its own, timed from its start to its exit, that loads the
// target and searches all of the file's segment. Two anchors in the same run, interleaved with
// it: ripgrep over the same file (`rg -c -F -a`, a process too), and the cost of touching every
// page of the file, in this process: the file opened, mapped, its pages faulted in and all of
// its bytes summed, and let go. of_rg is zqhost's time over ripgrep's, of_touch over the
// touch's, and peak_rss_of_file zqhost's peak resident size over the file's size.
//
// BM_FindInFileTarget runs `zqhost -c "find 8F:0 'Zq!7x'"`; BM_DumpSearchInFileTarget the
// dump's own search (Ctrl-S, Ctrl-N) from a script. The file (random bytes) and the target are
// made once in $ZQ_BENCH_DIR, or in a folder under /tmp, and kept for the next run: 1 GiB of
// disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr uint64_t kFileSize = 1ull << 30;
const char kText[] = "Zq!7x";
constexpr size_t kTextSize = sizeof kText - 1;
// Where zqhost finds it: the segment 8F starts at the file's first byte.
const char kHitFound[] = "008F:3FFFFFFB\ncount 1\n";
const char kHitShown[] = ":3FFFFFFB 5A 71 21 37 78";

struct Made {
    std::filesystem::path folder;
    std::filesystem::path data;
    std::string error;
};

// Whether the file at `path` is the one this bench makes: its size, and the pattern at its end.
bool madeAlready(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != kFileSize) return false;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kFileSize - kTextSize));
    std::string tail(kTextSize, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(kTextSize));
    return in && tail == kText;
}

// The file, the target over it and the script that searches it.
Made makeFiles() {
    Made made;
    const char* given = std::getenv("ZQ_BENCH_DIR");
    made.folder =
        given ? std::filesystem::path(given) : std::filesystem::path("/tmp/zq-filesearch");
    std::filesystem::create_directories(made.folder);
    made.data = made.folder / "hit-at-end.bin";
    if (!madeAlready(made.data)) {
        std::ofstream out(made.data, std::ios::binary | std::ios::trunc);
        std::mt19937_64 random(29);
        std::vector<uint64_t> chunk(1 << 17);
        for (uint64_t done = 0; done < kFileSize; done += chunk.size() * 8) {
            for (auto& word : chunk) word = random();
            if (done + chunk.size() * 8 == kFileSize)
                std::memcpy(reinterpret_cast<char*>(chunk.data()) + chunk.size() * 8 - kTextSize,
                            kText, kTextSize);
            out.write(reinterpret_cast<const char*>(chunk.data()),
                      static_cast<std::streamsize>(chunk.size() * 8));
        }
        if (!out) made.error = "cannot write " + made.data.string();
    }
    std::ofstream(made.folder / "hit.target.toml")
        << "name = \"file\"\n\n[debugger]\nprocess_handle = 0x5C\ncode_selector = 0x1F\n"
           "data_selector = 0x27\n\n[[descriptor]]\nselector = 0x8F\nbase = 0x10000000\n"
           "limit = 0x3FFFFFFF\naccess = 0xF3\ngranular = true\nbig = true\n\n[[memory]]\n"
           "address = 0x10000000\nfile = \"hit-at-end.bin\"\n";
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

// The bytes' sum, at the speed memory gives them: 64 bytes a step in four independent sums.
uint64_t sumOf(const uint8_t* bytes, size_t size) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, b = zero, c = zero, d = zero;
    const auto* v = reinterpret_cast<const __m128i*>(bytes);
    for (size_t i = 0; i + 4 <= size / 16; i += 4) {
        a = _mm_add_epi64(a, _mm_sad_epu8(_mm_load_si128(v + i), zero));
        b = _mm_add_epi64(b, _mm_sad_epu8(_mm_load_si128(v + i + 1), zero));
        c = _mm_add_epi64(c, _mm_sad_epu8(_mm_load_si128(v + i + 2), zero));
        d = _mm_add_epi64(d, _mm_sad_epu8(_mm_load_si128(v + i + 3), zero));
    }
    __m128i all = _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(c, d));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(all)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all)));
#else
    uint64_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += bytes[i];
    return sum;
#endif
}

// The touch anchor: the file mapped, every page of it faulted in and every byte summed.
// The sum itself faults the pages in, as zqhost's search does: the kernel maps the pages
// around each fault (fault-around) that its page cache holds, which on this machine costs
// less than MAP_POPULATE or MADV_POPULATE_READ do up front (doc/performance.md). Returns the
// seconds, or a negative number when the file cannot be mapped.
double touchEveryPage(const std::filesystem::path& path) {
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    void* at = ::mmap(nullptr, kFileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) {
        ::close(fd);
        return -1;
    }
    benchmark::DoNotOptimize(sumOf(static_cast<const uint8_t*>(at), kFileSize));
    ::munmap(at, kFileSize);
    ::close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// zqhost's runs beside the anchors'; `found` checks zqhost's answer.
void againstAnchors(benchmark::State& state, const Made& made,
                    const std::vector<std::string>& zqhost, const std::function<bool()>& found) {
    const auto& f = made.folder;
    const std::vector<std::string> rg = {"rg", "-c", "-F", "-a", kText, made.data.string()};
    double zqTotal = 0, rgTotal = 0, touchTotal = 0;
    long peak = 0;
    for (auto _ : state) {
        Run z = runProcess(zqhost, (f / "zqhost.out").string());
        Run r = runProcess(rg, (f / "rg.out").string());
        double touch = touchEveryPage(made.data);
        state.SetIterationTime(z.seconds);
        if (z.status != 0 || !found()) return state.SkipWithError("zqhost did not find the hit");
        if (r.status != 0 || readAll(f / "rg.out") != "1\n")
            return state.SkipWithError("ripgrep (rg, tools/bootstrap.sh) did not find one hit");
        if (touch < 0) return state.SkipWithError("the file cannot be mapped");
        zqTotal += z.seconds;
        rgTotal += r.seconds;
        touchTotal += touch;
        peak = std::max(peak, z.peakKiB);
    }
    auto runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
    state.counters["rg_ms"] = rgTotal / runs * 1000;
    state.counters["of_rg"] = zqTotal / rgTotal;
    state.counters["touch_ms"] = touchTotal / runs * 1000;
    state.counters["of_touch"] = zqTotal / touchTotal;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["peak_rss_of_file"] = static_cast<double>(peak) * 1024 / kFileSize;
}

// The zqhost measured: this tree's, or another's named by $ZQ_BENCH_ZQHOST (to compare two
// builds on the same anchors).
std::string zqhostBinary() {
    const char* given = std::getenv("ZQ_BENCH_ZQHOST");
    return given ? given : ZQ_HOST_BINARY;
}

void BM_FindInFileTarget(benchmark::State& state) {
    Made made = makeFiles();
    if (!made.error.empty()) return state.SkipWithError(made.error.c_str());
    const auto& f = made.folder;
    againstAnchors(state, made,
                   {zqhostBinary(), "--build", "32", "--target", (f / "hit.target.toml").string(),
                    "-c", std::string("find 8F:0 '") + kText + "'"},
                   [&] { return readAll(f / "zqhost.out").find(kHitFound) != std::string::npos; });
}

void BM_DumpSearchInFileTarget(benchmark::State& state) {
    Made made = makeFiles();
    if (!made.error.empty()) return state.SkipWithError(made.error.c_str());
    const auto& f = made.folder;
    againstAnchors(
        state, made,
        {zqhostBinary(), "--build", "32", "--target", (f / "hit.target.toml").string(), "--script",
         (f / "search.zq").string(), "--snapshots", (f / "shots").string()},
        [&] { return readAll(f / "shots" / "done.txt").find(kHitShown) != std::string::npos; });
}

}  // namespace

BENCHMARK(BM_FindInFileTarget)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_DumpSearchInFileTarget)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

BENCHMARK_MAIN();
