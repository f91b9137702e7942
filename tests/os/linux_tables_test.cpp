// The protected-mode world of a real operating system: the Debian kernel's paging (PAE in the
// 686-pae flavour, two-level in the 686 one), its IDT and its task state segment, at a stop in
// one of its user programs and at a stop in the kernel, as QEMU's own monitor shows them. Each
// case stops the guest, reads what QEMU says through the human monitor while the guest stands
// there, and runs zqhost at that stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/os/linux_boot.h"
#include "tests/os/monitor_maps.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using zqos::Flavour;

enum class Stop { kUser, kKernel };

std::string hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::optional<uint32_t> registerField(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
}

// What QEMU says of the stop, read while the guest stands at it.
struct Observed {
    zqtest::KernelStop stop;
    uint32_t cr4 = 0, idtBase = 0, idtLimit = 0, trBase = 0, trLimit = 0;
    std::string tlbText, memText;
    std::vector<zqos::TlbLine> tlb;
    std::vector<zqos::MemRange> mem;
    // `gva2gpa` of a few linear addresses: inside the first and the last page of each line.
    std::map<uint32_t, std::string> translated;
    // The IDT up to IDTR's limit and the TSS's first 104 bytes, as the monitor's `x` reads them
    // (through the stop's own page tables); empty where it could not.
    std::string idt, tss;
};

// The bytes of a monitor `x /Nwx ADDR` answer ("ADDRESS: 0xWORD ..." lines), in order; empty
// when its lines do not run on from `address` or hold fewer than `size` bytes.
std::string monitorBytes(const std::string& text, uint32_t address, uint32_t size) {
    static const std::regex line(R"(^([0-9a-f]{8,16}): ((?:0x[0-9a-f]{8} ?)+)\r?$)");
    std::string bytes;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        if (std::stoull(m[1], nullptr, 16) != uint64_t{address} + bytes.size()) return "";
        std::istringstream words(m[2].str());
        for (std::string w; words >> w;) {
            auto value = static_cast<uint32_t>(std::stoul(w, nullptr, 16));
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
        }
    }
    if (bytes.size() < size) return "";
    return bytes.substr(0, size);
}

// A stop of one flavour's boot and what QEMU says of it.
class TablesAtAStop : public ::testing::Test {
  protected:
    virtual Flavour flavour() const = 0;
    virtual Stop where() const = 0;

    void SetUp() override {
        std::string why;
        boot = zqos::LinuxBoot::of(flavour(), why);
        if (!boot) GTEST_SKIP() << why;
        ASSERT_TRUE(boot->ready()) << boot->error();
        if (where() == Stop::kKernel && !boot->noSystemMap().empty())
            GTEST_SKIP() << boot->noSystemMap();
    }

    bool pae() const { return flavour() == Flavour::kPae; }

    // Samples for gva2gpa: a byte inside the first page and inside the last page of each line.
    static std::vector<uint32_t> samples(const std::vector<zqos::TlbLine>& tlb) {
        std::vector<uint32_t> out;
        for (const auto& l : tlb) {
            out.push_back(l.linear + 0x123);
            if (l.size > 0x1000) out.push_back(l.linear + l.size - 0x1000 + 0x7F8);
        }
        return out;
    }

    // Stops the guest where the case says and reads QEMU's view of it (`gva2gpa` of samples()
    // too, a monitor command each, with `translations`).
    Observed observe(bool translations = false) {
        Observed o;
        std::string error;
        auto read = [&](zqhost::GdbClient&) {
            zqtest::QemuKernel& q = boot->qemu();
            std::string regs = q.monitor("info registers");
            o.cr4 = registerField(regs, R"(CR4=([0-9a-f]{8}))").value_or(0);
            o.idtBase = registerField(regs, R"(IDT=\s*([0-9a-f]{8}))").value_or(0);
            o.idtLimit = registerField(regs, R"(IDT=\s*[0-9a-f]{8} ([0-9a-f]{8}))").value_or(0);
            o.trBase = registerField(regs, R"(TR =[0-9a-f]{4} ([0-9a-f]{8}))").value_or(0);
            o.trLimit =
                registerField(regs, R"(TR =[0-9a-f]{4} [0-9a-f]{8} ([0-9a-f]{8}))").value_or(0);
            auto dump = [&](uint32_t base, uint32_t size) {
                uint32_t words = (size + 3) / 4;
                return monitorBytes(
                    q.monitor("x /" + std::to_string(words) + "wx 0x" + hex(base, 8)), base, size);
            };
            o.idt = dump(o.idtBase, std::min<uint32_t>(o.idtLimit + 1, 256 * 8));
            o.tss = dump(o.trBase, 0x68);
            o.tlbText = q.monitor("info tlb");
            o.memText = q.monitor("info mem");
            auto tlb = zqos::parseInfoTlb(o.tlbText, pae(), error);
            if (!tlb || !translations) return;
            for (uint32_t at : samples(*tlb)) {
                std::string text = q.monitor("gva2gpa 0x" + hex(at, 8));
                std::smatch m;
                if (std::regex_search(text, m, std::regex(R"(gpa: 0x([0-9a-f]+))")))
                    o.translated[at] = m[1];
            }
        };
        o.stop = where() == Stop::kUser ? boot->userStop(zqos::Table::kSmall, read)
                                        : boot->kernelStop(read);
        auto tlb = zqos::parseInfoTlb(o.tlbText, pae(), error);
        auto mem = zqos::parseInfoMem(o.memText, error);
        EXPECT_TRUE(tlb && mem) << error;
        if (tlb) o.tlb = *tlb;
        if (mem) o.mem = *mem;
        return o;
    }

    zqos::LinuxBoot* boot = nullptr;
};

// QEMU's two views of the map, as the test reads them, agree with each other and with QEMU's
// own translation: the same pages in both, the permissions `info mem` combines over the levels
// within the leaf entry's, and each line's physical address (a large page's too, a byte in its
// last 4 KiB) what gva2gpa gives. The flavour's paging mode is the one the stop runs in, and the
// stop's code page is mapped for its privilege level.
class LinuxTables : public TablesAtAStop,
                    public ::testing::WithParamInterface<std::tuple<Flavour, Stop>> {
  protected:
    Flavour flavour() const override { return std::get<0>(GetParam()); }
    Stop where() const override { return std::get<1>(GetParam()); }
};

TEST_P(LinuxTables, MonitorMapsAgreeWithEachOther) {
    Observed o = observe(true);
    ASSERT_EQ(o.stop.cpl, where() == Stop::kUser ? 3u : 0u) << o.stop.text;
    EXPECT_EQ((o.cr4 >> 5) & 1, pae() ? 1u : 0u) << "CR4.PAE; CR4=" << hex(o.cr4, 8);
    ASSERT_FALSE(o.tlb.empty()) << o.tlbText;
    auto pages = zqos::expandTlb(o.tlb);
    auto ranges = zqos::expandMem(o.mem);
    ASSERT_EQ(pages.size(), ranges.size()) << o.memText;
    for (const auto& [linear, page] : pages) {
        auto r = ranges.find(linear);
        ASSERT_TRUE(r != ranges.end()) << hex(linear, 8) << " is in info tlb, not in info mem";
        EXPECT_TRUE(!r->second.first || zqos::hasFlag(page.flags, 'U')) << hex(linear, 8);
        EXPECT_TRUE(!r->second.second || zqos::hasFlag(page.flags, 'W')) << hex(linear, 8);
    }
    for (const auto& l : o.tlb)
        for (uint32_t at : samples({l})) {
            auto t = o.translated.find(at);
            ASSERT_TRUE(t != o.translated.end()) << "gva2gpa of " << hex(at, 8);
            uint64_t physical = l.physical + (at - l.linear);
            EXPECT_EQ(std::stoull(t->second, nullptr, 16), physical) << hex(at, 8);
        }
    auto code = pages.find(o.stop.eip & ~0xFFFu);
    ASSERT_TRUE(code != pages.end()) << "EIP " << hex(o.stop.eip, 8) << " is not mapped";
    EXPECT_EQ(zqos::hasFlag(code->second.flags, 'U'), where() == Stop::kUser);
    // The kernel's own map has large pages (its direct map), of the flavour's size.
    if (where() == Stop::kKernel) {
        bool large = false;
        for (const auto& l : o.tlb) large = large || l.size == (pae() ? 0x200000u : 0x400000u);
        EXPECT_TRUE(large) << o.tlbText;
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Where the program's functions lie: `nm -S` of its ELF file (its own symbols, kept in the
// build), name -> [start, end).
std::map<std::string, std::pair<uint32_t, uint32_t>> programFunctions() {
    auto nm = zqtest::runProcess({"/usr/bin/nm", "-S", zqos::LinuxBoot::initElf()});
    std::map<std::string, std::pair<uint32_t, uint32_t>> out;
    // "ADDRESS SIZE TYPE NAME"; a symbol without a size has three words.
    for (const std::string& line : linesOf(nm.out)) {
        std::istringstream words(line);
        std::string address, size, type, name;
        if (!(words >> address >> size >> type >> name) || (type != "t" && type != "T")) continue;
        auto at = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
        out[name] = {at, at + static_cast<uint32_t>(std::stoul(size, nullptr, 16))};
    }
    return out;
}

// The stops are where the symbols say: a kernel stop at the function System.map names (the
// kernel runs where it was linked, nokaslr), a user stop in the program's own spin loop, which
// its ELF file names.
TEST_P(LinuxTables, StopsAreWhereTheSymbolsSay) {
    zqtest::KernelStop stop =
        where() == Stop::kUser ? boot->userStop(zqos::Table::kSmall) : boot->kernelStop();
    if (where() == Stop::kKernel) {
        auto named = boot->symbolAt(stop.eip);
        ASSERT_TRUE(named) << hex(stop.eip, 8);
        EXPECT_EQ(named->first, zqos::LinuxBoot::kernelStopFunction());
        EXPECT_EQ(named->second, 0u);
        EXPECT_EQ(stop.cpl, 0u);
        return;
    }
    auto functions = programFunctions();
    ASSERT_TRUE(functions.count("spinForever")) << "no symbols in " << zqos::LinuxBoot::initElf();
    auto [from, to] = functions["spinForever"];
    EXPECT_TRUE(from <= stop.eip && stop.eip < to)
        << hex(stop.eip, 8) << " is not in spinForever " << hex(from, 8) << "-" << hex(to, 8);
    EXPECT_EQ(stop.cpl, 3u);
}

// What one zqhost run printed, command by command: each command's output starts at its
// header line.
std::vector<std::string> sections(const std::string& out) {
    static const char* const kHeaders[] = {"VEC KIND ", "FIELD  OFFSET ",
                                           "LINEAR            PHYSICAL", "LEVEL "};
    std::vector<std::string> parts;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        bool header = false;
        for (const char* h : kHeaders) header = header || line.rfind(h, 0) == 0;
        if (header || parts.empty()) parts.emplace_back();
        parts.back() += line + "\n";
    }
    return parts;
}

uint32_t little(const std::string& bytes, size_t at, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return v;
}

// The KIND word of a gate descriptor's type (its system bit clear).
std::string gateKind(unsigned type) {
    static const std::map<unsigned, std::string> kinds{
        {0x1, "tss16"},      {0x2, "ldt"},    {0x3, "tss16-busy"}, {0x4, "call16"},
        {0x5, "task"},       {0x6, "int16"},  {0x7, "trap16"},     {0x9, "tss32"},
        {0xB, "tss32-busy"}, {0xC, "call32"}, {0xE, "int32"},      {0xF, "trap32"}};
    auto k = kinds.find(type);
    return k == kinds.end() ? "reserved" : k->second;
}

// The row of `print idt` for gate `vector` of the bytes QEMU read, up to its SEGMENT column.
std::string expectedGate(unsigned vector, const std::string& idt) {
    std::string d = idt.substr(vector * 8, 8);
    auto access = static_cast<uint8_t>(d[5]);
    unsigned type = access & 0x0F;
    std::string kind = (access & 0x10) ? ((access & 0x08) ? "code" : "data") : gateKind(type);
    if (d == std::string(8, '\0')) kind = "empty";
    std::string place = "----:--------";
    bool trapOrInterrupt =
        !(access & 0x10) && (type == 6 || type == 7 || type == 0xE || type == 0xF);
    if (trapOrInterrupt || (!(access & 0x10) && type == 5)) {
        place = hex(little(d, 2, 2), 4) + ":";
        uint32_t offset = little(d, 0, 2) | (type >= 8 ? little(d, 6, 2) << 16 : 0);
        place += type == 5 ? "--------" : hex(offset, 8);
    }
    char row[96];
    std::snprintf(row, sizeof row, "%02X  %-10s %s %u   %u ", vector, kind.c_str(), place.c_str(),
                  (access >> 5) & 3u, access >> 7);
    return row;
}

// zqhost at stops of the boot: its `print idt` and `print tss` against the bytes QEMU reads
// at IDTR's and TR's bases, and a saved stop that opens again with the same output.
class ZqhostTables : public TablesAtAStop,
                     public ::testing::WithParamInterface<std::tuple<Flavour, Stop, int>> {
  protected:
    Flavour flavour() const override { return std::get<0>(GetParam()); }
    Stop where() const override { return std::get<1>(GetParam()); }
    int build() const { return std::get<2>(GetParam()); }

    // zqhost on the stop that observe() left (through the RAM file at a user stop, the stub
    // alone at a kernel stop), or on a saved one, with `script`.
    zqtest::ProcessResult run(const std::string& script, const std::string& target = "") {
        std::vector<std::string> argv{ZQ_HOST_BINARY, "--build", std::to_string(build()),
                                      "--script", dir.write("s.zq", script)};
        if (!target.empty()) {
            argv.insert(argv.end(), {"--target", target});
        } else {
            argv.insert(argv.end(), {"--gdb", boot->qemu().address()});
            if (where() == Stop::kUser)
                argv.insert(argv.end(), {"--gdb-ram", boot->qemu().ramFile()});
        }
        return zqtest::runProcess(argv,
                                  {{"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
    }

    zqtest::TempDir dir;
};

// Every gate up to IDTR's limit: vector, kind, selector:offset, DPL and present as the bytes
// give them, and the kernel's gates all reach a present code segment (the double fault's task
// gate an available TSS). The TSS: every field of the 32-bit form the bytes at its offset, TR's
// base and limit those QEMU holds, and the descriptor busy.
TEST_P(ZqhostTables, IdtAndTssAreTheKernels) {
    Observed o = observe();
    ASSERT_EQ(o.stop.cpl, where() == Stop::kUser ? 3u : 0u) << o.stop.text;
    ASSERT_EQ(o.idt.size(), std::min<uint32_t>(o.idtLimit + 1, 256 * 8)) << "x at the IDT";
    ASSERT_EQ(o.tss.size(), 0x68u) << "x at the TSS";
    auto live = run("print idt\nprint tss\n");
    ASSERT_EQ(live.status, 0) << live.err;
    auto parts = sections(live.out);
    ASSERT_EQ(parts.size(), 2u) << live.out;
    auto idt = linesOf(parts[0]);
    ASSERT_EQ(idt.size(), 1 + o.idt.size() / 8) << parts[0];
    unsigned tasks = 0;
    for (unsigned v = 0; v < o.idt.size() / 8; ++v) {
        std::string expected = expectedGate(v, o.idt), row = idt[1 + v];
        EXPECT_EQ(row.substr(0, expected.size()), expected) << "vector " << hex(v, 2);
        std::string segment = row.substr(std::min(expected.size(), row.size()));
        if (row.find(" task ") != std::string::npos) {
            ++tasks;
            EXPECT_EQ(segment.rfind("ok: 32-bit TSS", 0), 0u) << row;
        } else {
            EXPECT_EQ(segment.rfind("ok: 32-bit code, DPL 0", 0), 0u) << row;
        }
    }
    EXPECT_EQ(tasks, 1u) << "the double fault's task gate\n" << parts[0];

    std::map<std::string, std::string> fields;
    for (const std::string& line : linesOf(parts[1])) {
        std::istringstream words(line);
        std::string name, offset, value;
        words >> name >> offset >> value;
        fields[name] = value;
        if (offset.size() != 2 || offset == "OF") continue;
        size_t at = std::stoul(offset, nullptr, 16);
        uint32_t expected =
            name == "T" ? little(o.tss, at, 2) & 1 : little(o.tss, at, value.size() / 2);
        EXPECT_EQ(
            name == "T" ? std::to_string(expected) : hex(expected, static_cast<int>(value.size())),
            value)
            << name;
    }
    for (const char* name : {"LINK",   "ESP0", "SS0", "ESP1", "SS1", "ESP2", "SS2", "CR3", "EIP",
                             "EFLAGS", "EAX",  "ECX", "EDX",  "EBX", "ESP",  "EBP", "ESI", "EDI",
                             "ES",     "CS",   "SS",  "DS",   "FS",  "GS",   "LDT", "T",   "IOMAP"})
        EXPECT_EQ(fields.count(name), 1u) << name << "\n" << parts[1];
    EXPECT_EQ(fields["TYPE"], "32-bit");
    EXPECT_EQ(fields["BUSY"], "1");
    EXPECT_EQ(fields["BASE"], hex(o.trBase, 8));
    EXPECT_EQ(fields["LIMIT"], hex(o.trLimit, 8));
}

// A run of `print pages`, its columns by the header's names.
struct MapRun {
    uint64_t first = 0, last = 0, physical = 0;
    std::string page;                         // 4K, 2M, 4M
    std::map<std::string, std::string> bits;  // W, U, NX, G, PWT, PCD, PAT, A, D: "0", "1", "-"
    std::string note;
};

// The runs of a `print pages` output; a row that is not a mapped run (an area the walk cannot
// pass) is reported in `problems`.
std::vector<MapRun> mapRuns(const std::string& text, std::vector<std::string>& problems) {
    std::vector<MapRun> runs;
    std::vector<std::string> names;
    for (const std::string& line : linesOf(text)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (names.empty()) {
            names = w;  // LINEAR PHYSICAL SIZE PAGE W U NX G PWT PCD PAT A D NOTE
            continue;
        }
        if (w.size() < names.size() || w[1] == "-" || w[0].size() != 17) {
            problems.push_back(line);
            continue;
        }
        MapRun r;
        r.first = std::stoull(w[0].substr(0, 8), nullptr, 16);
        r.last = std::stoull(w[0].substr(9), nullptr, 16);
        r.physical = std::stoull(w[1], nullptr, 16);
        r.page = w[3];
        for (size_t i = 4; i + 1 < names.size(); ++i) r.bits[names[i]] = w[i];
        for (size_t i = names.size() - 1; i < w.size(); ++i)
            r.note += (r.note.empty() ? "" : " ") + w[i];
        runs.push_back(r);
    }
    return runs;
}

// The runs' 4 KiB pages, by linear address, as `info tlb` would print each: its physical page
// and its leaf's flags ("XGPDACTUW"; the large-page flag from the run's page size).
std::map<uint32_t, zqos::TlbPage> runPages(const std::vector<MapRun>& runs) {
    std::map<uint32_t, zqos::TlbPage> pages;
    for (const MapRun& r : runs) {
        auto on = [&](const char* name, char letter) {
            return r.bits.count(name) && r.bits.at(name) == "1" ? letter : '-';
        };
        std::string flags{on("NX", 'X'),  on("G", 'G'), r.page == "4K" ? '-' : 'P',
                          on("D", 'D'),   on("A", 'A'), on("PCD", 'C'),
                          on("PWT", 'T'), on("U", 'U'), on("W", 'W')};
        for (uint64_t at = r.first; at < r.last; at += 0x1000)
            pages[static_cast<uint32_t>(at)] = {r.physical + (at - r.first), flags};
    }
    return pages;
}

// `print pages` of the whole map, expanded to 4 KiB pages, is QEMU's `info tlb` expanded the
// same way: the same linear pages, each to the same physical page, with the same leaf bits
// (W and U, which the runs give as every level allows them, are the leaf's own in the
// kernel's tables: its directory entries allow both); each run lies in one of `info mem`'s
// ranges with its user and writable bits, and the runs cover them all. `translate` of EIP, of
// IDTR's base and of TR's base ends at the physical address QEMU's gva2gpa gives.
TEST_P(ZqhostTables, PagesAreQemus) {
    Observed o = observe();
    ASSERT_EQ(o.stop.cpl, where() == Stop::kUser ? 3u : 0u) << o.stop.text;
    std::vector<uint32_t> addresses{o.stop.eip, o.idtBase, o.trBase};
    std::string script = "print pages\n";
    for (uint32_t at : addresses) script += "translate 0x" + hex(at, 8) + "\n";
    auto r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    auto parts = sections(r.out);
    ASSERT_EQ(parts.size(), 1 + addresses.size()) << r.out;
    std::vector<std::string> problems;
    auto runs = mapRuns(parts[0], problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    auto shown = runPages(runs);
    auto tlb = zqos::expandTlb(o.tlb);
    ASSERT_FALSE(tlb.empty());
    for (const auto& [linear, page] : tlb) {
        auto s = shown.find(linear);
        if (s == shown.end()) {
            ADD_FAILURE() << hex(linear, 8) << " is in info tlb, not in print pages";
            continue;
        }
        EXPECT_EQ(s->second.physical, page.physical) << hex(linear, 8);
        EXPECT_EQ(s->second.flags, page.flags) << hex(linear, 8);
    }
    for (const auto& [linear, page] : shown)
        EXPECT_TRUE(tlb.count(linear)) << hex(linear, 8) << " is in print pages, not in info tlb";
    for (const MapRun& run : runs) {
        auto range = std::find_if(o.mem.begin(), o.mem.end(), [&](const zqos::MemRange& m) {
            return m.start <= run.first && run.last < m.end;
        });
        ASSERT_TRUE(range != o.mem.end())
            << hex(run.first, 8) << "-" << hex(run.last, 8) << " lies in no range of info mem";
        EXPECT_EQ(run.bits.at("U") == "1", range->user) << hex(run.first, 8);
        EXPECT_EQ(run.bits.at("W") == "1", range->writable) << hex(run.first, 8);
    }
    for (size_t i = 0; i < addresses.size(); ++i) {
        std::string physical;
        for (const std::string& line : linesOf(parts[1 + i]))
            if (line.rfind("PHYSICAL ", 0) == 0) physical = line.substr(9, 10);
        auto page = tlb.find(addresses[i] & ~0xFFFu);
        ASSERT_TRUE(page != tlb.end()) << hex(addresses[i], 8);
        EXPECT_EQ(physical, hex(page->second.physical + (addresses[i] & 0xFFF), 10))
            << parts[1 + i];
    }
}

// The stop saved by save-target opens again with the same `print pages` and `translate`: the
// file keeps the page tables the walk read.
TEST_P(ZqhostTables, ASavedStopReopensWithTheSamePagesAndTranslations) {
    Observed o = observe();
    ASSERT_EQ(o.stop.cpl, where() == Stop::kUser ? 3u : 0u) << o.stop.text;
    std::string script = "print pages\n";
    for (uint32_t at : {o.stop.eip, o.idtBase, o.trBase, 0u})
        script += "translate 0x" + hex(at, 8) + "\n";
    std::string saved = dir.file("stop.toml");
    auto live = run(script + "save-target " + saved + "\n");
    ASSERT_EQ(live.status, 0) << live.err;
    auto reopened = run(script, saved);
    ASSERT_EQ(reopened.status, 0) << reopened.err;
    auto before = sections(live.out), after = sections(reopened.out);
    ASSERT_EQ(before.size(), 5u) << live.out;
    ASSERT_EQ(after.size(), before.size()) << reopened.out;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);
}

// The stop saved by save-target opens again with the same `print idt` and `print tss`: the
// kernel keeps both tables in its fixed map at the top of the linear space.
TEST_P(ZqhostTables, ASavedStopReopensWithTheSameIdtAndTss) {
    Observed o = observe();
    ASSERT_EQ(o.stop.cpl, where() == Stop::kUser ? 3u : 0u) << o.stop.text;
    std::string saved = dir.file("stop.toml");
    auto live = run("print idt\nprint tss\nsave-target " + saved + "\n");
    ASSERT_EQ(live.status, 0) << live.err;
    auto reopened = run("print idt\nprint tss\n", saved);
    ASSERT_EQ(reopened.status, 0) << reopened.err;
    EXPECT_EQ(reopened.out, live.out);
}

std::string zqhostCaseName(const ::testing::TestParamInfo<std::tuple<Flavour, Stop, int>>& info) {
    return "build" + std::to_string(std::get<2>(info.param)) + "_" +
           (std::get<1>(info.param) == Stop::kUser ? "user" : "kernel") + "_" +
           zqos::flavourName(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Stops, ZqhostTables,
                         ::testing::Combine(::testing::Values(Flavour::kPae, Flavour::kTwoLevel),
                                            ::testing::Values(Stop::kUser, Stop::kKernel),
                                            ::testing::Values(32, 16)),
                         zqhostCaseName);

std::string caseName(const ::testing::TestParamInfo<std::tuple<Flavour, Stop>>& info) {
    return std::string(std::get<1>(info.param) == Stop::kUser ? "user" : "kernel") + "_" +
           zqos::flavourName(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Stops, LinuxTables,
                         ::testing::Combine(::testing::Values(Flavour::kPae, Flavour::kTwoLevel),
                                            ::testing::Values(Stop::kUser, Stop::kKernel)),
                         caseName);

}  // namespace
