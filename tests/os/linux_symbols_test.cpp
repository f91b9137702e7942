// --symbols on a real operating system, both plug-ins: at a stop in the Debian kernel (a
// breakpoint on the timer tick's function) the code pane and the status line name what the
// kernel's System.map gives for EIP; at a stop in the guest's program (tests/os/init.c, built
// with its symbols) they name its own function, as nm lists the program's symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/os/linux_boot.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using zqos::Flavour;

enum class Stop { kUser, kKernel };

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The function of the program that holds `address`, as nm -S lists the program: its name and
// the offset into it.
std::optional<std::pair<std::string, uint32_t>> programFunctionAt(uint32_t address) {
    auto nm = zqtest::runProcess({ZQ_NM, "-S", zqos::LinuxBoot::initElf()});
    std::istringstream in(nm.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string value, size, type, name;
        if (!(words >> value >> size >> type >> name) || (type != "t" && type != "T")) continue;
        uint32_t start = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        uint32_t length = static_cast<uint32_t>(std::stoul(size, nullptr, 16));
        if (address >= start && address - start < length) return std::pair{name, address - start};
    }
    return std::nullopt;
}

class LinuxSymbols : public ::testing::TestWithParam<std::tuple<Flavour, int, Stop>> {
  protected:
    void SetUp() override {
        std::string why;
        boot = zqos::LinuxBoot::of(std::get<0>(GetParam()), why);
        if (!boot) GTEST_SKIP() << why;
        ASSERT_TRUE(boot->ready()) << boot->error();
        std::filesystem::create_directories(dir.file("shots"));
    }
    int build() const { return std::get<1>(GetParam()); }
    Stop where() const { return std::get<2>(GetParam()); }

    // The screen's rows at the stop, zqhost --symbols FILE on it.
    std::vector<std::string> screenAt(const zqtest::KernelStop& stop, const std::string& file) {
        auto r = zqtest::runProcess(
            {ZQ_HOST_BINARY, "--build", std::to_string(build()), "--gdb", boot->qemu().address(),
             "--symbols", file, "--snapshots", dir.file("shots"), "-c", "snapshot stop"},
            {{"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream in(zqtest::readFile(dir.file("shots/stop.txt")));
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);) rows.push_back(line);
        EXPECT_EQ(rows.size(), 25u) << stop.text;
        return rows;
    }

    zqos::LinuxBoot* boot = nullptr;
    zqtest::TempDir dir;
};

TEST_P(LinuxSymbols, TheCodePaneNamesTheFunctionAtEip) {
    zqtest::KernelStop stop;
    std::optional<std::pair<std::string, uint32_t>> expected;
    std::string file;
    if (where() == Stop::kKernel) {
        stop = boot->kernelStop();
        ASSERT_EQ(stop.cpl, 0u) << stop.text;
        expected = boot->symbolAt(stop.eip);
        file = boot->systemMap();
    } else {
        stop = boot->userStop(zqos::Table::kSmall);
        ASSERT_EQ(stop.cpl, 3u) << stop.text;
        expected = programFunctionAt(stop.eip);
        file = zqos::LinuxBoot::initElf();
    }
    ASSERT_TRUE(expected) << "nothing names " << hex8(stop.eip);
    EXPECT_EQ(expected->first, where() == Stop::kKernel ? zqos::LinuxBoot::kernelStopFunction()
                                                        : std::string("spinForever"));
    char offset[16] = "";
    if (expected->second) std::snprintf(offset, sizeof offset, "+0x%X", expected->second);
    std::string name = expected->first + offset;
    // The pane's 17 columns of name: a longer one is cut before its offset, marked.
    std::string shown = name.size() <= 17
                            ? name
                            : expected->first.substr(0, 16 - std::strlen(offset)) + ">" + offset;
    auto rows = screenAt(stop, file);
    ASSERT_EQ(rows.size(), 25u);
    // The pane's first line, CS:EIP's (the flat code segments start at 0): its offset and name.
    std::string pane = rows[2];
    EXPECT_EQ(pane.substr(0, 11), "  " + hex8(stop.eip) + " ") << pane;
    EXPECT_EQ(pane.substr(11, shown.size() + 1), shown + " ") << pane;
    EXPECT_NE(rows[22].find(", at " + name), std::string::npos) << rows[22];
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Flavour, int, Stop>>& info) {
    return std::string(std::get<2>(info.param) == Stop::kUser ? "user" : "kernel") +
           std::to_string(std::get<1>(info.param)) + "_" +
           zqos::flavourName(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Stops, LinuxSymbols,
                         ::testing::Combine(::testing::Values(Flavour::kPae, Flavour::kTwoLevel),
                                            ::testing::Values(32, 16),
                                            ::testing::Values(Stop::kUser, Stop::kKernel)),
                         caseName);

}  // namespace
