// Addresses as the user writes them, in every command that takes one (the script's dump, save,
// break, watch, run-to, find's selector, the F2 and F4 dialogs, --break): an expression of the
// evaluator's (evaluator.h) is a linear address; SEL:OFF, an expression on each side, is the
// place the processor at the stop addresses through that selector: in real and virtual-8086
// mode the paragraph SEL * 16 plus OFF; in protected mode the local or global descriptor SEL
// names (a code or data segment, present), its base plus OFF, where OFF lies within its limit
// (above it, up to 64 KiB or 4 GiB by the B bit, for an expand-down segment). The privilege
// level and the readable bit are not looked at: a debugger reads what the program at the stop
// can address, its kernel's and its code's included.
//
// Linear addresses are the debuggee's at every address (the machine's View::debuggee); only a
// selector of the debugger's own reaches the debugger's own memory.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/debuggee/registers.h"
#include "host/debuggee/symbols.h"
#include "machine/descriptor.h"
#include "machine/memory.h"

namespace zqhost {

// An address that does not evaluate or names no place; the text is one line for the user,
// beginning with the address in quotes.
class AddressError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What an address is read against: the stop's registers and the target's symbols, the
// processor's mode, and the descriptor tables.
struct AddressScope {
    const Registers* registers = nullptr;
    const SymbolTable* symbols = nullptr;
    // Real or virtual-8086 mode: a selector is a paragraph number.
    bool paragraphs = false;
    // A live guest's tables as read at the stop (entry 0 included); selectors they leave
    // free are looked up in the machine's, where the debugger keeps its own entries. Null:
    // the machine's tables alone (a target file's, beside the debugger's own).
    const std::vector<zqm::Descriptor>* guestLdt = nullptr;
    const std::vector<zqm::Descriptor>* guestGdt = nullptr;
};

// A place: a linear address, or an offset in a segment with the offsets the processor lets
// through it.
struct Place {
    std::optional<uint16_t> selector;  // nothing for a linear address
    uint32_t offset = 0;               // the linear address itself when there is no selector
    uint32_t base = 0;
    // The offsets the processor lets through, [first, last]; none when `first` > `last`.
    uint64_t first = 0, last = 0xFFFFFFFF;
    // The descriptor's D/B bit: 32-bit code (and the upper bound of an expand-down segment).
    bool big = false;
    zqm::View view = zqm::View::debuggee;

    bool reaches(uint64_t at) const { return at >= first && at <= last; }
    // Wraps at 4 GiB, as the processor's linear address does.
    uint32_t linearAt(uint64_t at) const { return static_cast<uint32_t>(base + at); }
    uint32_t linear() const { return linearAt(offset); }
};

// The two sides of SEL:OFF, split at a colon outside parentheses; no selector for an address
// without one. Blanks around each side are dropped.
struct AddressParts {
    std::optional<std::string> selector;
    std::string offset;
};
AddressParts splitAddress(std::string_view text);

// gdb's ways of writing an address that are not this debugger's (`*0x1001E3`, `$pc`): what was
// meant, in one line; nullopt for a text without them. A * in front is never an expression;
// a name that begins with $ may be a symbol's, so the functions below give the hint only for
// a text that does not evaluate.
std::optional<std::string> gdbAddressHint(std::string_view text);

// One side of an address, or any other value the evaluator reads. Throws AddressError.
uint32_t evaluateValue(std::string_view text, const AddressScope& scope);

// The place an address names; its offset may lie outside what the segment lets through (a
// range read from there shows what lies within). Throws AddressError.
Place resolveAddress(std::string_view text, const AddressScope& scope);

// The debuggee's linear address of a place the processor can reach (a breakpoint's, a
// watchpoint's): throws AddressError for an offset outside its segment, and for a selector
// of the debugger's own, whose memory is not the debuggee's.
uint32_t linearAddress(std::string_view text, const AddressScope& scope);

// SEL or SEL:OFF with each side evaluated, the selector not looked up (OFF 0 when left out).
struct SelectorAndOffset {
    uint16_t selector = 0;
    uint32_t offset = 0;
};
SelectorAndOffset evaluateSelector(std::string_view text, const AddressScope& scope);

// The bytes of [place.offset, place.offset + length) as the processor reads them through the
// place: -1 for one outside the segment or in memory that is not there. `length` keeps the
// range within the 4 GiB of offsets.
std::vector<int> placeBytes(const Place& place, uint64_t length);

}  // namespace zqhost
