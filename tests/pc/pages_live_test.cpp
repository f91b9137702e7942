// zqhost's print pages and translate on the test guests in qemu-system-i386 (guest.asm:
// two-level paging with CR4.PSE, 4 KiB pages, a 4 MiB page, a page mapped twice through a
// supervisor directory entry; paeguest.asm: PAE with EFER.NXE, 4 KiB and 2 MiB pages laid out
// as a kernel's), both plug-ins, against QEMU's own monitor: `print pages` expanded to 4 KiB pages
// maps every linear page to the physical page `info tlb` gives (expanded the same way), its leaf
// bits are the flags `info tlb` prints, its runs fall within `info mem`'s ranges and together make
// them; the permissions combined over both levels are those of the guest's known tables. The
// same through the stub alone and through the RAM file, and a stop saved by save-target opens
// again with the same `print pages` and `translate`. One boot for each guest.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One 4 KiB page of a map: its physical page and its leaf bits as `info tlb` letters.
struct Page {
    uint64_t physical = 0;
    std::string bits;  // "XGDACTUW" positions, '-' where clear
    bool operator==(const Page&) const = default;
};
using Map = std::map<uint64_t, Page>;

// `info tlb`: "LINEAR: PHYSICAL XGPDACTUW" a page or a large page (4 MiB, or 2 MiB under PAE),
// the large one expanded to its 4 KiB pages.
Map tlbMap(const std::string& text, uint64_t large) {
    Map map;
    const std::regex line(
        R"(([0-9a-f]{8,16}): ([0-9a-f]{8,16}) ([-X])([-G])([-P])([-D])([-A])([-C])([-T])([-U])([-W]))");
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        // QEMU prints a PAE entry's address with its execute-disable bit.
        uint64_t linear = std::stoull(m[1], nullptr, 16),
                 physical = std::stoull(m[2], nullptr, 16) & 0x000FFFFFFFFFF000ULL;
        std::string bits = m[3].str() + m[4].str() + m[6].str() + m[7].str() + m[8].str() +
                           m[9].str() + m[10].str() + m[11].str();
        uint64_t size = m[5] == "P" ? large : 0x1000;
        for (uint64_t at = 0; at < size; at += 0x1000) map[linear + at] = {physical + at, bits};
    }
    return map;
}

// A run of `print pages`.
struct MapRun {
    uint64_t first = 0, last = 0, physical = 0;
    std::string page;
    int w = 0, u = 0, nx = 0, g = 0, pwt = 0, pcd = 0, a = 0, d = 0;
    std::string note;
};

std::vector<MapRun> runsOf(const std::string& text) {
    std::vector<MapRun> runs;
    const std::regex line(
        R"(^([0-9A-F]{8})-([0-9A-F]{8}) ([0-9A-F]{10}) [0-9A-F]{8,9} (4K|4M|2M) +([01]) ([01]) ([-01]) +([01]) ([01]) +([01]) +[01] +([01]) ([01]) (.*)$)");
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        auto n = [&](size_t i) { return m[i] == "-" ? 0 : std::stoi(m[i]); };
        runs.push_back({std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16),
                        std::stoull(m[3], nullptr, 16), m[4], n(5), n(6), n(7), n(8), n(9), n(10),
                        n(11), n(12), m[13]});
    }
    return runs;
}

// The runs expanded to 4 KiB pages, each with the leaf bits `info tlb` shows: of the combined
// W and U, where the directory entry allows both (then they are the leaf's own).
Map pagesMap(const std::vector<MapRun>& runs, const std::map<uint64_t, std::string>& leafAccess) {
    Map map;
    for (const MapRun& r : runs)
        for (uint64_t at = r.first; at < r.last; at += 0x1000) {
            std::string bits = std::string(r.nx ? "X" : "-") + (r.g ? "G" : "-") +
                               (r.d ? "D" : "-") + (r.a ? "A" : "-") + (r.pcd ? "C" : "-") +
                               (r.pwt ? "T" : "-") + (r.u ? "U" : "-") + (r.w ? "W" : "-");
            auto own = leafAccess.find(at);
            if (own != leafAccess.end()) bits.replace(6, 2, own->second);
            map[at] = {r.physical + (at - r.first), bits};
        }
    return map;
}

// `info mem`: "FIRST-END SIZE urw".
struct Range {
    uint64_t first, end;
    std::string prot;
};
std::vector<Range> memRanges(const std::string& text) {
    std::vector<Range> ranges;
    const std::regex line(R"(([0-9a-f]{8,16})-([0-9a-f]{8,16}) [0-9a-f]{8,16} ([-u])([-r])([-w]))");
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            ranges.push_back({std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16),
                              m[3].str() + m[5].str()});
    }
    return ranges;
}

class PagesLive : public ::testing::Test {
  protected:
    // Boots `image` with its RAM in a file.
    void boot(const char* image, const std::string& cpu = "") {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        pc = std::make_unique<zqtest::QemuGuest>(image, zqtest::GuestRam::kInFile, cpu);
        ASSERT_TRUE(pc->ready());
    }
    zqtest::ProcessResult run(int build, const std::vector<std::string>& source,
                              const std::string& script) {
        std::vector<std::string> argv{ZQ_HOST_BINARY, "--build", std::to_string(build)};
        argv.insert(argv.end(), source.begin(), source.end());
        argv.insert(argv.end(), {"--script", dir.write("s.zq", script)});
        return zqtest::runProcess(argv, {{"ZQUSER", zqtest::kUnset},
                                         {"ZQUSERLOG", zqtest::kUnset},
                                         {"ZQUSEROPT", zqtest::kUnset}});
    }
    // `print pages` and then `script` through the stub: the runs checked against info tlb
    // (large pages of `large` bytes; `leafAccess` the leaf entries' own U and W where the
    // combined ones differ) and info mem; the whole output.
    std::string checkedAgainstQemu(const std::string& script, uint64_t large,
                                   const std::map<uint64_t, std::string>& leafAccess,
                                   std::vector<MapRun>& runs) {
        std::string tlb = pc->monitor("info tlb"), mem = pc->monitor("info mem");
        auto first = run(32, {"--gdb", pc->address()}, "print pages\n" + script);
        EXPECT_EQ(first.status, 0) << first.err;
        // Nothing of the map changed meanwhile: the guest only runs its idle loop.
        EXPECT_EQ(pc->monitor("info tlb"), tlb);
        runs = runsOf(first.out.substr(0, first.out.find("LEVEL ")));
        Map tlbPages = tlbMap(tlb, large), ours = pagesMap(runs, leafAccess);
        EXPECT_GT(tlbPages.size(), 8000u) << tlb.substr(0, 2000);
        EXPECT_EQ(ours.size(), tlbPages.size());
        size_t wrong = 0;
        for (const auto& [linear, page] : tlbPages) {
            auto found = ours.find(linear);
            bool same = found != ours.end() && found->second == page;
            EXPECT_TRUE(same || wrong > 0)
                << std::hex << linear << " " << page.physical << " " << page.bits;
            wrong += !same;
        }
        EXPECT_EQ(wrong, 0u);
        // Every run within one of info mem's ranges (whose protection is the combined U and
        // W), and the runs in each range cover it.
        std::vector<Range> ranges = memRanges(mem);
        EXPECT_FALSE(ranges.empty()) << mem;
        for (const Range& range : ranges) {
            uint64_t covered = 0;
            for (const MapRun& r : runs) {
                if (r.last < range.first || r.first >= range.end) continue;
                EXPECT_GE(r.first, range.first) << std::hex << r.first;
                EXPECT_LT(r.last, range.end) << std::hex << r.last;
                EXPECT_EQ(std::string(r.u ? "u" : "-") + (r.w ? "w" : "-"), range.prot)
                    << std::hex << r.first;
                covered += r.last + 1 - r.first;
            }
            EXPECT_EQ(covered, range.end - range.first) << std::hex << range.first;
        }
        return first.out;
    }
    // The same through the RAM file, in both builds, and a stop saved and opened again.
    void sameEverywhere(const std::string& script, const std::string& expected) {
        std::vector<std::string> ram{"--gdb", pc->address(), "--gdb-ram", pc->ramFile()};
        std::string saved = dir.file("stop.toml");
        for (int build : {32, 16}) {
            auto viaRam = run(build, ram, "print pages\n" + script + "save-target " + saved + "\n");
            ASSERT_EQ(viaRam.status, 0) << viaRam.err;
            EXPECT_EQ(viaRam.out, expected) << build;
            auto reopened = run(build, {"--target", saved}, "print pages\n" + script);
            ASSERT_EQ(reopened.status, 0) << reopened.err;
            EXPECT_EQ(reopened.out, expected) << build;
        }
        EXPECT_NE(zqtest::readFile(saved).find("[[page_table]]"), std::string::npos);
    }
    static MapRun runAt(const std::vector<MapRun>& runs, uint64_t linear) {
        for (const MapRun& r : runs)
            if (r.first <= linear && linear <= r.last) return r;
        return MapRun{};
    }
    static uint64_t physicalAt(const std::vector<MapRun>& runs, uint64_t linear) {
        MapRun r = runAt(runs, linear);
        return r.physical + (linear - r.first);
    }

    std::unique_ptr<zqtest::QemuGuest> pc;
    zqtest::TempDir dir;
};

TEST_F(PagesLive, TwoLevelMapIsQemusAndASavedStopShowsItAgain) {
    boot(ZQ_PC_GUEST);
    const std::string script =
        "translate 0x800123\ntranslate 0x2000000\ntranslate 0x2400010\ntranslate 0x2401000\n"
        "translate 0x900000\ntranslate 0x3000000\n";
    // The two pages of the table behind a supervisor directory entry: their own entries say
    // user and writable for the first, read-only supervisor for the second: the combined
    // columns say supervisor for both.
    std::vector<MapRun> runs;
    std::string out =
        checkedAgainstQemu(script, 0x400000, {{0x2400000, "UW"}, {0x2401000, "--"}}, runs);
    // The guest's own tables: the permissions over both levels.
    MapRun large = runAt(runs, 0x2000000), twice = runAt(runs, 0x2400000),
           uncached = runAt(runs, 0x2401000);
    EXPECT_EQ(large.page, "4M");
    EXPECT_EQ(physicalAt(runs, 0x2000000), 0x400000u);
    EXPECT_EQ(std::vector<int>({large.w, large.u, large.g}), std::vector<int>({1, 0, 1}));
    EXPECT_EQ(physicalAt(runs, 0x2400000), 0x1800000u);
    EXPECT_EQ(std::vector<int>({twice.w, twice.u}), std::vector<int>({1, 0}));
    EXPECT_EQ(std::vector<int>({uncached.w, uncached.u, uncached.pcd, uncached.pwt}),
              std::vector<int>({0, 0, 1, 1}));
    EXPECT_EQ(physicalAt(runs, 0x800000), 0x1800000u);
    EXPECT_EQ(runAt(runs, 0x900000).page, "") << "the hole is not mapped";
    EXPECT_NE(out.find("PHYSICAL 0001800123 -                4K writable user"), std::string::npos)
        << out;
    EXPECT_NE(out.find("STOP     -          -                not present: the PTE at "
                       "0000203400 has its P bit clear"),
              std::string::npos)
        << out;
    sameEverywhere(script, out);
}

// The processor QEMU gives the guest has the execute-disable bit, which the guest turns on.
TEST_F(PagesLive, PaeMapIsQemusAndASavedStopShowsItAgain) {
    boot(ZQ_PC_PAEGUEST, "qemu32,+nx");
    const std::string script =
        "translate 0x8001000\ntranslate 0x8200000\ntranslate 0xC1000000\n"
        "translate 0xF880F000\ntranslate 0x40000000\n";
    std::vector<MapRun> runs;
    std::string out = checkedAgainstQemu(script, 0x200000, {}, runs);
    // Code read-only and executable, data writable and not; the kernel's map of memory one run
    // of 2 MiB pages after its first 16 MiB; the vmalloc area's guard pages left out.
    MapRun code = runAt(runs, 0x8001000), data = runAt(runs, 0x8200000),
           text = runAt(runs, 0xC0000000), kernel = runAt(runs, 0xC1000000);
    EXPECT_EQ(std::vector<int>({code.w, code.u, code.nx}), std::vector<int>({0, 1, 0}));
    EXPECT_EQ(std::vector<int>({data.w, data.u, data.nx}), std::vector<int>({1, 1, 1}));
    EXPECT_EQ(std::vector<uint64_t>({text.first, text.last, uint64_t(text.nx)}),
              std::vector<uint64_t>({0xC0000000, 0xC0FFFFFF, 0}));
    EXPECT_EQ(std::vector<uint64_t>({kernel.first, kernel.last, uint64_t(kernel.nx)}),
              std::vector<uint64_t>({0xC1000000, 0xF7FFFFFF, 1}));
    EXPECT_EQ(kernel.page, "2M");
    EXPECT_EQ(runAt(runs, 0xF880F000).page, "") << "a guard page";
    EXPECT_EQ(physicalAt(runs, 0xF8810000), 0x2010000u);
    EXPECT_NE(out.find("PDE      0000404040 8000000001000183 P W G PS NX\n"
                       "PHYSICAL 0001000000 -                2M writable supervisor no-execute "
                       "global\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("PDE      0000402000 0000000000000000 not-present\n"
                       "STOP     -          -                not present: the PDE at 0000402000 "
                       "has its P bit clear\n"),
              std::string::npos)
        << out;
    sameEverywhere(script, out);
}

}  // namespace
