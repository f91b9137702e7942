// The protected-mode world of a real operating system: the Debian kernel's paging (PAE in the
// 686-pae flavour, two-level in the 686 one), its IDT and its task state segment, at a stop in
// one of its user programs and at a stop in the kernel, as QEMU's own monitor shows them. Each
// case stops the guest, reads what QEMU says through the human monitor while the guest stands
// there, and runs zqhost at that stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "tests/os/linux_boot.h"
#include "tests/os/monitor_maps.h"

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
    // `gva2gpa` of a few linear addresses: inside the first and a middle page of each line.
    std::map<uint32_t, std::string> translated;
};

class LinuxTables : public ::testing::TestWithParam<std::tuple<Flavour, Stop>> {
  protected:
    void SetUp() override {
        std::string why;
        boot = zqos::LinuxBoot::of(flavour(), why);
        if (!boot) GTEST_SKIP() << why;
        ASSERT_TRUE(boot->ready()) << boot->error();
    }

    Flavour flavour() const { return std::get<0>(GetParam()); }
    Stop where() const { return std::get<1>(GetParam()); }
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

    // Stops the guest where the case says and reads QEMU's view of it.
    Observed observe() {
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
            o.tlbText = q.monitor("info tlb");
            o.memText = q.monitor("info mem");
            auto tlb = zqos::parseInfoTlb(o.tlbText, pae(), error);
            if (!tlb) return;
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
TEST_P(LinuxTables, MonitorMapsAgreeWithEachOther) {
    Observed o = observe();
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

std::string caseName(const ::testing::TestParamInfo<std::tuple<Flavour, Stop>>& info) {
    return std::string(std::get<1>(info.param) == Stop::kUser ? "user" : "kernel") + "_" +
           zqos::flavourName(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Stops, LinuxTables,
                         ::testing::Combine(::testing::Values(Flavour::kPae, Flavour::kTwoLevel),
                                            ::testing::Values(Stop::kUser, Stop::kKernel)),
                         caseName);

}  // namespace
