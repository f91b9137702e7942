// The guest's descriptor tables as read at a stop, and their copy in the machine's tables. The
// machine's own users (the debugger's selectors, DPMI allocations) hold entries there too; the
// copy keeps track of the entries it wrote so that it never overwrites theirs and clears only
// its own when the guest's table shrinks.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/live/inforegisters.h"
#include "machine/descriptor.h"

namespace zqm {
class Machine;
}

namespace zqhost {

class GuestTables {
  public:
    // Copies `size` bytes of guest memory at linear address `linear` into `out`; false when
    // any of it cannot be read. May throw GdbError.
    using Fetch = std::function<bool(uint32_t linear, uint8_t* out, uint32_t size)>;

    GuestTables();

    // The GDT and, when the guest has a usable one, the LDT, as `state` places them. A page
    // of a table that cannot be read leaves its entries empty.
    void read(const GuestState& state, const Fetch& fetch);
    // The tables read (entry 0 included).
    const std::vector<zqm::Descriptor>& ldt() const { return ldt_; }
    const std::vector<zqm::Descriptor>& gdt() const { return gdt_; }

    // Into the machine's tables, leaving the entries the machine's own users hold in place.
    // An entry of eight zero bytes is free in the guest's table and stays free in the copy,
    // for the machine's users to take (as are the entries beyond the guest's limit).
    void install(zqm::Machine& machine);

    // Entries the machine's own users hold now (in use, not the guest's), as selectors with
    // privilege level 3; `hidden` marks those where the guest's table has an entry in use,
    // which the machine's entry keeps out of sight.
    struct Own {
        uint16_t selector;
        bool hidden;
    };
    std::vector<Own> machineEntries(zqm::Machine& machine) const;

  private:
    std::vector<zqm::Descriptor> ldt_, gdt_;
    // Entries of the machine's tables that hold the guest's descriptors now.
    std::unique_ptr<std::bitset<8192>> ldtOwned_, gdtOwned_;
};

}  // namespace zqhost
