// The Debian i386 kernel that tests/os boots, one boot per flavour and test process, shared by
// every test of that flavour: 686-pae (PAE paging, page-table isolation on) and 686 (two-level
// paging). QEMU runs it with the gdb stub, the human monitor and its RAM in a file; /init
// (init.c) has two processes, one with the small LDT and one with the full one, which spin at
// CPL 3. A test stops the guest where it needs it (in one program, or in the kernel at a
// breakpoint), reads what it compares with through the stub and the monitor, and runs zqhost
// at that stop. The kernel boots with nokaslr, so System.map's addresses are the running ones.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/qemu_kernel.h"

namespace zqos {

enum class Flavour { kPae, kTwoLevel };
enum class Table { kSmall, kFull };

// "pae" or "686", as test names and ctest's names have it.
const char* flavourName(Flavour flavour);
// "small" or "full", as the program's lines have it.
const char* tableName(Table table);

inline constexpr uint32_t kNoMarker = 0xFFFFFFFF;

// A selector as the program reports it: the kernel's descriptor, decoded, and where the
// program wrote the selector's marker (an offset in the segment).
struct Entry {
    uint16_t selector = 0;
    uint32_t base = 0, limit = 0;  // limit in bytes
    uint8_t access = 0;
    uint32_t marker = kNoMarker;
    std::string markerText;  // the 8 bytes there
};

// What one of the program's processes printed of its table.
struct Readback {
    unsigned size = 0;       // entries of the table the kernel loads
    std::vector<Entry> ldt;  // the entries in use, by index
    std::vector<Entry> gdt;  // the thread-area and flat data selectors
};

// The lines "zqldt TABLE ..." of the console; nullopt, with `error` saying why, when they are
// incomplete or the program could not install an entry.
std::optional<Readback> parseReadback(const std::string& console, Table table, std::string& error);

class LinuxBoot {
  public:
    // The flavour's boot: booted at the first call in this process, kept until endAll().
    // nullptr, with `why`, where the machine cannot run it (no QEMU, no kernel image).
    static LinuxBoot* of(Flavour flavour, std::string& why);
    // Ends every boot (QEMU killed); a global test environment calls it at the end.
    static void endAll();

    Flavour flavour() const { return flavour_; }
    // The kernel image, its System.map and the program's ELF file (with its symbols).
    const std::string& kernel() const { return kernel_; }
    const std::string& systemMap() const { return systemMap_; }
    static std::string initElf();

    // Whether the guest came up and both processes printed their tables; else `error()` says
    // what went wrong, with the console.
    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    zqtest::QemuKernel& qemu() { return *qemu_; }
    const Readback& readback(Table table) const { return readback_.at(table); }

    // A System.map symbol's address (text symbols and data alike).
    std::optional<uint32_t> symbol(const std::string& name) const;
    // The System.map symbol at or below `address`, with the offset from it.
    std::optional<std::pair<std::string, uint32_t>> symbolAt(uint32_t address) const;

    // Stops the guest in the program with `table`, at CPL 3: the programs are the only
    // processes and spin there, and LDTR's limit tells the two tables apart (the kernel sizes
    // each to its highest entry in use; no other process has an LDT). `whileStopped` reads the
    // guest through the stub at that stop. An empty stop (and a test failure) when none came.
    zqtest::KernelStop userStop(Table table,
                                const std::function<void(zqhost::GdbClient&)>& whileStopped = {});
    // Stops the guest in the kernel, at a breakpoint on the function kernelStopFunction()
    // names (the timer tick's, which runs whatever the processes do), taken back at once.
    zqtest::KernelStop kernelStop(const std::function<void(zqhost::GdbClient&)>& whileStopped = {});
    static const char* kernelStopFunction() { return "scheduler_tick"; }

  private:
    LinuxBoot(Flavour flavour, std::string kernel, std::string systemMap);
    void loadSymbols();

    Flavour flavour_;
    std::string kernel_, systemMap_;
    std::unique_ptr<zqtest::QemuKernel> qemu_;
    bool ready_ = false;
    std::string error_;
    std::map<Table, Readback> readback_;
    std::map<std::string, uint32_t> symbols_;
    std::map<uint32_t, std::string> byAddress_;
};

}  // namespace zqos
