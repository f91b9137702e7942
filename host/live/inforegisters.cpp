/*
 * Turns a monitor's register text into a GuestState, and a GuestState into the StopPlace the
 * screen shows. Each line is cut into words in which a name and its '=' are joined; the numbers of
 * a table or a descriptor cache are then the words that follow. A field the text does not give
 * keeps what the caller's state held, and success rests on the GDT, LDT, CS and EIP alone.
 */
#include "host/live/inforegisters.h"

#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/hex.h"

namespace zqhost {
namespace {

// A register field or a number of the stub's answers: at most 16 digits, the low 32 bits kept.
bool parseHex(const std::string& text, uint32_t& value) {
    if (text.size() > 16) return false;
    auto v = readHex(text);
    if (!v) return false;
    // FFFFFFFF80001000 is kept as 80001000. A text that is refused leaves `value` as it was.
    value = static_cast<uint32_t>(*v);
    return true;
}

// "ES =0000 ..." and "GDT=     0000..." with the blanks before '=' taken out, in words. One
// pass over the line: a stub can send runs of blanks as long as its packets.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::string word;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            size_t j = line.find_first_not_of(" \t\r\v\f", i);
            // Spaces, then '=': the name and its value are one word ("ES =0010"). A tab or a CR
            // among them ends the word.
            bool spacesOnly = true;
            for (size_t k = i; k < (j == std::string_view::npos ? line.size() : j); ++k)
                if (line[k] != ' ') spacesOnly = false;
            // Blanks after the '=' do not come here: "GDT=     0000" ends the word at "GDT=",
            // which the parser sees as a name with an empty value.
            if (j != std::string_view::npos && line[j] == '=' && spacesOnly && !word.empty()) {
                // The word is kept open, so the '=' and what follows are appended to it: "ES
                // =0010" becomes "ES=0010".
                i = j;
                continue;
            }
            if (!word.empty()) out.push_back(std::move(word));
            // A moved-from string has no specified content, so it is emptied before the next word.
            word.clear();
            if (j == std::string_view::npos) break;
            i = j;
            continue;
        }
        word.push_back(c);
        ++i;
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

}  // namespace

StopPlace GuestState::place() const {
    StopPlace p;
    p.cr0 = cr0;
    p.cr3 = cr3;
    p.cr4 = cr4;
    p.efer = efer;
    p.cpl = cpl;
    // The cached code segment's D bit (bit 22 of its descriptor's high dword).
    p.code32 = (cs.flags & 0x00400000) != 0;
    p.gdtr = {gdtBase, gdtLimit};
    p.idtr = {idtBase, idtLimit};
    // The access byte is bits 15:8 of the cached descriptor's high dword.
    p.ldtr = {ldt.selector, ldt.base, ldt.limit, static_cast<uint8_t>(ldt.flags >> 8)};
    // Flags of 00008b00 give the access byte 8b.
    p.tr = {tr.selector, tr.base, tr.limit, static_cast<uint8_t>(tr.flags >> 8)};
    clampTableLimits(p);
    return p;
}

bool parseInfoRegisters(const std::string& text, GuestState& s, std::string& error) {
    struct Seg {
        const char* name;
        // Null where Registers takes no selector from the text (LDT, TR).
        uint16_t Registers::*field;
        CachedSegment* cached;
    };
    // Takes the cached descriptors that GuestState has no place for; of those registers the
    // selector alone is kept.
    CachedSegment ignored;
    const Seg segments[] = {{"CS", &Registers::cs, &s.cs},    {"DS", &Registers::ds, &ignored},
                            {"ES", &Registers::es, &ignored}, {"FS", &Registers::fs, &ignored},
                            {"GS", &Registers::gs, &ignored}, {"SS", &Registers::ss, &ignored},
                            {"LDT", nullptr, &s.ldt},         {"TR", nullptr, &s.tr}};
    const std::pair<const char*, uint32_t Registers::*> wide[] = {
        {"EAX", &Registers::eax},   {"EBX", &Registers::ebx}, {"ECX", &Registers::ecx},
        {"EDX", &Registers::edx},   {"ESI", &Registers::esi}, {"EDI", &Registers::edi},
        {"EBP", &Registers::ebp},   {"ESP", &Registers::esp}, {"EIP", &Registers::eip},
        {"EFL", &Registers::eflags}};
    if (text.size() > kInfoRegistersLimit) {
        error = "the gdb stub's answer to \"info registers\" is longer than 64 KiB";
        return false;
    }
    bool haveGdt = false, haveLdt = false, haveEip = false, haveCs = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        auto w = words(line);
        for (size_t i = 0; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            if (eq == std::string::npos) continue;
            std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
            uint32_t v = 0;
            // Base and limit are the next two words, so both must be there. The rest of the line
            // is not looked at.
            if (key == "GDT" && value.empty() && i + 2 < w.size()) {
                haveGdt = parseHex(w[i + 1], s.gdtBase) && parseHex(w[i + 2], s.gdtLimit);
                break;
            }
            if (key == "IDT" && value.empty() && i + 2 < w.size()) {
                // The IDT is not required: a pair that is only half readable becomes zeros instead
                // of a base with the wrong limit.
                if (!parseHex(w[i + 1], s.idtBase) || !parseHex(w[i + 2], s.idtLimit))
                    s.idtBase = s.idtLimit = 0;
                break;
            }
            if (key == "CPL" && parseHex(value, v)) s.cpl = v & 3;
            // The control registers the screen shows; a stub without them shows zeros.
            if (key == "CR0" && parseHex(value, v)) s.cr0 = v;
            if (key == "CR3" && parseHex(value, v)) s.cr3 = v;
            if (key == "CR4" && parseHex(value, v)) s.cr4 = v;
            if (key == "EFER" && parseHex(value, v)) s.efer = v;
            // Names match whole, so a text with RIP in place of EIP leaves haveEip false and is
            // refused below.
            for (const auto& [name, field] : wide)
                if (key == name && parseHex(value, v)) {
                    s.registers.*field = v;
                    if (key == "EIP") haveEip = true;
                }
            for (const auto& seg : segments) {
                if (key != seg.name || i + 3 >= w.size()) continue;
                // Filled apart from the state, so that one bad number leaves the segment's old
                // values whole.
                CachedSegment c;
                uint32_t selector = 0;
                if (!parseHex(value, selector) || !parseHex(w[i + 1], c.base) ||
                    !parseHex(w[i + 2], c.limit) || !parseHex(w[i + 3], c.flags))
                    continue;
                c.selector = static_cast<uint16_t>(selector);
                *seg.cached = c;
                if (seg.field) s.registers.*(seg.field) = c.selector;
                if (seg.cached == &s.ldt) haveLdt = true;
                if (seg.cached == &s.cs) haveCs = true;
                // Passes the base, limit and flags just read: after "CS =0008 00000000 ffffffff
                // 00cf9a00" the next word looked at is the one behind 00cf9a00.
                i += 3;
            }
        }
    }
    // `s` may be partly filled by now; LiveTarget::readState parses into a local state and copies
    // it only on success.
    if (!haveGdt || !haveLdt || !haveEip || !haveCs) {
        error =
            "the gdb stub is not an x86 PC stub: its monitor command \"info registers\" does not "
            "show the descriptor tables";
        return false;
    }
    return true;
}

}  // namespace zqhost
