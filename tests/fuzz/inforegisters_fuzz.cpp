// The parser of QEMU's `info registers` text, whatever a stub's monitor answers: a refusal is a
// one-line error, line ends do not matter, and a state it accepts reads back the same from the
// text the monitor would print for it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/live/inforegisters.h"

namespace {

using zqhost::CachedSegment;
using zqhost::GuestState;

void require(bool ok) {
    if (!ok) std::abort();
}

bool same(const CachedSegment& a, const CachedSegment& b) {
    return a.selector == b.selector && a.base == b.base && a.limit == b.limit && a.flags == b.flags;
}

bool same(const GuestState& a, const GuestState& b) {
    const auto& x = a.registers;
    const auto& y = b.registers;
    return x.eax == y.eax && x.ebx == y.ebx && x.ecx == y.ecx && x.edx == y.edx && x.esi == y.esi &&
           x.edi == y.edi && x.ebp == y.ebp && x.esp == y.esp && x.eip == y.eip &&
           x.eflags == y.eflags && x.cs == y.cs && x.ds == y.ds && x.es == y.es && x.fs == y.fs &&
           x.gs == y.gs && x.ss == y.ss && a.cpl == b.cpl && same(a.cs, b.cs) &&
           same(a.ldt, b.ldt) && a.gdtBase == b.gdtBase && a.gdtLimit == b.gdtLimit;
}

std::string line(const char* format, auto... values) {
    char buf[160];
    int n = std::snprintf(buf, sizeof buf, format, values...);
    require(n > 0 && static_cast<size_t>(n) < sizeof buf);
    return buf;
}

// The state as qemu-system-i386 prints it; the data segments' caches, which the parser does
// not keep, as a flat 4 GiB segment.
std::string printed(const GuestState& s) {
    const auto& r = s.registers;
    std::string text;
    text += line("EAX=%08x EBX=%08x ECX=%08x EDX=%08x\n", r.eax, r.ebx, r.ecx, r.edx);
    text += line("ESI=%08x EDI=%08x EBP=%08x ESP=%08x\n", r.esi, r.edi, r.ebp, r.esp);
    text +=
        line("EIP=%08x EFL=%08x [-------] CPL=%u II=0 A20=1 SMM=0 HLT=0\n", r.eip, r.eflags, s.cpl);
    auto segment = [&](const char* name, uint16_t selector, const CachedSegment* cached) {
        CachedSegment flat{selector, 0, 0xFFFFFFFF, 0x00CF9300};
        const CachedSegment& c = cached ? *cached : flat;
        text += line("%-3s=%04x %08x %08x %08x DPL=0 DS   [-WA]\n", name, c.selector, c.base,
                     c.limit, c.flags);
    };
    segment("ES", r.es, nullptr);
    segment("CS", r.cs, &s.cs);
    segment("SS", r.ss, nullptr);
    segment("DS", r.ds, nullptr);
    segment("FS", r.fs, nullptr);
    segment("GS", r.gs, nullptr);
    segment("LDT", s.ldt.selector, &s.ldt);
    text += line("GDT=     %08x %08x\n", s.gdtBase, s.gdtLimit);
    text += "IDT=     00000000 000003ff\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    GuestState state;
    std::string error;
    bool ok = zqhost::parseInfoRegisters(text, state, error);
    if (!ok) {
        require(!error.empty());
        for (char c : error) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }

    // The same text with CRLF line ends, as some consoles send it.
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    GuestState again;
    std::string againError;
    require(zqhost::parseInfoRegisters(crlf, again, againError) == ok);
    if (!ok) return 0;
    require(same(state, again));

    require(state.cpl <= 3 && state.registers.cs == state.cs.selector);
    GuestState reread;
    std::string rereadError;
    require(zqhost::parseInfoRegisters(printed(state), reread, rereadError));
    require(same(state, reread));
    return 0;
}
