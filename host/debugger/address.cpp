/*
 * Turns the text of an address into numbers, then into a place in linear memory, and reads bytes
 * through that place. The text is split at its colon, each side goes through the evaluator, and a
 * selector is then looked up as a paragraph or a descriptor, which gives the base, the range of
 * offsets and the view of memory. Resolving leaves an offset outside the segment alone:
 * linearAddress refuses it, while placeBytes marks the bytes out of range as -1. Failures in the
 * text or the selector leave as AddressError.
 */
#include "host/debugger/address.h"

#include <algorithm>
#include <cctype>

#include "host/common/hex.h"
#include "host/common/symbolname.h"
#include "host/debugger/evaluator.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

// A text of nothing but blanks has no first character to find and gives an empty string.
std::string trimmed(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string_view::npos ? "" : std::string(text.substr(begin, end - begin + 1));
}

[[noreturn]] void fail(std::string_view text, const std::string& what) {
    throw AddressError("'" + trimmed(text) + "': " + what);
}

// gdb's register names that are not the processor's.
const char* gdbRegister(const std::string& name) {
    // The comparison is exact, so the caller lowers the name's case first; null means the name
    // stays as it is.
    if (name == "pc") return "eip";
    if (name == "sp") return "esp";
    if (name == "fp") return "ebp";
    if (name == "ps") return "eflags";
    return nullptr;
}

// The descriptor a protected-mode selector names, and whose memory its segment lies in.
struct Named {
    zqm::Descriptor descriptor;
    zqm::View view = zqm::View::debuggee;
};

// The guest's own table wins. An entry that is empty there or past its end falls through to the
// machine's table, where only the debugger's entries then count.
std::optional<Named> lookUp(uint16_t selector, const AddressScope& scope) {
    unsigned index = zqm::selectorIndex(selector);
    bool local = zqm::selectorIsLocal(selector);
    const std::vector<zqm::Descriptor>* guest = local ? scope.guestLdt : scope.guestGdt;
    if (guest && index < guest->size() && !(*guest)[index].isEmpty())
        return Named{(*guest)[index], zqm::View::debuggee};
    zqm::DescriptorTable& table = local ? zqm::machine().ldt() : zqm::machine().gdt();
    // The size is checked first so that inUse is asked only about an index the table has.
    if (index >= table.size() || !table.inUse(index)) return std::nullopt;
    // A live guest's entries are its own tables'; the machine adds only the debugger's.
    if (guest && !table.platform(index)) return std::nullopt;
    return Named{table.entry(index),
                 table.platform(index) ? zqm::View::platform : zqm::View::debuggee};
}

// Fills in the range of offsets without testing `offset` against it, so that a range of bytes may
// start outside the segment.
Place segmentPlace(std::string_view text, uint16_t selector, uint32_t offset,
                   const AddressScope& scope) {
    Place place;
    place.selector = selector;
    place.offset = offset;
    // No descriptor is involved here: selector 0x1234 gives base 0x12340, and offsets end at
    // 0xFFFF.
    if (scope.paragraphs) {
        place.base = uint32_t{selector} << 4;
        place.last = 0xFFFF;
        return place;
    }
    std::string name = hexDigits(selector, 4);
    // Entry 0 is null only in the GDT, whatever the privilege bits (0 to 3); entry 0 of the LDT
    // can be a real segment.
    if (zqm::selectorIndex(selector) == 0 && !zqm::selectorIsLocal(selector))
        fail(text, name + " is the null selector");
    auto named = lookUp(selector, scope);
    if (!named) fail(text, name + " is not a selector of the debuggee");
    const zqm::Descriptor& d = named->descriptor;
    if (!d.isCodeOrData())
        fail(text, name + " names a system descriptor (a gate, a TSS or an LDT), not a segment");
    if (!d.present()) fail(text, name + " names a segment that is not present");
    place.base = d.base();
    place.view = named->view;
    place.big = d.big();
    // With a limit of 0x0FFF and the B bit clear the range is 0x1000 to 0xFFFF. With a limit of
    // 0xFFFF it would start at 0x10000, above its end, and so holds nothing.
    if (d.expandDown()) {
        // Valid offsets lie above the limit, up to 64 KiB or 4 GiB by the B bit.
        place.first = uint64_t{d.byteLimit()} + 1;
        place.last = d.big() ? 0xFFFFFFFF : 0xFFFF;
    } else {
        place.last = d.byteLimit();
    }
    return place;
}

}  // namespace

// Splits at the first colon outside parentheses, so `(a:b):4` gives `(a:b)` and `4`.
AddressParts splitAddress(std::string_view text) {
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')') --depth;
        if (text[i] == ':' && depth == 0)
            return AddressParts{trimmed(text.substr(0, i)), trimmed(text.substr(i + 1))};
    }
    return AddressParts{std::nullopt, trimmed(text)};
}

// Rebuilds the text without gdb's marks for the user to copy: `*$pc+4` suggests `eip+4`.
std::optional<std::string> gdbAddressHint(std::string_view text) {
    std::string given = trimmed(text);
    bool star = !given.empty() && given[0] == '*';
    // gdb's $ in front of a name; a $ inside one is the name's own.
    auto dollarAt = [&](size_t i) {
        return given[i] == '$' && (i == 0 || !isWordCharacter(given[i - 1]));
    };
    bool dollar = false;
    for (size_t i = 0; i < given.size(); ++i) dollar = dollar || dollarAt(i);
    if (!star && !dollar) return std::nullopt;
    // What was meant: the address without gdb's *, registers without its $.
    std::string meant;
    for (size_t i = star ? 1 : 0; i < given.size(); ++i) {
        if (!dollarAt(i)) {
            meant.push_back(given[i]);
            continue;
        }
        size_t end = i + 1;
        while (end < given.size() && isWordCharacter(given[end])) ++end;
        // Lowered to match gdbRegister's names; a name it does not know, such as `$EAX`, is
        // suggested as `eax`.
        std::string name = lowerCase(given.substr(i + 1, end - i - 1));
        const char* ours = gdbRegister(name);
        meant += ours ? ours : name;
        // The loop's own ++i then lands on the character after the name: in `$pc+4`, `i` becomes 2
        // and goes on at the `+`.
        i = end - 1;
    }
    meant = trimmed(meant);
    std::string why = star && dollar ? "gdb's * and $ are not written here"
                      : star         ? "gdb's * is not written here"
                                     : "registers are named without gdb's $";
    return "'" + given + "': " + why + ": an address is an expression (write " +
           (meant.empty() ? std::string("the address alone") : "'" + meant + "'") + ")";
}

uint32_t evaluateValue(std::string_view text, const AddressScope& scope) {
    EvalContext context{scope.registers, scope.symbols};
    std::string error;
    auto value = evaluate(text, context, error);
    if (!value) fail(text, error);
    return *value;
}

namespace {

// The two sides of an address as numbers; a text that does not evaluate and is written as
// gdb writes one gets the hint (a name with a $ may be a symbol's, so the hint waits for the
// evaluator's answer).
SelectorAndOffset evaluateParts(std::string_view text, const AddressParts& parts,
                                const AddressScope& scope) {
    uint32_t selector = 0, offset = 0;
    try {
        if (parts.selector) selector = evaluateValue(*parts.selector, scope);
        offset = evaluateValue(parts.offset, scope);
    } catch (const AddressError&) {
        // The hint quotes the whole address, whereas the error passed on below quotes just the
        // side that failed.
        if (auto hint = gdbAddressHint(text)) throw AddressError(*hint);
        throw;
    }
    // Tested before the cast, which would quietly turn 0x10023 into selector 0x0023.
    if (selector > 0xFFFF) fail(text, "the selector is wider than 16 bits");
    return SelectorAndOffset{static_cast<uint16_t>(selector), offset};
}

}  // namespace

// splitAddress puts a text without a colon into `offset`; here that text is the selector, so it
// changes sides.
SelectorAndOffset evaluateSelector(std::string_view text, const AddressScope& scope) {
    AddressParts parts = splitAddress(text);
    // SEL alone: the selector, at offset 0.
    if (!parts.selector) parts = AddressParts{parts.offset, "0"};
    return evaluateParts(text, parts, scope);
}

Place resolveAddress(std::string_view text, const AddressScope& scope) {
    AddressParts parts = splitAddress(text);
    SelectorAndOffset at = evaluateParts(text, parts, scope);
    if (!parts.selector) {
        // Place's defaults fit a linear address: base 0, the full 4 GiB of offsets and the
        // debuggee's view.
        Place place;
        place.offset = at.offset;
        return place;
    }
    return segmentPlace(text, at.selector, at.offset, scope);
}

uint32_t linearAddress(std::string_view text, const AddressScope& scope) {
    Place place = resolveAddress(text, scope);
    // A range whose start lies above its end admits no offset, so the message says so rather than
    // print it reversed.
    if (!place.reaches(place.offset)) {
        std::string range = place.first > place.last ? std::string("it has none")
                                                     : "they are " + hexDigits(place.first, 8) +
                                                           " to " + hexDigits(place.last, 8);
        fail(text, "the offset " + hexDigits(place.offset, 8) + " lies outside the segment (" +
                       range + ")");
    }
    // Only a descriptor found by selector sets this view, so `place.selector` holds a value here.
    if (place.view == zqm::View::platform)
        fail(text, hexDigits(*place.selector, 4) +
                       " is one of the debugger's own selectors: its memory is not the "
                       "debuggee's");
    return place.linear();
}

std::vector<int> placeBytes(const Place& place, uint64_t length) {
    // Whatever the loop passes over stays -1, so gaps need no handling of their own.
    std::vector<int> bytes(length, -1);
    const zqm::GuestMemory& memory = zqm::machine().memory();
    // 64-bit, since a range that runs to the top of the offsets ends at 0x100000000.
    const uint64_t start = place.offset, end = start + length;
    std::vector<uint8_t> buffer(zqm::kPageSize);
    // Starts below the segment's first offset are skipped: from 0x0FF0 with `first` 0x1000, the
    // first 16 results stay -1.
    uint64_t at = std::max(start, place.first);
    while (at < end && at <= place.last) {
        // Worked out anew for each run because base plus offset can wrap at 4 GiB; a run stops
        // there, and the next goes on from linear 0.
        uint32_t linear = place.linearAt(at);
        // A run ends at a page, the segment's last offset and the top of the linear space.
        uint64_t run = std::min<uint64_t>({end - at, place.last + 1 - at, uint64_t{zqm::kPageSize},
                                           uint64_t{0x100000000ULL} - linear});
        uint32_t got =
            memory.readSome(linear, buffer.data(), static_cast<uint32_t>(run), place.view);
        for (uint32_t i = 0; i < got; ++i) bytes[at - start + i] = buffer[i];
        // After a short read `at` stands on the first byte not read, and the step below goes to
        // the next page by linear address, since the base need not be page-aligned: with 4 KiB
        // pages, linear 0x2345 moves on 0xCBB bytes to 0x3000.
        at += got;
        // Memory comes and goes by whole pages.
        if (got < run) at += zqm::kPageSize - (place.linearAt(at) % zqm::kPageSize);
    }
    return bytes;
}

}  // namespace zqhost
