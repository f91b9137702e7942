// print idt and print tss on the test guest in qemu-system-i386, both plug-ins: every gate's
// columns against the guest's IDT as QEMU's monitor reads it, the gates of every kind the
// guest holds (tests/pc/interrupts.inc) with what their selectors name, the TSS's fields
// against the bytes at TR's base; and a saved stop that opens again with the same outputs,
// its 16-bit TSS read through the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/scenarios/inspect_rows.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace {

using zqtest::linesOf;
using zqtest::wordsOf;

class LiveSystemTables : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        pc = std::make_unique<zqtest::QemuGuest>();
        ASSERT_TRUE(pc->ready());
    }
    zqtest::ProcessResult run(const std::string& script, std::vector<std::string> source) {
        std::string path = dir.write("s.zq", script);
        std::vector<std::string> argv{ZQ_HOST_BINARY, "--build", std::to_string(GetParam())};
        argv.insert(argv.end(), source.begin(), source.end());
        argv.insert(argv.end(), {"--script", path});
        return zqtest::runProcess(argv, {{"ZQUSER", zqtest::kUnset},
                                         {"ZQUSERLOG", zqtest::kUnset},
                                         {"ZQUSEROPT", zqtest::kUnset}});
    }
    std::vector<std::string> live() { return {"--gdb", pc->address()}; }
    // A value `print regs` printed ("IDTR.BASE" -> its number).
    static uint32_t reg(const std::string& out, const std::string& name) {
        for (const auto& line : linesOf(out))
            if (line.rfind(name + " ", 0) == 0)
                return static_cast<uint32_t>(std::stoul(line.substr(name.size() + 1), nullptr, 16));
        ADD_FAILURE() << "no " << name << " in\n" << out;
        return 0;
    }
    // The lines of one command's output: from the line that starts with `header` to the
    // next line that starts with one of `ends`.
    static std::vector<std::string> section(const std::string& out, const std::string& header,
                                            const std::vector<std::string>& ends) {
        std::vector<std::string> lines;
        bool in = false;
        for (const auto& line : linesOf(out)) {
            if (line.rfind(header, 0) == 0) {
                in = true;
                continue;
            }
            for (const auto& end : ends)
                if (line.rfind(end, 0) == 0) in = false;
            if (in) lines.push_back(line);
        }
        return lines;
    }
    // Each TSS field with an offset, checked against `bytes` (the TSS's from its base).
    static void expectFieldsAreTheBytes(const std::vector<std::string>& fields,
                                        const std::vector<uint8_t>& bytes, size_t count) {
        size_t checked = 0;
        for (const auto& line : fields) {
            auto w = wordsOf(line);
            ASSERT_GE(w.size(), 3u) << line;
            if (w[1] == "-") continue;
            size_t offset = std::stoul(w[1], nullptr, 16);
            uint32_t expected = 0;
            size_t size = w[0] == "T" ? 2 : w[2].size() / 2;
            ASSERT_LE(offset + size, bytes.size()) << line;
            for (size_t i = 0; i < size; ++i) expected |= uint32_t{bytes[offset + i]} << (8 * i);
            if (w[0] == "T") expected &= 1;
            EXPECT_EQ(std::stoul(w[2], nullptr, 16), expected) << line;
            ++checked;
        }
        EXPECT_EQ(checked, count);
    }

    zqtest::TempDir dir;
    std::unique_ptr<zqtest::QemuGuest> pc;
};

const char* kindOf(unsigned access) {
    switch (access & 0x1F) {
        case 0x06:
            return "int16";
        case 0x07:
            return "trap16";
        case 0x0E:
            return "int32";
        case 0x0F:
            return "trap32";
        case 0x05:
            return "task";
        case 0x0C:
            return "call32";
    }
    return "?";
}

TEST_P(LiveSystemTables, PrintIdtRowsAreTheGuestsTableAsTheMonitorReadsIt) {
    auto r = run("print regs\nprint idt\n", live());
    ASSERT_EQ(r.status, 0) << r.err;
    uint32_t base = reg(r.out, "IDTR.BASE"), limit = reg(r.out, "IDTR.LIMIT");
    ASSERT_EQ(limit, 0x30u * 8 - 1) << r.out;
    // The guest's tables are mapped one to one: the linear base is the physical one.
    std::vector<uint8_t> idt = pc->physicalBytes(base, limit + 1);
    ASSERT_EQ(idt.size(), limit + 1);
    auto rows = section(r.out, "VEC KIND", {});
    ASSERT_EQ(rows.size(), 0x30u) << r.out;
    std::map<unsigned, std::string> segment;
    for (unsigned v = 0; v < rows.size(); ++v) {
        const uint8_t* g = &idt[v * 8];
        auto w = wordsOf(rows[v]);
        ASSERT_GE(w.size(), 6u) << rows[v];
        char vector[4];
        std::snprintf(vector, sizeof vector, "%02X", v);
        EXPECT_EQ(w[0], vector);
        unsigned access = g[5];
        bool empty = true;
        for (int i = 0; i < 8; ++i) empty = empty && g[i] == 0;
        EXPECT_EQ(w[1], empty ? std::string("empty") : kindOf(access)) << rows[v];
        EXPECT_EQ(w[3], std::to_string((access >> 5) & 3)) << rows[v];
        EXPECT_EQ(w[4], std::to_string(access >> 7)) << rows[v];
        if (w[1] != "empty" && w[1] != "call32") {
            unsigned selector = g[2] | (unsigned{g[3]} << 8);
            uint32_t offset = g[0] | (uint32_t{g[1]} << 8);
            if ((access & 0x08) != 0) offset |= uint32_t{g[6]} << 16 | uint32_t{g[7]} << 24;
            char place[24];
            if (w[1] == "task")
                std::snprintf(place, sizeof place, "%04X:--------", selector);
            else
                std::snprintf(place, sizeof place, "%04X:%08X", selector, offset);
            EXPECT_EQ(w[2], place) << rows[v];
        }
        // SEGMENT is the rest of the line, from column 36 on.
        segment[v] = rows[v].substr(35);
    }
    // What the guest's gates lead to (interrupts.inc).
    const std::map<unsigned, std::string> expected = {
        {0x00, "ok: 32-bit code, DPL 0"},
        {0x02, "ok: 16-bit code, DPL 0"},
        {0x04, "ok: 16-bit TSS, DPL 0"},
        {0x05, "busy: 32-bit TSS, busy, DPL 0 (the switch to it faults)"},
        {0x07, "null selector"},
        {0x08, "past the GDT's limit (entry 100, 11 entries)"},
        {0x09, "not code: data, DPL 0"},
        {0x0A, "offset past the segment's limit 0000FFFF: 16-bit code, DPL 0"},
        {0x0B, "ok: 32-bit code, DPL 3"},
        {0x0C, "not a gate: the vector faults"},
        {0x0D, "names the LDT: a TSS is only ever in the GDT"},
        {0x0E, "not a TSS: 32-bit code, DPL 0"},
        {0x0F, "not code: data, DPL 0"},
        {0x10, "-"},
    };
    for (const auto& [v, text] : expected) EXPECT_EQ(segment[v], text) << rows[v];
    // The gate that is not present.
    EXPECT_EQ(wordsOf(rows[6])[4], "0") << rows[6];
}

TEST_P(LiveSystemTables, PrintTssFieldsAreTheBytesAtTrsBase) {
    auto r = run("print regs\nprint tss\n", live());
    ASSERT_EQ(r.status, 0) << r.err;
    uint32_t base = reg(r.out, "TR.BASE");
    std::vector<uint8_t> tss = pc->physicalBytes(base, 0x68);
    ASSERT_EQ(tss.size(), 0x68u);
    auto fields = section(r.out, "FIELD ", {});
    ASSERT_EQ(fields.size(), 5u + 27u) << r.out;
    EXPECT_EQ(fields[1], "TYPE   -      32-bit TSS");
    // The processor marked the descriptor busy when the guest loaded TR.
    EXPECT_EQ(fields[2], "BUSY   -      1");
    EXPECT_EQ(fields[4], "LIMIT  -      00000067");
    expectFieldsAreTheBytes(fields, tss, 27);
    // The guest's ring-0 stack: SS0 is its data selector.
    EXPECT_NE(r.out.find("SS0    08     0010\n"), std::string::npos) << r.out;
}

TEST_P(LiveSystemTables, ASavedStopOpensAgainWithTheSameTables) {
    std::filesystem::create_directories(dir.file("stop"));
    std::string saved = dir.file("stop/guest.toml");
    auto first = run("save-target " + saved + "\nprint idt\nprint tss\n", live());
    ASSERT_EQ(first.status, 0) << first.err;
    // The 16-bit TSS's place, from GDT entry 0x50 as the file keeps it, and its bytes as the
    // guest holds them.
    std::string text = zqtest::readFile(saved);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        text, m,
        std::regex("\\[\\[global_descriptor\\]\\]\nselector = 0x0053\nbase = 0x([0-9A-F]+)\n")))
        << text;
    std::string base16 = m[1];
    std::vector<uint8_t> tss16 =
        pc->physicalBytes(static_cast<uint32_t>(std::stoul(base16, nullptr, 16)), 0x2C);
    ASSERT_EQ(tss16.size(), 0x2Cu);
    pc->kill();
    // Nothing of the guest is needed to show them again.
    auto again = run("print idt\nprint tss\n", {"--target", saved});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out) << text;
    // The file's TR moved to the 16-bit TSS: its fields come from the memory saved.
    text = std::regex_replace(text, std::regex("\ntr = 0x0020\n"), "\ntr = 0x0050\n");
    text = std::regex_replace(text, std::regex("\ntr_access = 0x89\n"), "\ntr_access = 0x81\n");
    text = std::regex_replace(text, std::regex("\ntr_base = 0x[0-9A-F]+\n"),
                              "\ntr_base = 0x" + base16 + "\n");
    text = std::regex_replace(text, std::regex("\ntr_limit = 0x[0-9A-F]+\n"),
                              "\ntr_limit = 0x0000002B\n");
    std::string moved = dir.write("stop/moved.toml", text);
    auto sixteen = run("print tss\n", {"--target", moved});
    ASSERT_EQ(sixteen.status, 0) << sixteen.err << text;
    auto fields = section(sixteen.out, "FIELD ", {});
    ASSERT_EQ(fields.size(), 5u + 22u) << sixteen.out;
    EXPECT_EQ(fields[1], "TYPE   -      16-bit TSS");
    EXPECT_EQ(fields[2], "BUSY   -      0");
    expectFieldsAreTheBytes(fields, tss16, 22);
    EXPECT_NE(sixteen.out.find("AX     12     A1A1\n"), std::string::npos) << sixteen.out;
}

INSTANTIATE_TEST_SUITE_P(Builds, LiveSystemTables, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
