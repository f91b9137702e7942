// zqhost --gdb on a real operating system: a Debian i386 kernel in qemu-system-i386 (each
// flavour booted once per test process, see linux_boot.h), whose two processes (tests/os/init.c)
// fill their own LDTs through modify_ldt and print what the kernel keeps. Every row of the
// Selector Window, every detail view, and a dump and a search at every marker, in both builds,
// are compared with that readback, for the small table and for the full one (entries 8190 and
// 8191 in use), and the GDT's selectors and the top of the linear address space with what the
// stub reads of the guest. The guest's RAM is in a file QEMU shares, and the same script
// through the stub alone and through the file (--gdb-ram) gives the same answers.
//
// Before every zqhost run the guest is stopped in the program with the table, at CPL 3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <tuple>
#include <vector>

#include "tests/os/linux_boot.h"
#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/qemu_kernel.h"
#include "tests/support/resumed_script.h"
#include "tests/support/temp_dir.h"

namespace {

using zqos::Entry;
using zqos::Flavour;
using zqos::kNoMarker;
using zqos::Readback;
using zqos::Table;

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// A descriptor's fields as the processor reads them.
void decode(const std::string& d, Entry& e) {
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(d[i])); };
    e.base = byte(2) | byte(3) << 8 | byte(4) << 16 | byte(7) << 24;
    e.limit = byte(0) | byte(1) << 8 | (byte(6) & 0x0F) << 16;
    if (byte(6) & 0x80) e.limit = e.limit << 12 | 0xFFF;
    e.access = static_cast<uint8_t>(byte(5));
}

class LinuxGuest : public zqtest::SnapshotFiles,
                   public ::testing::WithParamInterface<std::tuple<Flavour, int, Table>> {
  protected:
    void SetUp() override {
        std::string why;
        boot = zqos::LinuxBoot::of(std::get<0>(GetParam()), why);
        if (!boot) GTEST_SKIP() << why;
        ASSERT_TRUE(boot->ready()) << boot->error();
        std::filesystem::create_directories(dir.file("shots"));
    }

    int build() const { return std::get<1>(GetParam()); }
    Table table() const { return std::get<2>(GetParam()); }
    bool b16() const { return build() == 16; }
    const Readback& readback() const { return boot->readback(table()); }

    zqtest::KernelStop stopInTheProgram(
        const std::function<void(zqhost::GdbClient&)>& whileStopped = {}) {
        return boot->userStop(table(), whileStopped);
    }

    // zqhost on the guest, stopped in the program, with a script (and `more` arguments).
    zqtest::ProcessResult run(const std::string& script,
                              const std::function<void(zqhost::GdbClient&)>& whileStopped = {},
                              const std::vector<std::string>& more = {},
                              const std::string& shots = "shots") {
        zqtest::KernelStop stop = stopInTheProgram(whileStopped);
        EXPECT_EQ(stop.cpl, 3u) << stop.text;
        std::string path = dir.write("s.zq", script);
        std::filesystem::create_directories(dir.file(shots));
        std::vector<std::string> argv{ZQ_HOST_BINARY,
                                      "--build",
                                      std::to_string(build()),
                                      "--gdb",
                                      boot->qemu().address(),
                                      "--script",
                                      path,
                                      "--snapshots",
                                      dir.file(shots)};
        argv.insert(argv.end(), more.begin(), more.end());
        return zqtest::runProcess(argv,
                                  {{"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
    }

    // What the plug-in's queries give for a selector of the program: VERR passes for data and
    // readable code (the program's descriptors are all DPL 3), LSL's limit is cut to 16 bits
    // in the 16-bit build and reads 0 where VERR fails.
    static bool readable(const Entry& e) { return !(e.access & 0x08) || (e.access & 0x02); }
    uint32_t shownLimit(const Entry& e) const {
        if (!readable(e)) return 0;
        return b16() ? e.limit & 0xFFFF : e.limit;
    }
    bool byteShown(const Entry& e, uint32_t offset) const {
        return readable(e) && offset <= shownLimit(e);
    }
    std::string rowText(const Entry& e) const {
        return hex(e.selector, 4) + ":[" + hex(e.base, 8) + "](" + hex(shownLimit(e), 8) + ")<" +
               hex(e.access, 2) + ">";
    }
    static std::string rights(uint8_t a) {
        std::string words;
        if (a & 0x08) {
            words = "Code R/O ";
        } else {
            words =
                std::string("Data ") + (a & 0x02 ? "R/W " : "R/O ") + (a & 0x04 ? "Dwn " : "Up ");
        }
        words += a & 0x01 ? "Acc " : "!Acc ";
        words += a & 0x80 ? "Pres " : "!Pres ";
        return words;
    }
    std::string detailLine(const Entry& e) const {
        if (!readable(e))
            return hex(e.selector, 4) + " Base:[00000000] Limit:(00000000) Rights:<00> ";
        return hex(e.selector, 4) + " Base:[" + hex(e.base, 8) + "] Limit:(" +
               hex(shownLimit(e), 8) + ") Rights:<" + hex(e.access, 2) + "> " + rights(e.access);
    }
    // A dump line's offset field, as the build writes it.
    std::string offsetLabel(uint32_t offset) const {
        return ":" + (b16() ? hex(offset & 0xFFFF, 4) : hex(offset, 8)) + " ";
    }
    // The hexadecimal and character fields of the dump line at `offset` that `bytes` (8, or
    // fewer where the guest has nothing) should show: a byte the plug-in may read shows, the
    // others are blank.
    std::string expectedLine(const Entry& e, uint32_t offset,
                             const std::optional<std::string>& bytes,
                             bool charactersToo = true) const {
        std::string hexPart, chars;
        for (uint32_t i = 0; i < 8; ++i) {
            bool shows = byteShown(e, offset + i) && bytes && i < bytes->size();
            unsigned char c = shows ? static_cast<unsigned char>((*bytes)[i]) : ' ';
            hexPart += shows ? hex(c, 2) + " " : "   ";
            chars += shows ? static_cast<char>(c >= 0x20 && c < 0x7F ? c : '.') : ' ';
        }
        return charactersToo ? hexPart + chars : hexPart;
    }
    // The same fields as the snapshot shows them, "" when no line has that offset.
    std::string dumpLine(const std::string& shotName, uint32_t offset, bool charactersToo = true) {
        std::string text = shot(shotName), label = offsetLabel(offset);
        size_t at = text.find(label);
        if (at == std::string::npos) return "";
        std::string line = text.substr(at + label.size(), charactersToo ? 32 : 24);
        return line;
    }

    // Every LDT row the Selector Window lists, page by page, against the readback: each entry
    // of the guest's table has its row, and one in use shows the kernel's descriptor. A free
    // (zero) entry may hold one of the debugger's own descriptors, which take their places
    // among the entries the guest leaves free, so its row is only looked for.
    void checkRows() {
        unsigned pages = readback().size / 16 + 2;
        std::string script = "key Ctrl-Enter F5\n";
        for (unsigned p = 0; p < pages; ++p)
            script += "snapshot page" + std::to_string(p) + "\nkey PgDn\n";
        script += "key Esc\n";
        auto r = run(script);
        ASSERT_EQ(r.status, 0) << r.err;
        // A row is a client line between the window's double bars, its blanks cut off.
        std::map<uint16_t, std::string> rows;
        const std::string bar = "\u2551";
        std::regex row(R"([0-9A-F]{4}:.*)");
        for (unsigned p = 0; p < pages; ++p) {
            std::istringstream lines(shot("page" + std::to_string(p)));
            for (std::string line; std::getline(lines, line);) {
                size_t from = line.find(bar), to = line.rfind(bar);
                if (from == std::string::npos || to == from) continue;
                std::string text = line.substr(from + bar.size(), to - from - bar.size());
                text.erase(text.find_last_not_of(' ') + 1);
                if (std::regex_match(text, row))
                    rows[static_cast<uint16_t>(std::stoul(text.substr(0, 4), nullptr, 16))] = text;
            }
        }
        std::map<uint16_t, const Entry*> inUse;
        for (const Entry& e : readback().ldt) inUse[e.selector] = &e;
        for (unsigned index = 0; index < readback().size; ++index) {
            uint16_t selector = static_cast<uint16_t>(index << 3 | 7);
            auto shown = rows.find(selector);
            ASSERT_TRUE(shown != rows.end()) << "no row for " << hex(selector, 4);
            auto e = inUse.find(selector);
            if (e == inUse.end()) continue;
            std::string expected = rowText(*e->second);
            EXPECT_EQ(shown->second.substr(0, expected.size()), expected)
                << "entry " << index << "; the kernel's: " << expected;
            if (!b16()) {
                EXPECT_EQ(shown->second, expected) << "entry " << index;
            }
        }
    }

    // The detail view of each selector in `entries`.
    void checkDetails(const std::vector<Entry>& entries) {
        std::string script = "key Ctrl-Enter\n";
        for (const Entry& e : entries)
            script += "key Ctrl-S\ntype \"" + hex(e.selector, 1) +
                      "\"\nkey Enter Ctrl-Enter\nsnapshot view" + hex(e.selector, 4) +
                      "\nkey Esc\n";
        script += "key Esc\n";
        auto r = run(script);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const Entry& e : entries) {
            std::string name = "view" + hex(e.selector, 4), expected = detailLine(e);
            std::string first = inside(name, 9), second = inside(name, 10);
            EXPECT_EQ(first.substr(0, expected.size()), expected) << shot(name);
            // Past the words only blanks up to the frame.
            EXPECT_EQ(first.find_first_not_of(' ', expected.size()),
                      first.find("\u2551", expected.size()))
                << shot(name);
            if (!readable(e)) {
                EXPECT_EQ(second.rfind("<Invalid>", 0), 0u) << shot(name);
            }
        }
    }

    // The dump of each marker: Ctrl-G to the marker's offset, the first line shows the marker
    // where the plug-in may read it and blanks where not.
    void checkDumps(const std::vector<Entry>& entries) {
        std::string script = "key Ctrl-Enter\n";
        for (const Entry& e : entries)
            script += "key Ctrl-S\ntype \"" + hex(e.selector, 1) +
                      "\"\nkey Enter Enter Ctrl-G\ntype \"" + hex(e.marker, 1) +
                      "\"\nkey Enter\nsnapshot dump" + hex(e.selector, 4) + "\nkey Esc\n";
        script += "key Esc\n";
        auto r = run(script);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const Entry& e : entries) {
            std::string name = "dump" + hex(e.selector, 4);
            EXPECT_EQ(dumpLine(name, e.marker), expectedLine(e, e.marker, e.markerText))
                << hex(e.selector, 4) << ":" << hex(e.marker, 8) << "\n"
                << shot(name);
            if (!byteShown(e, e.marker)) {
                EXPECT_EQ(shot(name).find(e.markerText), std::string::npos) << shot(name);
            }
        }
    }

    // A search for each marker from the start of its 256-byte block: found at its offset where
    // the plug-in may read it, else no match up to the segment's end.
    void checkSearches(const std::vector<Entry>& entries) {
        std::string script = "key Ctrl-Enter\n";
        for (const Entry& e : entries) {
            script += "key Ctrl-S\ntype \"" + hex(e.selector, 1) +
                      "\"\nkey Enter Enter Ctrl-G\ntype \"" + hex(e.marker & ~0xFFu, 1) +
                      "\"\nkey Enter Ctrl-N\ntype \"'" + e.markerText +
                      "'\"\nkey Enter\nsnapshot found" + hex(e.selector, 4) + "\n";
            // The failure's message waits for a key of its own.
            script += byteShown(e, e.marker) ? "key Esc\n" : "key Esc Esc\n";
        }
        script += "key Esc\n";
        auto r = run(script);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const Entry& e : entries) {
            std::string name = "found" + hex(e.selector, 4);
            if (byteShown(e, e.marker)) {
                EXPECT_EQ(dumpLine(name, e.marker), expectedLine(e, e.marker, e.markerText))
                    << hex(e.selector, 4) << ":" << hex(e.marker, 8) << "\n"
                    << shot(name);
            } else {
                EXPECT_NE(shot(name).find("No further matches found"), std::string::npos)
                    << shot(name);
            }
        }
    }

    // The program's entries that have a marker.
    std::vector<Entry> marked() const {
        std::vector<Entry> out;
        for (const Entry& e : readback().ldt)
            if (e.marker != kNoMarker) out.push_back(e);
        return out;
    }

    zqos::LinuxBoot* boot = nullptr;
};

TEST_P(LinuxGuest, EveryLdtRowIsTheKernels) {
    checkRows();
}

TEST_P(LinuxGuest, DetailViewsAreTheKernels) {
    checkDetails(readback().ldt);
}

TEST_P(LinuxGuest, DumpsShowTheMarkersWhereThePluginMayRead) {
    checkDumps(marked());
}

TEST_P(LinuxGuest, SearchesFindTheMarkersAtTheirOffsets) {
    checkSearches(marked());
}

// The thread-area selector (its base the thread block) and the flat data selector, both in the
// GDT: row, detail view, dump and search agree with the descriptors the stub reads from the
// guest's GDT at the stop.
TEST_P(LinuxGuest, GdtSelectorsAreTheGuests) {
    std::vector<Entry> entries = readback().gdt;
    std::vector<std::optional<std::string>> descriptors;
    stopInTheProgram([&](zqhost::GdbClient& stub) {
        zqtest::KernelStop at = *zqtest::parseKernelStop(stub.monitor("info registers"));
        for (const Entry& e : entries)
            descriptors.push_back(zqtest::readGuest(stub, at.gdtBase + (e.selector & 0xFFF8u), 8));
    });
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_TRUE(descriptors[i]) << "the stub cannot read the GDT";
        uint32_t reported = entries[i].base;
        decode(*descriptors[i], entries[i]);
        ASSERT_EQ(entries[i].base, reported) << "the program's GDT entry is not loaded";
    }
    std::string script = "key Ctrl-Enter\n";
    for (const Entry& e : entries)
        script += "key Ctrl-S\ntype \"" + hex(e.selector, 1) + "\"\nkey Enter\nsnapshot row" +
                  hex(e.selector, 4) + "\n";
    script += "key Esc\n";
    auto r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Entry& e : entries)
        EXPECT_EQ(inside("row" + hex(e.selector, 4), 13).rfind(rowText(e), 0), 0u)
            << rowText(e) << "\n"
            << shot("row" + hex(e.selector, 4));
    checkDetails(entries);
    checkDumps(entries);
    checkSearches(entries);
}

// Through the flat data selector the top of the linear address space shows the guest's bytes,
// or blanks where the guest maps nothing: at FF000000 and at the GDT.
TEST_P(LinuxGuest, HighLinearMemoryIsTheGuests) {
    Entry flat;
    for (const Entry& e : readback().gdt)
        if (e.base == 0) flat = e;
    std::vector<uint32_t> offsets{0xFF000000};
    std::vector<std::optional<std::string>> bytes;
    std::optional<std::string> descriptor;
    stopInTheProgram([&](zqhost::GdbClient& stub) {
        zqtest::KernelStop at = *zqtest::parseKernelStop(stub.monitor("info registers"));
        offsets.push_back(at.gdtBase);
        descriptor = zqtest::readGuest(stub, at.gdtBase + (flat.selector & 0xFFF8u), 8);
        for (uint32_t o : offsets)
            for (uint32_t line = 0; line < 5; ++line)
                bytes.push_back(zqtest::readGuest(stub, o + 8 * line, 8));
    });
    ASSERT_TRUE(descriptor) << "the stub cannot read the GDT";
    decode(*descriptor, flat);
    std::string script = "key Ctrl-Enter\n";
    for (uint32_t o : offsets)
        script += "key Ctrl-S\ntype \"" + hex(flat.selector, 1) +
                  "\"\nkey Enter Enter Ctrl-G\ntype \"" + hex(o, 1) +
                  "\"\nkey Enter\nsnapshot high" + hex(o, 8) + "\nkey Esc\n";
    script += "key Esc\n";
    auto r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < offsets.size(); ++i)
        for (uint32_t line = 0; line < 5; ++line) {
            uint32_t at = offsets[i] + 8 * line;
            EXPECT_EQ(dumpLine("high" + hex(offsets[i], 8), at, false),
                      expectedLine(flat, at, bytes[i * 5 + line], false))
                << hex(at, 8) << "\n"
                << shot("high" + hex(offsets[i], 8));
        }
}

// Through the RAM file as through the stub alone: the printed tables, the first and last bytes
// of every segment of the program's LDT, a search for each marker from its 256-byte block (the
// first hit ends it: the flat segment's goes on to 4 GiB), the zoomed Selector Window
// and a dump window. Each zqhost run has a stop of its own; what is compared is what the
// program does not change while it spins.
TEST_P(LinuxGuest, TheRamFileAnswersAsTheStubDoes) {
    std::vector<std::string> lines{"print ldt", "print gdt"};
    for (const Entry& e : readback().ldt) {
        lines.push_back("dump " + hex(e.selector, 4) + ":0 0x10");
        lines.push_back("dump " + hex(e.selector, 4) + ":" +
                        hex(e.limit < 0xF ? 0 : e.limit - 0xF, 1) + " 0x10");
    }
    std::vector<Entry> markers = marked();
    ASSERT_FALSE(markers.empty());
    for (const Entry& e : markers)
        lines.push_back("find " + hex(e.selector, 4) + ":" + hex(e.marker & ~0xFFu, 1) + " '" +
                        e.markerText + "' --max 1");
    for (const char* screen : {"key Ctrl-Enter F5", "snapshot list", "key Ctrl-S"})
        lines.push_back(screen);
    lines.push_back("type \"" + hex(markers.front().selector, 1) + "\"");
    for (const char* screen : {"key Enter", "snapshot row", "key Enter", "snapshot dump",
                               "key PgDn", "snapshot dump2", "key Esc Esc"})
        lines.push_back(screen);

    auto through = [&](const std::string& shots, std::vector<std::string> more) {
        int runs = 0;
        std::vector<std::string> logs;
        auto r = zqtest::runResumed(lines, [&](const std::string& script) {
            logs.push_back(dir.file(shots + "-" + std::to_string(runs++) + ".log"));
            std::vector<std::string> args = more;
            args.insert(args.end(), {"--gdb-log", logs.back()});
            return run(script, {}, args, shots);
        });
        // The reads that check the RAM file at the start (between the log's notes of it) are
        // not the file's to spare.
        size_t reads = 0;
        for (const auto& log : logs) {
            std::istringstream text(zqtest::readFile(log));
            bool checking = false;
            for (std::string line; std::getline(text, line);) {
                if (line.ends_with("   the RAM file checked against the stub")) checking = true;
                if (line.ends_with("   the RAM file is this guest's")) checking = false;
                if (!checking && line.find("-> $m") != std::string::npos) ++reads;
            }
        }
        return std::make_pair(r, reads);
    };
    auto [stub, stubReads] = through("stub", {});
    auto [ram, ramReads] = through("ram", {"--gdb-ram", boot->qemu().ramFile()});
    ASSERT_TRUE(stub.complete) << stub.err;
    ASSERT_TRUE(ram.complete) << ram.err;
    EXPECT_EQ(ram.out, stub.out);
    EXPECT_EQ(ram.err, stub.err);
    EXPECT_EQ(ram.statuses, stub.statuses);
    // The markers were found, and the file spared the stub's memory reads.
    for (const Entry& e : markers) {
        if (byteShown(e, e.marker)) {
            EXPECT_NE(stub.out.find(hex(e.selector, 4) + ":"), std::string::npos)
                << hex(e.selector, 4) << "\n"
                << stub.out;
        }
    }
    EXPECT_LT(ramReads, stubReads);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("stub")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 2u * 4) << "the snapshots of each window, text and attributes";
    for (const auto& name : names)
        EXPECT_EQ(zqtest::readFile(dir.file("ram/" + name)),
                  zqtest::readFile(dir.file("stub/" + name)))
            << name;
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Flavour, int, Table>>& info) {
    return std::string("build") + std::to_string(std::get<1>(info.param)) + "_" +
           zqos::tableName(std::get<2>(info.param)) + "_" +
           zqos::flavourName(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Guests, LinuxGuest,
                         ::testing::Combine(::testing::Values(Flavour::kPae, Flavour::kTwoLevel),
                                            ::testing::Values(32, 16),
                                            ::testing::Values(Table::kSmall, Table::kFull)),
                         caseName);

}  // namespace
