// The debuggee as each of the debugger's jobs sees it at a stop: the target (whose registers
// are this stop's: a live PC's are copied in at every stop), its symbols, and the live
// PC when the debuggee is one. What the code pane reads, what an address is read against and
// which descriptor-table entries are the debugger's own follow from these, and are here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/debuggee/debuggee.h"
#include "host/debuggee/symbols.h"
#include "host/debugger/address.h"
#include "host/debugger/codepane.h"
#include "host/debugger/screen.h"

namespace zqhost {

class LiveTarget;

struct DebuggeeState {
    Target target;
    // The target file's variables and the symbol files' names (--symbols), in that order.
    SymbolTable symbols;
    // The live PC (null: the target's own); owned by the debugger's caller.
    LiveTarget* live = nullptr;

    // CS at this stop as the code pane reads it.
    CodeSegment codeSegment() const;
    // A live debuggee's CS (`live` set).
    CodeSegment liveCodeSegment() const;
    // The symbol and offset that name CS:EIP ("tick+0x3"), empty where none does.
    std::string stopName() const;
    // What addresses are read against at this stop, and the place one names (address.h;
    // throws AddressError).
    AddressScope addressScope() const;
    Place placeOf(const std::string& address) const;
    // The entries of both tables in use that are the debugger's own, not the debuggee's: a
    // live guest's as the machine keeps them beside its tables, a target's those it does not
    // declare.
    std::vector<OwnSelector> ownEntries() const;
};

}  // namespace zqhost
