// The task state segment TR names, for `print tss` (systemtables.h).
#include <algorithm>
#include <cstdio>

#include "host/common/errors.h"
#include "host/debuggee/systemtables.h"
#include "host/debuggee/systemtables_read.h"

namespace zqhost {
namespace {

using zqm::SystemType;

// One row of a form's table: `offset` counts from TR's base, and `size` decides both how many
// bytes fieldValue needs and how it prints them.
struct Field {
    const char* name;
    uint32_t offset;
    uint32_t size;  // 2 or 4 bytes; 0: the T bit, bit 0 of the word at `offset`
};

// The 32-bit form: 104 bytes.
constexpr Field kFields32[] = {
    {"LINK", 0x00, 2}, {"ESP0", 0x04, 4},  {"SS0", 0x08, 2}, {"ESP1", 0x0C, 4}, {"SS1", 0x10, 2},
    {"ESP2", 0x14, 4}, {"SS2", 0x18, 2},   {"CR3", 0x1C, 4}, {"EIP", 0x20, 4},  {"EFLAGS", 0x24, 4},
    {"EAX", 0x28, 4},  {"ECX", 0x2C, 4},   {"EDX", 0x30, 4}, {"EBX", 0x34, 4},  {"ESP", 0x38, 4},
    {"EBP", 0x3C, 4},  {"ESI", 0x40, 4},   {"EDI", 0x44, 4}, {"ES", 0x48, 2},   {"CS", 0x4C, 2},
    {"SS", 0x50, 2},   {"DS", 0x54, 2},    {"FS", 0x58, 2},  {"GS", 0x5C, 2},   {"LDT", 0x60, 2},
    {"T", 0x64, 0},    {"IOMAP", 0x66, 2},
};

// The 16-bit form: 44 bytes, every field a word.
constexpr Field kFields16[] = {
    {"LINK", 0x00, 2}, {"SP0", 0x02, 2}, {"SS0", 0x04, 2}, {"SP1", 0x06, 2},   {"SS1", 0x08, 2},
    {"SP2", 0x0A, 2},  {"SS2", 0x0C, 2}, {"IP", 0x0E, 2},  {"FLAGS", 0x10, 2}, {"AX", 0x12, 2},
    {"CX", 0x14, 2},   {"DX", 0x16, 2},  {"BX", 0x18, 2},  {"SP", 0x1A, 2},    {"BP", 0x1C, 2},
    {"SI", 0x1E, 2},   {"DI", 0x20, 2},  {"ES", 0x22, 2},  {"CS", 0x24, 2},    {"SS", 0x26, 2},
    {"DS", 0x28, 2},   {"LDT", 0x2A, 2},
};

// `value` is added outside the fixed buffer, so a long reason standing in for a value is not cut;
// only the two short columns go through it.
std::string line(const std::string& field, const std::string& offset, const std::string& value) {
    char text[32];
    std::snprintf(text, sizeof text, "%-6s %-6s ", field.c_str(), offset.c_str());
    return text + value + "\n";
}

// These numbers mean something else in a code or data descriptor, so a caller rules that kind out
// first, as isTss and formBits do.
bool isTssType(unsigned type) {
    return type == static_cast<unsigned>(SystemType::available286Tss) ||
           type == static_cast<unsigned>(SystemType::busy286Tss) ||
           type == static_cast<unsigned>(SystemType::available386Tss) ||
           type == static_cast<unsigned>(SystemType::busy386Tss);
}

bool isTss(const zqm::Descriptor& d) {
    return !d.isCodeOrData() && isTssType(d.type());
}

// The descriptor TR's selector names in the GDT now, or why it names none that is a TSS.
struct TrEntry {
    zqm::Descriptor descriptor;
    std::string problem;  // empty: a TSS descriptor
};

// Gives the first reason that holds. An LDT selector returns before any lookup, with `descriptor`
// left as constructed, so callers test `problem` before they use the descriptor.
TrEntry trEntry(const SystemView& view) {
    TrEntry e;
    uint16_t selector = view.tr.selector;
    if (zqm::selectorIsLocal(selector)) {
        e.problem = "TR names the LDT: a TSS descriptor is only ever in the GDT";
        return e;
    }
    SelectorLookup l = lookUp(view.tables, selector);
    e.descriptor = l.descriptor;
    std::string entry = "GDT entry " + hexText(zqm::selectorIndex(selector), 0);
    if (l.result == SelectorLookup::Result::pastLimit)
        e.problem = entry + " is past the GDT's limit (" + std::to_string(view.tables.gdt.size()) +
                    " entries)";
    else if (!isTss(l.descriptor))
        e.problem = entry + " is " + descriptorWords(l.descriptor) + ", not a TSS";
    return e;
}

// The form's width from the type the processor keeps for TR, else from the descriptor TR
// names; 0 when neither is a TSS's.
unsigned formBits(const SystemView& view, const TrEntry& entry) {
    // The kept type comes first because the GDT entry may have been rewritten since TR was loaded,
    // while the processor goes on with what it kept.
    uint8_t cached = view.tr.access;
    if ((cached & zqm::access::kCodeOrData) == 0 && isTssType(cached & zqm::access::kTypeMask))
        return (cached & 0x8) ? 32 : 16;
    // Bit 3 of the type tells the forms apart: types 9 and 11 are 32-bit, 1 and 3 are 16-bit.
    if (entry.problem.empty()) return (entry.descriptor.type() & 0x8) ? 32 : 16;
    return 0;
}

std::string fieldValue(const Field& f, const LinearBytes& bytes, const SystemView& view) {
    uint32_t width = f.size == 0 ? 2 : f.size;
    std::string dashes(size_t{width} * 2, '-');
    // The limit is the last valid offset, so the field's last byte is compared: IOMAP at 0x66 ends
    // at 0x67, which a limit of 0x67 admits and 0x66 does not.
    if (uint64_t{f.offset} + width - 1 > view.tr.limit)
        return dashes + " past TR's limit " + hexText(view.tr.limit, 8);
    // Asked only once the limit has let the field through, so this reason means the memory itself
    // is not there.
    if (!bytes.readable(f.offset, width))
        return dashes + " cannot be read (linear " + hexText(view.tr.base + f.offset, 8) + ")";
    if (f.size == 0) return std::to_string(bytes.word(f.offset) & 1);
    if (f.size == 4) return hexText(bytes.dword(f.offset), 8);
    return hexText(bytes.word(f.offset), 4);
}

}  // namespace

std::string taskStateText(const SystemView& view) {
    if (view.mode == CpuMode::real)
        throw HostError("the guest is in real mode: no task state segment is in use");
    const SystemSegment& tr = view.tr;
    // The mask drops the privilege bits but keeps the table bit: 0 to 3 are null, while 4 names
    // LDT entry 0 and is left for trEntry to explain.
    if ((tr.selector & 0xFFFC) == 0)
        throw HostError("TR is " + hexText(tr.selector, 4) + ": no task state segment is loaded");
    TrEntry entry = trEntry(view);
    unsigned bits = formBits(view, entry);
    std::string text = "FIELD  OFFSET VALUE\n";
    text += line("TR", "-", hexText(tr.selector, 4));
    // formBits gives 0 only when `problem` is set, so there is a reason to print here.
    text +=
        line("TYPE", "-", bits ? std::to_string(bits) + "-bit TSS" : "not known: " + entry.problem);
    // Bit 1 of the type is the busy flag: type 9 gives 0, type 11 gives 1. It is read from the GDT
    // entry, so it can be missing although the kept type gave a width.
    text += line("BUSY", "-",
                 entry.problem.empty() ? std::to_string((entry.descriptor.type() >> 1) & 1)
                                       : "- " + entry.problem);
    text += line("BASE", "-", hexText(tr.base, 8));
    text += line("LIMIT", "-", hexText(tr.limit, 8));
    // Without a width there is no telling which table of fields applies.
    if (bits == 0) return text;
    uint32_t form = bits == 32 ? kTss32Least + 1 : kTss16Least + 1;
    if (tr.limit < form - 1)
        text +=
            line("SHORT", "-",
                 "TR's limit " + hexText(tr.limit, 8) + " is short of the " + std::to_string(bits) +
                     "-bit form's " + hexText(form - 1, 2) + ": the fields past it cannot be read");
    // The sum is 64-bit because a limit of 0xFFFFFFFF plus 1 would wrap to 0. A larger TSS is cut
    // to the form, and a limit of 0x2B gives 44 bytes.
    auto size = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{tr.limit} + 1, form));
    LinearBytes bytes(view, tr.base, size);
    // Generic because the two tables are arrays of different lengths.
    auto print = [&](const auto& fields) {
        for (const Field& f : fields)
            text += line(f.name, hexText(f.offset, 2), fieldValue(f, bytes, view));
    };
    if (bits == 32)
        print(kFields32);
    else
        print(kFields16);
    return text;
}

}  // namespace zqhost
