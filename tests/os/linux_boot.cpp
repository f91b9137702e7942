/*
 * Boots a Linux kernel in QEMU at most once per flavour and keeps the result for later callers.
 * The constructor loads the System.map symbols, waits for the guest's ready line, and parses the
 * console into one readback per table; only when all of that succeeds does the boot count as
 * ready. The stop methods depend on this state: a user stop is recognised by the LDT limit
 * computed from the readback, a kernel stop by an address from the symbol map. Callers therefore
 * check ready() before using either.
 */
#include "tests/os/linux_boot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/qemu_guest.h"

namespace zqos {
namespace {

// Being a function-local static, the map is built on first use, so callers need not care about
// initialisation order between source files.
std::map<Flavour, std::unique_ptr<LinuxBoot>>& boots() {
    static std::map<Flavour, std::unique_ptr<LinuxBoot>> booted;
    return booted;
}

// The boots end before the test program's own end, whatever order its statics go in.
class EndBoots : public ::testing::Environment {
  public:
    void TearDown() override { LinuxBoot::endAll(); }
};
// The initialiser does the work: it registers the environment before main runs, and googletest
// then owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const kEndBoots =
    ::testing::AddGlobalTestEnvironment(new EndBoots);

// An entry without a marker passes whatever its text; any other must carry exactly 8 characters,
// so a line cut short on the console is caught here.
bool completeTexts(const Readback& r) {
    for (const auto* entries : {&r.ldt, &r.gdt})
        for (const Entry& e : *entries)
            if (e.marker != kNoMarker && e.markerText.size() != 8) return false;
    return true;
}

}  // namespace

const char* flavourName(Flavour flavour) {
    return flavour == Flavour::kPae ? "pae" : "686";
}

const char* tableName(Table table) {
    return table == Table::kFull ? "full" : "small";
}

// Sets `error` only on failure. Lines of the other table are skipped, but a "zqldt failed" line
// rejects the readback whichever table is asked for.
std::optional<Readback> parseReadback(const std::string& console, Table table, std::string& error) {
    Readback r;
    std::istringstream lines(console);
    bool sized = false, ready = false;
    std::string prefix = std::string("zqldt ") + tableName(table) + " ";
    std::regex entry(
        R"(entry (\d+) lo=[0-9A-F]{8} hi=[0-9A-F]{8} base=([0-9A-F]{8}) limit=([0-9A-F]{8}) access=([0-9A-F]{2}) marker=([0-9A-F]{8}) text=(\S+))");
    std::regex gdt(R"(gdt ([0-9A-F]{4}) base=([0-9A-F]{8}) marker=([0-9A-F]{8}) text=(\S+))");
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("zqldt ready", 0) == 0) ready = true;
        if (line.rfind("zqldt failed", 0) == 0) {
            error = "the program failed: " + line;
            return std::nullopt;
        }
        if (line.rfind(prefix, 0) != 0) continue;
        std::string rest = line.substr(prefix.size());
        std::smatch m;
        auto number = [&](size_t i) {
            return static_cast<uint32_t>(std::stoul(m[i], nullptr, 16));
        };
        if (rest.rfind("failed", 0) == 0) {
            error = "the program could not install an entry: " + line;
            return std::nullopt;
        } else if (rest.rfind("size ", 0) == 0) {
            r.size = static_cast<unsigned>(std::stoul(rest.substr(5)));
            sized = true;
        } else if (std::regex_search(rest, m, entry)) {
            unsigned index = static_cast<unsigned>(std::stoul(m[1]));
            // The index is decimal, unlike the hexadecimal fields read by number(). Shifting it by
            // 3 and setting the low bits to 7 selects the LDT at privilege level 3: index 2 gives
            // 0x17, index 8191 gives 0xFFFF.
            r.ldt.push_back({static_cast<uint16_t>(index << 3 | 7), number(2), number(3),
                             static_cast<uint8_t>(number(4)), number(5), m[6]});
        } else if (std::regex_search(rest, m, gdt)) {
            // These lines carry no limit or access byte, so both stay 0 until a caller fills them
            // from the descriptor itself.
            r.gdt.push_back({static_cast<uint16_t>(number(1)), number(2), 0, 0, number(3), m[4]});
        }
    }
    // Exactly two GDT lines are required, so a table printed twice is rejected as well as one cut
    // off.
    if (!sized || !ready || !completeTexts(r) || r.ldt.empty() || r.gdt.size() != 2) {
        error = std::string("the program's readback of its ") + tableName(table) +
                " table is incomplete:\n" + console;
        return std::nullopt;
    }
    return r;
}

LinuxBoot* LinuxBoot::of(Flavour flavour, std::string& why) {
    if (!zqtest::QemuGuest::available()) {
        why = zqtest::QemuGuest::why();
        return nullptr;
    }
    std::string kernel = flavour == Flavour::kPae ? ZQ_OS_KERNEL : ZQ_OS_KERNEL_686;
    std::string map = flavour == Flavour::kPae ? ZQ_OS_SYSTEM_MAP : ZQ_OS_SYSTEM_MAP_686;
    for (const std::string& file : {kernel, map})
        if (::access(file.c_str(), R_OK) != 0) {
            why = "no Debian i386 " + std::string(flavour == Flavour::kPae ? "686-pae" : "686") +
                  " kernel at " + file +
                  ": tools/bootstrap.sh fetches it with its System.map, and could not (offline?)";
            return nullptr;
        }
    auto& boot = boots()[flavour];
    // A boot that failed stays in the map too: later calls return the same object with its error
    // instead of booting again, so non-null does not mean ready.
    if (!boot) boot.reset(new LinuxBoot(flavour, kernel, map));
    return boot.get();
}

void LinuxBoot::endAll() {
    boots().clear();
}

std::string LinuxBoot::initElf() {
    return ZQ_OS_INIT;
}

LinuxBoot::LinuxBoot(Flavour flavour, std::string kernel, std::string systemMap)
    : flavour_(flavour), kernel_(std::move(kernel)), systemMap_(std::move(systemMap)) {
    loadSymbols();
    qemu_ = std::make_unique<zqtest::QemuKernel>(
        kernel_, ZQ_OS_INITRAMFS, "console=ttyS0 quiet pti=on nokaslr panic=-1", "zqldt ready",
        std::chrono::seconds(90), zqtest::GuestRam::kInFile);
    if (!qemu_->ready()) {
        error_ = "the guest did not come up:\n" + qemu_->console();
        return;
    }
    for (Table table : {Table::kSmall, Table::kFull}) {
        auto r = parseReadback(qemu_->console(), table, error_);
        if (!r) return;
        readback_[table] = *r;
    }
    if (symbols_.empty()) {
        error_ = "no symbols in " + systemMap_;
        return;
    }
    ready_ = true;
}

void LinuxBoot::loadSymbols() {
    std::ifstream in(systemMap_);
    std::string address, type, name;
    while (in >> address >> type >> name) {
        if (address.size() != 8) continue;
        uint32_t value = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
        // emplace keeps the first entry, so for a repeated name the earliest line wins, and
        // likewise for functions sharing an address.
        symbols_.emplace(name, value);
        if (type == "T" || type == "t") byAddress_.emplace(value, name);
    }
}

std::optional<uint32_t> LinuxBoot::symbol(const std::string& name) const {
    auto found = symbols_.find(name);
    if (found == symbols_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::pair<std::string, uint32_t>> LinuxBoot::symbolAt(uint32_t address) const {
    // upper_bound finds the first function beyond the address, and the one before it is the
    // answer. With functions at 0x1000 and 0x1040, 0x1010 gives the first with offset 0x10. Below
    // the first function there is no answer; past the last, the offset just grows.
    auto after = byAddress_.upper_bound(address);
    if (after == byAddress_.begin()) return std::nullopt;
    --after;
    return std::make_pair(after->second, address - after->first);
}

zqtest::KernelStop LinuxBoot::userStop(
    Table table, const std::function<void(zqhost::GdbClient&)>& whileStopped) {
    // A descriptor takes 8 bytes and the limit is the last valid offset, so 8192 entries give
    // 0xFFFF.
    uint32_t limit = readback(table).size * 8 - 1;
    auto stop = qemu_->stopWhere(
        [&](const zqtest::KernelStop& s) {
            // The mask drops the two privilege bits, so a null LDT selector is refused whatever
            // they hold.
            return s.cpl == 3 && (s.ldtSelector & 0xFFFC) != 0 && s.ldtLimit == limit;
        },
        whileStopped);
    if (!stop)
        ADD_FAILURE() << "the guest never stopped in the " << tableName(table)
                      << " table's program at CPL 3";
    return stop.value_or(zqtest::KernelStop{});
}

zqtest::KernelStop LinuxBoot::kernelStop(
    const std::function<void(zqhost::GdbClient&)>& whileStopped) {
    auto at = symbol(kernelStopFunction());
    if (!at) {
        ADD_FAILURE() << "no " << kernelStopFunction() << " in " << systemMap_;
        return {};
    }
    auto stop = qemu_->stopAt(*at, whileStopped);
    if (!stop)
        ADD_FAILURE() << "the guest never stopped at " << kernelStopFunction() << " (" << std::hex
                      << *at << ")";
    return stop.value_or(zqtest::KernelStop{});
}

}  // namespace zqos
