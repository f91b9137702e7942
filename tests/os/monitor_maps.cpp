/*
 * Turns the text of two QEMU monitor commands into page maps that can be compared address by
 * address. Each parser cleans the text into lines, passes over those that don't begin with 16 hex
 * digits, and matches the rest whole against a regex, so one malformed entry fails the entire
 * parse. The expanders then split the parsed records into 4 KiB steps keyed by linear address.
 */
#include "tests/os/monitor_maps.h"

#include <regex>
#include <sstream>

namespace zqos {
namespace {

constexpr char kFlagLetters[] = "XGPDACTUW";

// The output's lines, each without its CR and without the prompt that may stand before it.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline drops only the LF; a CR left here would make regex_match, which must cover the
        // whole line, reject a good entry.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (line.rfind("(qemu) ", 0) == 0) line.erase(0, 7);
        out.push_back(line);
    }
    return out;
}

bool startsWithHex(const std::string& line, size_t digits) {
    if (line.size() < digits) return false;
    for (size_t i = 0; i < digits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
    return true;
}

// Throws if there are no digits or the value overflows; the callers pass 16 matched digits, which
// fit 64 bits.
uint64_t hexNumber(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

}  // namespace

// A flag counts as set only when its letter stands at its own position; a string too short to
// reach it gives false.
bool hasFlag(const std::string& flags, char which) {
    for (size_t i = 0; i < flags.size() && i < sizeof kFlagLetters - 1; ++i)
        if (kFlagLetters[i] == which) return flags[i] == which;
    return false;
}

std::optional<std::vector<TlbLine>> parseInfoTlb(const std::string& text, bool pae,
                                                 std::string& error) {
    static const std::regex entry(
        R"(([0-9a-f]{16}): ([0-9a-f]{16}) ([-X][-G][-P][-D][-A][-C][-T][-U][-W]))");
    std::vector<TlbLine> out;
    for (const std::string& line : lines(text)) {
        if (!startsWithHex(line, 16)) continue;
        std::smatch m;
        if (!std::regex_match(line, m, entry)) {
            error = "not a line of info tlb: " + line;
            return std::nullopt;
        }
        TlbLine l;
        uint64_t linear = hexNumber(m[1]);
        if (linear > 0xFFFFFFFF) {
            error = "a linear address past 4 GiB: " + line;
            return std::nullopt;
        }
        l.linear = static_cast<uint32_t>(linear);
        l.flags = m[3];
        bool large = hasFlag(l.flags, 'P');
        // Set before the physical address, whose mask uses it: with 2 MiB pages, entry
        // 80000000003FF000 gives frame 0x200000.
        l.size = !large ? 0x1000 : pae ? 0x200000 : 0x400000;
        // Bits 12-51 of the entry (a large page's frame from its own alignment on), without
        // the no-execute bit QEMU leaves in.
        l.physical = hexNumber(m[2]) & 0x000FFFFFFFFFF000ULL & ~uint64_t{l.size - 1};
        out.push_back(l);
    }
    return out;
}

std::optional<std::vector<MemRange>> parseInfoMem(const std::string& text, std::string& error) {
    static const std::regex range(R"(([0-9a-f]{16})-([0-9a-f]{16}) ([0-9a-f]{16}) ([-u])r([-w]))");
    std::vector<MemRange> out;
    for (const std::string& line : lines(text)) {
        if (!startsWithHex(line, 16)) continue;
        std::smatch m;
        if (!std::regex_match(line, m, range)) {
            error = "not a line of info mem: " + line;
            return std::nullopt;
        }
        MemRange r{hexNumber(m[1]), hexNumber(m[2]), m[4] == "u", m[5] == "w"};
        // The end is exclusive, so exactly 4 GiB is allowed. 0x1000-0x3000 must state size 0x2000.
        if (r.end <= r.start || r.end > 0x100000000ULL || r.end - r.start != hexNumber(m[3]) ||
            (r.start | r.end) & 0xFFF) {
            error = "a range that does not add up: " + line;
            return std::nullopt;
        }
        out.push_back(r);
    }
    return out;
}

std::map<uint32_t, TlbPage> expandTlb(const std::vector<TlbLine>& tlb) {
    std::map<uint32_t, TlbPage> pages;
    // Where lines overlap, the later one replaces the page.
    for (const TlbLine& l : tlb)
        for (uint64_t offset = 0; offset < l.size; offset += 0x1000)
            pages[static_cast<uint32_t>(l.linear + offset)] = {l.physical + offset, l.flags};
    return pages;
}

std::map<uint32_t, std::pair<bool, bool>> expandMem(const std::vector<MemRange>& ranges) {
    std::map<uint32_t, std::pair<bool, bool>> pages;
    // The counter is 64-bit because a range may end at 0x100000000, which a 32-bit one would never
    // reach.
    for (const MemRange& r : ranges)
        for (uint64_t at = r.start; at < r.end; at += 0x1000)
            pages[static_cast<uint32_t>(at)] = {r.user, r.writable};
    return pages;
}

}  // namespace zqos
