// The byte search over 64 MiB at every pattern length, 1 to 16 bytes, against glibc's memmem
// over the same bytes in the same run (memchr for one byte, as memmem itself does): the rate
// of each (GB/s) and the search's share of the anchor's (of_anchor). Three kinds of bytes:
//   kind 0, random bytes searched for a pattern that only the last bytes hold;
//   kind 1, zeros searched for a pattern of other bytes, the same;
//   kind 2, English text (words drawn from a built-in list at their rough frequencies) searched
//     for the first bytes of a common phrase, every match listed (as find lists them) and the
//     anchor memmem again from behind each match.
// Kinds 0 and 1 go through the dump window's search, its looks at the keyboard included.
// `file` 0 puts the bytes in committed memory, 1 in a file mapped read-only (made in /tmp and
// removed again), both under a granular data selector.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "dump/search.h"
#include "dump/uidmp.h"
#include "machine/filemapping.h"
#include "machine/machine.h"
#include "rules/scanner.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace {

constexpr uint16_t kData = 0x008F;
constexpr uint16_t kOwnData = 0x0027;
constexpr uint32_t kBase = 0x01000000;
constexpr uint32_t kSize = 64u << 20;
const char kOther[] = "Zq!7x#Kp@9vW&m2Q";
const char kPhrase[] = " the people of t";

class Parent : public zquser::UiWindow {
  public:
    Parent() : UiWindow({1, 1, 80, 20}, " Parent ") {}
};

// English-looking text: words from a list, the common ones far more often, with spaces and
// now and then a full stop and a line break.
std::vector<uint8_t> englishText(uint32_t size) {
    static const char* const words[] = {
        "the",   "of",     "and",   "to",    "a",      "in",      "is",      "that",    "for",
        "it",    "as",     "was",   "with",  "be",     "by",      "on",      "not",     "he",
        "this",  "are",    "or",    "his",   "from",   "at",      "which",   "but",     "have",
        "an",    "had",    "they",  "you",   "were",   "their",   "one",     "all",     "we",
        "can",   "her",    "has",   "there", "been",   "if",      "more",    "when",    "will",
        "would", "who",    "so",    "no",    "people", "time",    "world",   "house",   "water",
        "small", "number", "under", "great", "public", "country", "program", "license", "work"};
    constexpr size_t kWords = sizeof words / sizeof words[0];
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    std::mt19937 random(17);
    // Zipf-like: word i drawn with weight 1 / (i + 1).
    std::vector<double> weights(kWords);
    for (size_t i = 0; i < kWords; ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    while (out.size() < size) {
        const char* w = words[pick(random)];
        out.insert(out.end(), w, w + std::strlen(w));
        auto r = random() % 20;
        out.push_back(r == 0 ? '.' : ' ');
        if (r == 0) out.push_back(random() % 3 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// The bytes of one kind for a pattern, and the pattern.
std::vector<uint8_t> bytesOf(int kind, const std::vector<uint8_t>& pattern) {
    if (kind == 2) return englishText(kSize);
    std::vector<uint8_t> bytes(kSize, 0);
    if (kind == 0) {
        std::mt19937 random(11);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        // No match before the end: a first byte alone, or the first two, or the whole.
        size_t n = pattern.size();
        for (size_t i = 0; i + n <= bytes.size(); ++i) {
            if (n <= 2 ? bytes[i] == pattern[0] && (n == 1 || bytes[i + 1] == pattern[1])
                       : std::memcmp(bytes.data() + i, pattern.data(), n) == 0)
                bytes[i + n - 1] ^= 0x55;
        }
    }
    std::memcpy(bytes.data() + kSize - pattern.size(), pattern.data(), pattern.size());
    return bytes;
}

// The bytes where the search meets them: written into committed memory, or a file mapped.
// Returns where the anchor reads them.
const uint8_t* place(const std::vector<uint8_t>& bytes, bool file) {
    auto& memory = zqm::machine().memory();
    memory.commit(kBase, kSize);
    if (!file) {
        memory.write(kBase, bytes.data(), kSize);
        return nullptr;
    }
    char path[] = "/tmp/zq-scanlength-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return nullptr;
    ::unlink(path);
    if (::write(fd, bytes.data(), kSize) != static_cast<ssize_t>(kSize)) return nullptr;
    void* at = ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return nullptr;
    std::shared_ptr<const uint8_t> mapped(static_cast<const uint8_t*>(at), [fd](const uint8_t* p) {
        ::munmap(const_cast<uint8_t*>(p), kSize);
        ::close(fd);
    });
    auto mapping = zqm::FileMapping::adopt(mapped, kSize, fd);
    memory.mapReadOnly(kBase, zqm::FileMapping::storage(mapping), kSize);
    return static_cast<const uint8_t*>(at);
}

// Every match of the anchor, memmem again from behind each (memchr for one byte).
uint64_t anchorMatches(const uint8_t* bytes, const std::vector<uint8_t>& p, bool every) {
    uint64_t count = 0;
    const uint8_t* at = bytes;
    const uint8_t* end = bytes + kSize;
    while (at < end) {
        const void* hit = p.size() == 1
                              ? std::memchr(at, p[0], static_cast<size_t>(end - at))
                              : memmem(at, static_cast<size_t>(end - at), p.data(), p.size());
        if (!hit) break;
        ++count;
        if (!every) break;
        at = static_cast<const uint8_t*>(hit) + 1;
    }
    return count;
}

class NoLooks final : public zquser::rules::SearchProgress {
  public:
    bool goOn() override { return true; }
};

class Count final : public zquser::rules::MatchSink {
  public:
    bool another(uint32_t) override {
        ++hits;
        return true;
    }
    uint64_t hits = 0;
};

void BM_SearchLength(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const auto n = static_cast<size_t>(state.range(1));
    const bool file = state.range(2) != 0;
    zqbench::setUpWorld(kOwnData);
    auto& m = zqm::machine();
    m.setInputRequest([] { zqm::machine().keyboard().press(zquser::KEY_ESC); });
    m.ldt().set(zqm::selectorIndex(kData),
                zqm::Descriptor::make(kBase, (kSize >> 12) - 1, 0xF3, true, true));
    const char* source = kind == 2 ? kPhrase : kOther;
    std::vector<uint8_t> pattern(source, source + n);
    std::vector<uint8_t> bytes = bytesOf(kind, pattern);
    const uint8_t* mapped = place(bytes, file);
    const uint8_t* anchorBytes = mapped ? mapped : bytes.data();
    std::string text = "'" + std::string(source, n) + "'";
    Parent parent;
    zquser::UiDumpWindow window(&parent, kData, 0);
    window.setFrameStyle(1);
    window.draw(window.flags, 0x1E, 0x1F);
    zquser::SegmentSource segment(*window.descriptor, kData, true);
    double searchTotal = 0;
    double anchorTotal = 0;
    // The search and the anchor take turns at going first, so that neither finds more of the
    // bytes in the caches than the other.
    bool anchorFirst = false;
    for (auto _ : state) {
        uint64_t anchored = 0;
        auto anchor = [&] {
            auto t0 = std::chrono::steady_clock::now();
            anchored = anchorMatches(anchorBytes, pattern, kind == 2);
            anchorTotal +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        if (anchorFirst) anchor();
        auto t0 = std::chrono::steady_clock::now();
        uint64_t found = 0;
        if (kind == 2) {
            NoLooks looks;
            Count count;
            zquser::rules::Scanner scanner(pattern.data(), static_cast<int>(n), kSize - 1, segment,
                                           looks, zquser::kSearchBlockSize, &count);
            scanner.scan(0);
            found = count.hits;
        } else {
            found = window.search(text.c_str(), 0) == kSize - n ? 1 : 0;
        }
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!anchorFirst) anchor();
        anchorFirst = !anchorFirst;
        state.SetIterationTime(took);
        searchTotal += took;
        if (found != anchored || found == 0) {
            state.SkipWithError("the search gave another answer than the anchor");
            break;
        }
    }
    double runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t{kSize});
    state.counters["GBps"] = static_cast<double>(kSize) * runs / searchTotal / 1e9;
    state.counters["anchor_GBps"] = static_cast<double>(kSize) * runs / anchorTotal / 1e9;
    state.counters["of_anchor"] = anchorTotal / searchTotal;
}

}  // namespace

BENCHMARK(BM_SearchLength)
    ->ArgNames({"kind", "bytes", "file"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);

BENCHMARK_MAIN();
