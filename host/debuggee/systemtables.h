// The interrupt descriptor table and the task state segment as the processor reads them at a
// stop, decoded from plain inputs: where the processor stands, a read of its linear memory and
// its descriptor tables. Whatever the bytes and the registers hold, the readers answer with
// rows that say what is wrong; they never read more than the tables' own bytes (the IDT's at
// most 256 gates, the TSS's fields).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/debuggee/stopplace.h"
#include "machine/descriptor.h"

namespace zqhost {

// The guest's descriptor tables as the processor indexes them: each holds its entries up to
// the table's limit, entry 0 included. `ldtLoaded` is false where LDTR names no usable LDT.
struct GuestDescriptorTables {
    std::vector<zqm::Descriptor> gdt, ldt;
    bool ldtLoaded = false;
};

// Where a selector leads in those tables.
struct SelectorLookup {
    enum class Result { found, null, pastLimit, noLdt };
    Result result = Result::null;
    zqm::Descriptor descriptor;
};
SelectorLookup lookUp(const GuestDescriptorTables& tables, uint16_t selector);

// A descriptor in a few words: "32-bit code, DPL 0", "data, DPL 3", "16-bit TSS, busy",
// "LDT", "32-bit call gate", "reserved system type 8".
std::string descriptorWords(const zqm::Descriptor& d);

// A stop as the readers see it.
struct SystemView {
    CpuMode mode = CpuMode::protected32;
    TableRegister idtr;
    // With the access byte the processor keeps for it (0 where it is not known: then the
    // descriptor TR names in `tables` gives the TSS's form).
    SystemSegment tr;
    GuestDescriptorTables tables;
    // Bytes of linear memory from `linear` on into `out`, up to the first that cannot be read;
    // returns how many came. Never asked past 4 GiB.
    std::function<uint32_t(uint32_t linear, uint8_t* out, uint32_t size)> read;
};

// The gates the processor can reach: the IDT's entries up to IDTR's limit (at most 256), one a
// line (real mode: the vector table, said so on the first line). See the manual's `print idt`.
std::string interruptTableText(const SystemView& view);

// The task state segment TR names, in its form (32-bit or 16-bit), a field a line. Throws
// HostError where no TSS is in use (real mode, TR null). See the manual's `print tss`.
std::string taskStateText(const SystemView& view);

}  // namespace zqhost
