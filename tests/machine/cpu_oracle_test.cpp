// The machine against the processor the test runs on. The probe (ldt_probe.cpp, a 32-bit
// program) installs every code and data descriptor that Linux's modify_ldt accepts in its own
// local table and records the processor's answers to LAR, LSL, VERR, VERW and to byte reads
// through FS at the limits' edges; here the same eight bytes go into the machine's table, the
// memory the reads may reach is made the same, and every answer is compared, fault vector and
// error code included.
//
// The processor covers DPL-3 code and data of every type the kernel installs: read/write and
// read-only data, expand-down data, read/exec and execute-only code, all present or not, and
// conforming code not present; 16 and 32 bits, byte and page granular, AVL clear and set. What
// the kernel refuses (system descriptors and gates, DPL 0-2, present conforming code) is checked
// against the manuals' rules in cpu_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/process.h"

namespace {

using zqm::Descriptor;

constexpr uint32_t kUntouched = 0xDEADBEEF;

std::string format(const char* fmt, auto... args) {
    char text[96];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

std::string readText(const char* name, uint16_t selector, uint32_t offset, zqm::AddressSize size) {
    auto read = zqm::readByteThrough(selector, offset, size);
    if (!read.fault) return format("%s %04X %08X ok %02X", name, selector, offset, read.value);
    return format("%s %04X %08X fault %02X %04X %08X", name, selector, offset, read.fault->vector,
                  read.fault->errorCode, read.fault->address);
}

// The machine's answer to one of the probe's lines, in the probe's own format.
std::string machineAnswer(const std::string& what, uint16_t selector, uint32_t offset) {
    if (what == "lar16" || what == "lsl16") {
        auto value = static_cast<uint16_t>(kUntouched);
        bool zf = what == "lar16" ? zqm::lar16(selector, value) : zqm::lsl16(selector, value);
        return format("%s %04X %d %04X", what.c_str(), selector, zf ? 1 : 0, value);
    }
    if (what == "lar32" || what == "lsl32") {
        uint32_t value = kUntouched;
        bool zf = what == "lar32" ? zqm::lar32(selector, value) : zqm::lsl32(selector, value);
        return format("%s %04X %d %08X", what.c_str(), selector, zf ? 1 : 0, value);
    }
    if (what == "verr") return format("verr %04X %d", selector, zqm::verr(selector) ? 1 : 0);
    if (what == "verw") return format("verw %04X %d", selector, zqm::verw(selector) ? 1 : 0);
    if (what == "read32") return readText("read32", selector, offset, zqm::AddressSize::bits32);
    if (what == "read16") return readText("read16", selector, offset, zqm::AddressSize::bits16);
    return "unknown record " + what;
}

Descriptor fromHex(const std::string& hex) {
    Descriptor d;
    for (unsigned i = 0; i < 8; ++i)
        d.raw[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return d;
}

TEST(ProcessorOracle, MachineAnswersEveryDescriptorFormAsTheProcessorDoes) {
    ASSERT_EQ(access(ZQ_LDT_PROBE, X_OK), 0) << ZQ_LDT_PROBE << " is not built";
    auto probe = zqtest::runProcess({ZQ_LDT_PROBE});
    if (probe.status == 127 && probe.out.empty())
        GTEST_SKIP() << "this kernel runs no 32-bit programs (a 64-bit kernel without IA32 "
                        "emulation, or booted with ia32_emulation=0)";
    ASSERT_EQ(probe.status, 0) << probe.err;
    if (probe.out.starts_with("skip "))
        GTEST_SKIP() << probe.out.substr(5, probe.out.find('\n') - 5);

    auto& m = zqm::machine();
    m.reset();
    std::istringstream lines(probe.out);
    std::string line;
    std::vector<uint32_t> unreadable;
    std::vector<std::string> mismatches;
    unsigned forms = 0, answers = 0;
    bool ended = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string what;
        fields >> what;
        if (what == "byte") {
            std::string address, value;
            fields >> address >> value;
            auto linear = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
            if (value == "--") {
                unreadable.push_back(linear);
                continue;
            }
            auto byte = static_cast<uint8_t>(std::stoul(value, nullptr, 16));
            m.memory().commit(linear, 1);
            ASSERT_TRUE(m.memory().write(linear, &byte, 1));
        } else if (what == "form") {
            std::string selector, bytes;
            fields >> selector >> bytes;
            ASSERT_EQ(bytes.size(), 16u) << line;
            m.ldt().set(
                zqm::selectorIndex(static_cast<uint16_t>(std::stoul(selector, nullptr, 16))),
                fromHex(bytes));
            ++forms;
        } else if (what == "end") {
            unsigned probeForms = 0, probeAnswers = 0;
            fields >> std::dec >> probeForms >> probeAnswers;
            // The whole record arrived.
            EXPECT_EQ(forms, probeForms);
            EXPECT_EQ(answers, probeAnswers);
            ended = true;
        } else {
            std::string selector, offset;
            fields >> selector >> offset;
            auto at = static_cast<uint32_t>(
                what.starts_with("read") ? std::stoul(offset, nullptr, 16) : 0);
            std::string mine =
                machineAnswer(what, static_cast<uint16_t>(std::stoul(selector, nullptr, 16)), at);
            if (mine != line) mismatches.push_back("processor: " + line + "\n  machine: " + mine);
            ++answers;
        }
    }
    ASSERT_TRUE(ended) << "the probe's record stops early:\n" << probe.err;
    // The pages the process could not read stay out of the machine too (a readable neighbour
    // in the same page would be a contradiction in the probe's record).
    for (uint32_t linear : unreadable) EXPECT_FALSE(m.memory().isCommitted(linear)) << linear;

    std::printf("processor comparison: %u forms, %u answers, %zu mismatches\n", forms, answers,
                mismatches.size());
    ::testing::Test::RecordProperty("forms", static_cast<int>(forms));
    ::testing::Test::RecordProperty("answers", static_cast<int>(answers));
    ::testing::Test::RecordProperty("mismatches", static_cast<int>(mismatches.size()));
    std::string shown;
    for (size_t i = 0; i < mismatches.size() && i < 20; ++i) shown += mismatches[i] + "\n";
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " answers differ:\n" << shown;
    m.reset();
}

}  // namespace
