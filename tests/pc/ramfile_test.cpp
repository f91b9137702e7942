// zqhost --gdb-ram on the test guest in qemu-system-i386, its RAM in a file QEMU shares: the
// same script through the stub alone and through the RAM file gives the same answers, in both
// builds (the printed tables, the first and last bytes of every LDT segment, bytes at the
// legacy area's edges and past the guest's map, searches, the zoomed Selector Window and dump
// windows), and with the file the stub is asked for no byte of RAM.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/live/livetarget.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/resumed_script.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The segments `print ldt` lists (TYPE not "-"): selector and limit.
struct Row {
    std::string selector;
    uint32_t limit = 0;
};

std::vector<Row> rowsOf(const std::string& printed) {
    std::vector<Row> rows;
    std::istringstream lines(printed);
    const std::regex row(
        R"(^([0-9A-F]{4}) (?:[0-9A-F]{8}|--------) ([0-9A-F]{8}) [0-9A-F]{2} +[0-9A-F]{2} +[01] +[01] +(\S+))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row) || m[3] == "-") continue;
        rows.push_back({m[1], static_cast<uint32_t>(std::stoul(m[2], nullptr, 16))});
    }
    return rows;
}

// The `m` packets a gdb log shows sent: their text ("m2ff000,4") and linear addresses; those
// that check the RAM file at the start (between the log's notes of it) apart.
struct Read {
    std::string packet;
    uint32_t at;
};
struct Reads {
    std::vector<Read> check, rest;
};
Reads memoryReads(const std::string& log) {
    Reads out;
    std::istringstream lines(log);
    const std::regex read(R"(-> \$(m([0-9a-f]+),[0-9a-f]+)#)");
    bool checking = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with("   the RAM file checked against the stub")) checking = true;
        if (line.ends_with("   the RAM file is this guest's")) checking = false;
        std::smatch m;
        if (std::regex_search(line, m, read))
            (checking ? out.check : out.rest)
                .push_back({m[1], static_cast<uint32_t>(std::stoul(m[2], nullptr, 16))});
    }
    return out;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

class RamFileLive : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        if (!guest())
            guest() = std::make_unique<zqtest::QemuGuest>(ZQ_PC_GUEST, zqtest::GuestRam::kInFile);
        ASSERT_TRUE(guest()->ready());
        ASSERT_TRUE(fs::is_regular_file(guest()->ramFile())) << guest()->ramFile();
    }
    static void TearDownTestSuite() { guest().reset(); }
    static std::unique_ptr<zqtest::QemuGuest>& guest() {
        static std::unique_ptr<zqtest::QemuGuest> booted;
        return booted;
    }

    // `lines` run to their end, through the RAM file or not, the snapshots into `shots` and
    // each run's packets into a log of its own (their names in `logs`).
    zqtest::ResumedRun run(const std::vector<std::string>& lines, bool ramFile,
                           const std::string& shots, std::vector<std::string>& logs) {
        fs::create_directories(dir.file(shots));
        return zqtest::runResumed(lines, [&](const std::string& script) {
            std::string log = dir.file(shots + "-" + std::to_string(logs.size()) + ".log");
            logs.push_back(log);
            std::vector<std::string> argv{ZQ_HOST_BINARY,
                                          "--build",
                                          std::to_string(GetParam()),
                                          "--gdb",
                                          guest()->address(),
                                          "--gdb-log",
                                          log,
                                          "--script",
                                          dir.write("s.zq", script),
                                          "--snapshots",
                                          dir.file(shots)};
            if (ramFile) argv.insert(argv.end(), {"--gdb-ram", guest()->ramFile()});
            return zqtest::runProcess(argv, {{"ZQUSER", zqtest::kUnset},
                                             {"ZQUSERLOG", zqtest::kUnset},
                                             {"ZQUSEROPT", zqtest::kUnset}});
        });
    }

    zqtest::TempDir dir;
};

TEST_P(RamFileLive, TheRamFileAnswersAsTheStubDoes) {
    std::vector<std::string> ignored;
    auto table = run({"print ldt"}, false, "table", ignored);
    ASSERT_TRUE(table.complete) << table.err;
    std::vector<Row> rows = rowsOf(table.out);

    std::vector<std::string> lines{"print ldt", "print gdt"};
    size_t segments = 0;
    for (const Row& r : rows) {
        ++segments;
        lines.push_back("dump " + r.selector + ":0 0x10");
        lines.push_back("dump " + r.selector + ":" + hex(r.limit < 0xF ? 0 : r.limit - 0xF) +
                        " 0x10");
    }
    EXPECT_GE(segments, 12u) << table.out;
    // Linear: RAM up to the legacy area and into it, video memory, out of it again, the last
    // bytes of the guest's map and past it (the file goes on, the guest maps nothing there).
    for (const char* linear : {"dump 9FFF0 0x20", "dump B8000 0x40", "dump FFFF0 0x20",
                               "dump 1FFFFF0 0x10", "dump 2000000 0x10"})
        lines.push_back(linear);
    for (const char* search : {"find 3F 'ZQMARKER'", "find 3F 'ZQ16MARK'", "find F 'REMAPPED'",
                               "find 33:100000 'ZQMARKER' --max 1", "find F 'DECOY!!!'"})
        lines.push_back(search);
    for (const char* screen : {"key Ctrl-Enter F5", "snapshot list",   "key PgDn",
                               "snapshot list2",    "key Ctrl-S",      "type \"3F\"",
                               "key Enter",         "snapshot list3F", "key Enter",
                               "snapshot dump3F",   "key PgDn",        "snapshot dump3F2",
                               "key Esc",           "key Ctrl-S",      "type \"F\"",
                               "key Enter Enter",   "snapshot dumpF",  "key Esc",
                               "key Ctrl-S",        "type \"33\"",     "key Enter Enter Ctrl-G",
                               "type \"B8000\"",    "key Enter",       "snapshot dumpVideo",
                               "key Esc Esc"})
        lines.push_back(screen);

    std::vector<std::string> stubLogs, ramLogs;
    auto stub = run(lines, false, "stub", stubLogs);
    auto ram = run(lines, true, "ram", ramLogs);
    ASSERT_TRUE(stub.complete) << stub.err;
    ASSERT_TRUE(ram.complete) << ram.err;
    EXPECT_EQ(ram.out, stub.out);
    EXPECT_EQ(ram.err, stub.err);
    EXPECT_EQ(ram.statuses, stub.statuses);
    // What the guest holds is there: the marker found where the guest put it, the remapped
    // bytes through its page tables rather than the decoy at the same physical address, the
    // BIOS's words in video memory.
    // (16-bit offsets reach the 16 MiB segment's second marker only).
    EXPECT_TRUE(std::regex_search(stub.out, std::regex("\n003F:(0000)?F000\n"))) << stub.out;
    if (GetParam() == 32) {
        EXPECT_NE(stub.out.find("\n003F:00FFF000\n"), std::string::npos) << stub.out;
        EXPECT_NE(stub.out.find("\n0033:01BFF000\n"), std::string::npos) << stub.out;
    }
    EXPECT_NE(stub.out.find(" 52 45 4D 41 50 50 45 44 "), std::string::npos) << stub.out;
    EXPECT_NE(stub.out.find("000B8000 53 07 65 07 61 07 42 07 "), std::string::npos) << stub.out;
    EXPECT_NE(stub.out.find("count 0"), std::string::npos) << stub.out;

    std::vector<std::string> shots;
    for (const auto& entry : fs::directory_iterator(dir.file("stub")))
        shots.push_back(entry.path().filename().string());
    EXPECT_EQ(shots.size(), 2u * 7) << "the snapshots of each window, text and attributes";
    for (const auto& name : shots) {
        std::string a = zqtest::readFile(dir.file("stub/" + name));
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(zqtest::readFile(dir.file("ram/" + name)), a) << name;
    }

    // Through the stub alone RAM is read with `m` packets; with the file only the legacy area
    // is, and, once at the start of each run, the same places that tell the file is this
    // guest's.
    size_t stubRamReads = 0;
    for (const auto& log : stubLogs)
        for (const Read& r : memoryReads(zqtest::readFile(log)).rest)
            if (r.at < 0xA0000 || r.at >= 0x100000) ++stubRamReads;
    EXPECT_GT(stubRamReads, 0u);
    size_t ramHoleReads = 0;
    std::vector<std::string> check;
    for (const auto& log : ramLogs) {
        auto reads = memoryReads(zqtest::readFile(log));
        ASSERT_FALSE(reads.check.empty()) << log;
        std::vector<std::string> packets;
        for (const Read& r : reads.check) packets.push_back(r.packet);
        if (check.empty()) check = packets;
        EXPECT_EQ(packets, check) << log;
        for (const Read& r : reads.rest) {
            EXPECT_TRUE(r.at >= 0xA0000 && r.at < 0x100000) << std::hex << r.at << " in " << log;
            ++ramHoleReads;
        }
    }
    EXPECT_GT(ramHoleReads, 0u);
}

// Files that are not this guest's RAM are refused at the start: status 2 and one line. A file
// of zeros, one of random bytes, this guest's with its image cleared, and another guest's
// whose GDT's pages are this guest's to the byte (the other guest's tables and code are not).
TEST_P(RamFileLive, AFileThatIsNotTheGuestsRamIsRefused) {
    std::string other = dir.file("other.ram");
    auto write = [&](uint64_t size, auto byteAt) {
        std::ofstream f(other, std::ios::binary | std::ios::trunc);
        std::string chunk(0x100000, '\0');
        for (uint64_t done = 0; done < size; done += chunk.size()) {
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = static_cast<char>(byteAt(done + i));
            f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    };
    auto refused = [&](const char* name) {
        auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(GetParam()), "--gdb",
                                     guest()->address(), "--gdb-ram", other, "-c", "print ldt"});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_TRUE(std::regex_match(
            r.err, std::regex("zqhost: the RAM file \\(--gdb-ram\\) is not this guest's RAM: "
                              "(the (GDT|LDT|IDT|code at CS:EIP|page directory|physical page) "
                              "at [0-9A-F]{8} reads otherwise through the stub|it holds none "
                              "of the guest's tables and code at this stop)\n")))
            << name << ": " << r.err;
        EXPECT_EQ(r.out, "") << name;
    };

    write(8 << 20, [](uint64_t) { return 0; });
    refused("EightMiBOfZeros");
    uint64_t random = 29;
    write(64 << 20, [&](uint64_t) { return (random = random * 6364136223846793005ULL + 1) >> 56; });
    refused("SixtyFourMiBOfRandomBytes");

    fs::remove(other);
    fs::copy_file(guest()->ramFile(), other);
    // The guest's GDT sits in its image, below 2 MiB: the copy's first 2 MiB cleared.
    {
        std::fstream f(other, std::ios::in | std::ios::out | std::ios::binary);
        std::string zeros(0x200000, '\0');
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    refused("ImageCleared");

    // Another guest (the operating-system-like one), with this guest's GDT pages in its file
    // where this guest has them (its first 32 MiB are mapped to themselves).
    uint32_t gdtBase = 0, gdtLimit = 0;
    {
        auto live = zqhost::LiveTarget::attach(guest()->address());
        gdtBase = live->state().gdtBase;
        gdtLimit = live->state().gdtLimit;
        live->detach();
    }
    ASSERT_LT(gdtBase, 0x2000000u);
    zqtest::QemuGuest second(ZQ_PC_OSGUEST, zqtest::GuestRam::kInFile);
    ASSERT_TRUE(second.ready());
    fs::remove(other);
    fs::copy_file(second.ramFile(), other);
    second.kill();
    {
        std::string mine = zqtest::readFile(guest()->ramFile());
        uint32_t first = gdtBase / 0x1000 * 0x1000,
                 end = (gdtBase + gdtLimit) / 0x1000 * 0x1000 + 0x1000;
        std::fstream f(other, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(first);
        f.write(mine.data() + first, end - first);
    }
    refused("AnotherGuestsWithThisGuestsGdtPages");

    // And the guest's own file, copied whole, is taken.
    fs::remove(other);
    fs::copy_file(guest()->ramFile(), other);
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--build", std::to_string(GetParam()), "--gdb",
                                 guest()->address(), "--gdb-ram", other, "-c", "print ldt"});
    EXPECT_EQ(r.status, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, RamFileLive, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
