/*
 * Writes the interrupt table as text, one row a vector. interruptTableText chooses between the
 * real-mode vectors and the protected-mode gates; either way the limit decides how many whole
 * entries there are, LinearBytes fetches them in one go, and each becomes a row. A gate's row goes
 * through gateRow, which follows the gate's selector into the descriptor tables with lookUp and
 * words what it finds there. Bad guest data does not stop the listing: an unreadable, cut or
 * unusable entry is reported in its own row.
 */
#include "host/debuggee/systemtables.h"

#include <algorithm>
#include <cstdio>

#include "host/debuggee/systemtables_read.h"
#include "machine/memory.h"

namespace zqhost {
namespace {

using zqm::SystemType;

constexpr unsigned kGates = 256;
constexpr uint32_t kGateSize = 8;
constexpr uint32_t kVectorSize = 4;  // real mode: offset, then segment

// The KIND column: one word.
const char* systemKind(unsigned type) {
    switch (static_cast<SystemType>(type)) {
        case SystemType::interruptGate286:
            return "int16";
        case SystemType::interruptGate386:
            return "int32";
        case SystemType::trapGate286:
            return "trap16";
        case SystemType::trapGate386:
            return "trap32";
        case SystemType::taskGate:
            return "task";
        case SystemType::callGate286:
            return "call16";
        case SystemType::callGate386:
            return "call32";
        case SystemType::available286Tss:
            return "tss16";
        case SystemType::busy286Tss:
            return "tss16-busy";
        case SystemType::available386Tss:
            return "tss32";
        case SystemType::busy386Tss:
            return "tss32-busy";
        case SystemType::ldt:
            return "ldt";
    }
    // Type numbers without an enumerator fall through the switch to here.
    return "reserved";
}

// The type is read as a system type only after empty, code and data are ruled out, since the same
// type bits mean something else in a code or data descriptor.
std::string kindWord(const zqm::Descriptor& d) {
    if (d.isEmpty()) return "empty";
    if (d.isCode()) return "code";
    if (d.isData()) return "data";
    return systemKind(d.type());
}

bool isInterruptOrTrap(const zqm::Descriptor& d) {
    return d.isSystem(SystemType::interruptGate286) || d.isSystem(SystemType::interruptGate386) ||
           d.isSystem(SystemType::trapGate286) || d.isSystem(SystemType::trapGate386);
}

bool isTss(const zqm::Descriptor& d) {
    return d.isSystem(SystemType::available286Tss) || d.isSystem(SystemType::busy286Tss) ||
           d.isSystem(SystemType::available386Tss) || d.isSystem(SystemType::busy386Tss);
}

uint16_t gateSelector(const zqm::Descriptor& d) {
    return static_cast<uint16_t>(d.raw[2] | (d.raw[3] << 8));
}

// The offset the processor jumps to: the 16-bit gates' low word alone.
uint32_t gateOffset(const zqm::Descriptor& d) {
    // Bytes 34 12 at the front and 78 56 at the end give 1234 for a 16-bit gate and 56781234 for a
    // 32-bit one.
    uint32_t low = d.raw[0] | (uint32_t{d.raw[1]} << 8);
    if (d.isSystem(SystemType::interruptGate286) || d.isSystem(SystemType::trapGate286)) return low;
    return low | (uint32_t{d.raw[6]} << 16) | (uint32_t{d.raw[7]} << 24);
}

std::string tableOf(uint16_t selector) {
    return zqm::selectorIsLocal(selector) ? "LDT" : "GDT";
}

// Why `selector` names no descriptor; empty when it names one (in `found`).
std::string lookupProblem(const GuestDescriptorTables& tables, uint16_t selector,
                          zqm::Descriptor& found) {
    SelectorLookup l = lookUp(tables, selector);
    // Set on failure too, then to a default descriptor, so callers look at the returned text
    // before they use it.
    found = l.descriptor;
    switch (l.result) {
        case SelectorLookup::Result::found:
            return "";
        case SelectorLookup::Result::null:
            return "null selector";
        case SelectorLookup::Result::noLdt:
            return "names the LDT, and no LDT is loaded";
        case SelectorLookup::Result::pastLimit:
            break;
    }
    // Only a selector past the limit gets here. Selector 0028 in a GDT of four entries reads "past
    // the GDT's limit (entry 5, 4 entries)": the entry is hexadecimal, the count decimal.
    const auto& table = zqm::selectorIsLocal(selector) ? tables.ldt : tables.gdt;
    return "past the " + tableOf(selector) + "'s limit (entry " +
           hexText(zqm::selectorIndex(selector), 0) + ", " + std::to_string(table.size()) +
           " entries)";
}

// The SEGMENT column of an interrupt or trap gate: the code segment its selector names.
std::string codeTarget(const GuestDescriptorTables& tables, const zqm::Descriptor& gate) {
    zqm::Descriptor d;
    uint16_t selector = gateSelector(gate);
    std::string problem = lookupProblem(tables, selector, d);
    if (!problem.empty()) return problem;
    // Worded before the checks because each answer from here on ends with it, so the reader sees
    // what the selector did lead to. The first check that fails gives the answer.
    std::string words = descriptorWords(d);
    if (!d.isCode()) return "not code: " + words;
    if (!d.present()) return "not present: " + words;
    // The limit is the last offset inside the segment, so an offset equal to it still passes.
    if (gateOffset(gate) > d.byteLimit())
        return "offset past the segment's limit " + hexText(d.byteLimit(), 8) + ": " + words;
    return "ok: " + words;
}

// The SEGMENT column of a task gate: the TSS its selector names, which must be an available
// one of the GDT.
std::string taskTarget(const GuestDescriptorTables& tables, const zqm::Descriptor& gate) {
    zqm::Descriptor d;
    uint16_t selector = gateSelector(gate);
    // Asked before the lookup, so that a local selector gets this answer even where no LDT is
    // loaded or the entry is past its limit.
    if (zqm::selectorIsLocal(selector)) return "names the LDT: a TSS is only ever in the GDT";
    std::string problem = lookupProblem(tables, selector, d);
    if (!problem.empty()) return problem;
    std::string words = descriptorWords(d);
    if (!isTss(d)) return "not a TSS: " + words;
    if (!d.present()) return "not present: " + words;
    // Bit 3 of a TSS's type tells the 32-bit form (9, B) from the 16-bit one (1, 3); bit 1, tested
    // below, marks it busy.
    bool wide = d.type() & 0x8;
    uint32_t least = wide ? kTss32Least : kTss16Least;
    // Both sides are last offsets, not sizes: a 32-bit TSS with limit 67 has its 104 bytes and
    // passes, one with 66 does not.
    if (d.byteLimit() < least)
        return "limit " + hexText(d.byteLimit(), 8) + " short of the form's " + hexText(least, 2) +
               ": " + words;
    if (d.type() & 0x2) return "busy: " + words + " (the switch to it faults)";
    return "ok: " + words;
}

std::string gateRow(unsigned vector, const zqm::Descriptor& d,
                    const GuestDescriptorTables& tables) {
    std::string kind = kindWord(d);
    // These two defaults serve an entry that is neither empty nor a gate, such as a code
    // descriptor lying in the IDT. The branches below replace them; a task gate keeps the dashes
    // for its offset, as it has none the processor uses.
    std::string place = "----:--------";
    std::string target = "not a gate: the vector faults";
    bool gate = isInterruptOrTrap(d) || d.isSystem(SystemType::taskGate);
    if (gate) place = hexText(gateSelector(d), 4) + ":";
    if (isInterruptOrTrap(d)) {
        place += hexText(gateOffset(d), 8);
        target = codeTarget(tables, d);
    } else if (d.isSystem(SystemType::taskGate)) {
        place += "--------";
        target = taskTarget(tables, d);
    } else if (d.isEmpty()) {
        target = "-";
    }
    char row[96];
    // The buffer takes the fixed columns alone. The target text has no fixed length and is
    // appended to the string afterwards.
    std::snprintf(row, sizeof row, "%02X  %-10s %s %u   %u ", vector, kind.c_str(), place.c_str(),
                  d.dpl(), d.present() ? 1u : 0u);
    return row + target + "\n";
}

std::string blankRow(const std::string& vector, const std::string& what) {
    char row[64];
    // The widths repeat gateRow's, so the columns line up. The vector comes as text because the
    // row about a limit past the last vector has no number.
    std::snprintf(row, sizeof row, "%-3s %-10s %s %s   %s ", vector.c_str(), "-", "----:--------",
                  "-", "-");
    return row + what + "\n";
}

std::string vectorText(unsigned vector) {
    return hexText(vector, 2);
}

std::string realModeTable(const SystemView& view) {
    const TableRegister& idtr = view.idtr;
    std::string text = "real mode: the interrupt vector table at " + hexText(idtr.base, 8) +
                       ", limit " + hexText(idtr.limit, 4) + "\n";
    text += "VEC SEG:OFF     LINEAR\n";
    // A limit is the last offset, hence the 1; the sum is 64-bit so that the largest 32-bit limit
    // would not wrap to 0. Limit 0012 gives 19 bytes: four whole vectors and 3 bytes left, which
    // are reported below as vector 04, cut.
    uint64_t bytes = uint64_t{idtr.limit} + 1;
    unsigned whole = static_cast<unsigned>(std::min<uint64_t>(bytes / kVectorSize, kGates));
    LinearBytes table(view, idtr.base, whole * kVectorSize);
    for (unsigned v = 0; v < whole; ++v) {
        uint32_t at = v * kVectorSize;
        if (!table.readable(at, kVectorSize)) {
            text += vectorText(v) + "  ----:---- cannot be read (linear " +
                    hexText(idtr.base + at, 8) + ")\n";
            continue;
        }
        // The offset is stored first. F000:FFF0 gives linear 000FFFF0, and FFFF:FFFF gives
        // 0010FFEF: the sum is not wrapped at 1 MiB.
        uint32_t offset = table.word(at), segment = table.word(at + 2);
        text += vectorText(v) + "  " + hexText(segment, 4) + ":" + hexText(offset, 4) + "   " +
                hexText((segment << 4) + offset, 8) + "\n";
    }
    // With all 256 vectors whole there is no next vector to be cut; what lies beyond is the next
    // check's matter.
    if (whole < kGates && bytes % kVectorSize != 0)
        text += vectorText(whole) + "  ----:---- cut by the limit " + hexText(idtr.limit, 4) +
                ": the vector faults\n";
    if (bytes > uint64_t{kGates} * kVectorSize)
        text += "--  ----:---- the limit " + hexText(idtr.limit, 4) +
                " runs past vector FF (03FF): the processor reads no further\n";
    return text;
}

}  // namespace

std::string hexText(uint32_t value, int digits) {
    // `digits` is a least width: a longer number is written in full. The buffer holds 15
    // characters, so `digits` must not exceed that.
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

LinearBytes::LinearBytes(const SystemView& view, uint32_t base, uint32_t size)
    : bytes_(size), readable_(size, 0) {
    // Bytes that do not come keep 0 in both vectors, so a value of 0 means something only where
    // readable says so. Without a read function nothing is readable.
    uint32_t done = 0;
    while (done < size && view.read) {
        // Linear addresses wrap at 4 GiB, as the processor's do.
        uint32_t at = base + done;
        // A piece ends at 4 GiB at the latest, because the read is never asked past it. From
        // FFFFFFF0, 0x20 bytes take two rounds: 0x10 there, then 0x10 from address 0.
        uint32_t piece = size - done;
        if (uint64_t{at} + piece > 0x100000000ULL)
            piece = static_cast<uint32_t>(0x100000000ULL - at);
        // Capped at what was asked for, so that a reader that answers too high a count cannot push
        // the marking past the end of readable_.
        uint32_t got = std::min(view.read(at, bytes_.data() + done, piece), piece);
        for (uint32_t i = 0; i < got; ++i) readable_[done + i] = 1;
        done += got;
        if (got == piece) continue;
        // The byte that could not be read, and the rest of its page, are not there.
        uint32_t next = (at + got) | (zqm::kPageSize - 1);
        // With 4 KiB pages, a stop at 2010 skips the FF0 bytes up to 2FFF and goes on at 3000. At
        // least one byte is skipped, so the loop ends even when a read gives nothing.
        uint64_t skip = uint64_t{next} - (at + got) + 1;
        done += static_cast<uint32_t>(std::min<uint64_t>(skip, size - done));
    }
}

bool LinearBytes::readable(uint32_t at, uint32_t size) const {
    // Added in 64 bits, so a large `at` cannot wrap round and pass.
    if (uint64_t{at} + size > readable_.size()) return false;
    for (uint32_t i = 0; i < size; ++i)
        if (!readable_[at + i]) return false;
    return true;
}

// Little-endian, and without a bounds check, like byte and dword: the caller asks readable for the
// range first.
uint32_t LinearBytes::word(uint32_t at) const {
    return bytes_[at] | (uint32_t{bytes_[at + 1]} << 8);
}

uint32_t LinearBytes::dword(uint32_t at) const {
    return word(at) | (word(at + 2) << 16);
}

SelectorLookup lookUp(const GuestDescriptorTables& tables, uint16_t selector) {
    SelectorLookup l;
    bool local = zqm::selectorIsLocal(selector);
    unsigned index = zqm::selectorIndex(selector);
    // The result starts out as null. Only the GDT's entry 0 is the null selector, whatever its
    // privilege bits (0 to 3); selector 4, the LDT's entry 0, is an ordinary one.
    if (!local && index == 0) return l;
    if (local && !tables.ldtLoaded) {
        l.result = SelectorLookup::Result::noLdt;
        return l;
    }
    const auto& table = local ? tables.ldt : tables.gdt;
    // The tables hold entries up to their limit only, so their size stands for the limit here.
    if (index >= table.size()) {
        l.result = SelectorLookup::Result::pastLimit;
        return l;
    }
    l.result = SelectorLookup::Result::found;
    l.descriptor = table[index];
    return l;
}

std::string descriptorWords(const zqm::Descriptor& d) {
    std::string dpl = ", DPL " + std::to_string(d.dpl());
    // An empty entry is given no DPL, since its bits describe nothing.
    if (d.isEmpty()) return "empty";
    if (d.isCode()) return std::string(d.big() ? "32" : "16") + "-bit code" + dpl;
    if (d.isData()) return "data" + dpl;
    switch (static_cast<SystemType>(d.type())) {
        case SystemType::available286Tss:
            return "16-bit TSS" + dpl;
        case SystemType::busy286Tss:
            return "16-bit TSS, busy" + dpl;
        case SystemType::available386Tss:
            return "32-bit TSS" + dpl;
        case SystemType::busy386Tss:
            return "32-bit TSS, busy" + dpl;
        case SystemType::ldt:
            return "LDT" + dpl;
        case SystemType::callGate286:
            return "16-bit call gate" + dpl;
        case SystemType::callGate386:
            return "32-bit call gate" + dpl;
        case SystemType::taskGate:
            return "task gate" + dpl;
        case SystemType::interruptGate286:
            return "16-bit interrupt gate" + dpl;
        case SystemType::interruptGate386:
            return "32-bit interrupt gate" + dpl;
        case SystemType::trapGate286:
            return "16-bit trap gate" + dpl;
        case SystemType::trapGate386:
            return "32-bit trap gate" + dpl;
    }
    // Reached by type numbers without an enumerator: type 8 at level 0 reads "reserved system type
    // 8, DPL 0".
    return "reserved system type " + hexText(d.type(), 1) + dpl;
}

std::string interruptTableText(const SystemView& view) {
    if (view.mode == CpuMode::real) return realModeTable(view);
    const TableRegister& idtr = view.idtr;
    std::string text = "VEC KIND       SEL:OFFSET    DPL P SEGMENT\n";
    // Counted as in real mode, with 8 bytes an entry: limit 07FF is exactly 256 gates, while limit
    // 000B is 12 bytes, one gate and a cut vector 01.
    uint64_t bytes = uint64_t{idtr.limit} + 1;
    unsigned whole = static_cast<unsigned>(std::min<uint64_t>(bytes / kGateSize, kGates));
    text.reserve(size_t{64} * (whole + 2));
    LinearBytes table(view, idtr.base, whole * kGateSize);
    for (unsigned v = 0; v < whole; ++v) {
        uint32_t at = v * kGateSize;
        // One missing byte makes the whole gate unreadable. The vector still gets its row, so no
        // number is silently left out of the list.
        if (!table.readable(at, kGateSize)) {
            text += blankRow(vectorText(v),
                             "cannot be read (linear " + hexText(idtr.base + at, 8) + ")");
            continue;
        }
        zqm::Descriptor d;
        // Copied in memory order; gateSelector and gateOffset count on that when they pick bytes
        // out of raw.
        for (uint32_t i = 0; i < kGateSize; ++i) d.raw[i] = table.byte(at + i);
        text += gateRow(v, d, view.tables);
    }
    if (whole < kGates && bytes % kGateSize != 0)
        text += blankRow(vectorText(whole),
                         "cut by IDTR's limit " + hexText(idtr.limit, 4) + ": the vector faults");
    if (bytes > uint64_t{kGates} * kGateSize)
        text += blankRow("--", "IDTR's limit " + hexText(idtr.limit, 4) +
                                   " runs past vector FF (07FF): the processor reads no further");
    return text;
}

}  // namespace zqhost
