/*
 * Carries out the script commands that inspect the stopped debuggee: tables and registers, memory
 * dumps, searches and saves, and checks of the screen's text. runInspection picks the handler by
 * the command's kind; memory commands first resolve their address expression against the current
 * stop, then read, and only then write. A byte that cannot be read travels as -1 from the read to
 * the output. Failures leave as ScriptFailure with an exit status and a message that starts with
 * `where`, while notes on partial results go to standard error, apart from the listing in `out`.
 */
#include "host/script/commands.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "host/common/files.h"
#include "host/live/livetarget.h"
#include "host/script/inspect.h"
#include "host/script/pattern.h"
#include "host/script/savetarget.h"
#include "host/script/snapshot.h"
#include "host/script/symbolprint.h"
#include "host/script/systemtables.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

using Kind = ScriptCommand::Kind;

constexpr uint32_t kDumpLine = 16;

// A result longer than 255 characters is cut off, so texts of free length, such as paths and
// owners, are appended by the callers and not formatted here.
std::string format(const char* f, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, f, args...);
    return text;
}

ReadPath readPath(Debugger& debugger) {
    return ReadPath{debugger.plugin().build16(), debugger.pluginCodeSelector(),
                    debugger.pluginDataSelector()};
}

// The detail view's words as one column: blanks become commas.
std::string typeColumn(const SelectorAnswers& a) {
    if (!a.readable) return "-";
    // Trailing blanks go first, or they would become commas at the end: "A B " gives "A,B". The
    // result holds no blank, so a row can be split at blanks.
    std::string words = accessWords(a.access);
    while (!words.empty() && words.back() == ' ') words.pop_back();
    for (char& c : words)
        if (c == ' ') c = ',';
    return words;
}

// The widths are minimums, not masks: in the 16-bit build offset 12345h still shows all five
// digits.
std::string offsetText(bool build16, uint32_t offset) {
    return format(build16 ? "%04X" : "%08X", offset);
}

// A text a target or a guest wrote, with its control characters as \xHH, so that they reach a
// terminal or a pipe as text.
std::string printable(const std::string& text) {
    std::string out;
    for (char ch : text) {
        // Where char is signed, bytes from 80h up would be negative and pass for control
        // characters; as unsigned they go through unchanged. An escape character, 1Bh, comes out
        // as \x1B.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += format("\\x%02X", c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void write(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// A blank stands for a byte that could not be read (-1), a dot for one that was read but has no
// printable ASCII character.
char shown(int byte) {
    if (byte < 0) return ' ';
    return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
}

// Lines of 16 bytes from `start` on: the address, each byte in hexadecimal ("--" for one that
// cannot be read) and the characters (blank for one that cannot be read).
std::string dumpLines(const std::vector<int>& bytes, uint64_t start,
                      const std::function<std::string(uint64_t)>& address) {
    // The 7 is the length of "ADDRESS". An address of 8 characters gets 8 + 1 - 7 = 2 blanks, so
    // the heading is 9 wide like the address and its separator. An address shorter than 6
    // characters would wrap the unsigned count.
    std::string text = "ADDRESS" + std::string(address(start).size() + 1 - 7, ' ');
    // The heads count from the first byte of a line, not from a multiple of 16: a dump from 1234h
    // has 1234h under 00.
    for (uint32_t i = 0; i < kDumpLine; ++i) text += format("%02X ", i);
    text += "CHARACTERS\n";
    for (size_t at = 0; at < bytes.size(); at += kDumpLine) {
        std::string hex, chars;
        for (size_t i = at; i < at + kDumpLine; ++i) {
            if (i < bytes.size()) {
                hex += bytes[i] < 0 ? std::string("--") : format("%02X", bytes[i]);
                chars += shown(bytes[i]);
            } else {
                // Fills up a short last line so that its characters stay in their column: with 20
                // bytes the second line has 4 bytes and 12 blank cells.
                hex += "  ";
            }
            hex += ' ';
        }
        text += address(start + at);
        text += ' ';
        text += hex;
        text += chars;
        text += '\n';
    }
    return text;
}

// An empty range has no readable byte either, so it gives false.
bool anyReadable(const std::vector<int>& bytes) {
    for (int b : bytes)
        if (b >= 0) return true;
    return false;
}

// Where a byte of a place is: SEL:OFFSET, or the linear address.
std::string placeText(bool build16, const Place& place, uint64_t at) {
    // The cast to 32 bits loses nothing for the bytes of a range, because readPlace has refused a
    // range that runs past FFFFFFFF.
    if (!place.selector) return format("%08X", static_cast<uint32_t>(at));
    return format("%04X:", *place.selector) + offsetText(build16, static_cast<uint32_t>(at));
}

// The length is in hexadecimal like the addresses: 256 bytes read "(100 bytes)".
std::string rangeText(bool build16, const Place& place, uint64_t at, uint64_t length) {
    return placeText(build16, place, at) + " (" +
           format("%llX", static_cast<unsigned long long>(length)) + " bytes)";
}

// The place a dump or a save reads at this stop, as the processor addresses it; an address
// that names none ends the command.
Place readPlace(Debugger& debugger, const ScriptCommand& c, const std::string& where) {
    Place place;
    try {
        place = debugger.placeOf(c.address);
    } catch (const AddressError& e) {
        throw ScriptFailure(kExitCommandFailed, where + ": " + c.word + ": " + e.what());
    }
    // Added in 64 bits, as a 32-bit sum would wrap and pass. From FFFFFFF0h a length of 10h ends
    // exactly at the limit and is accepted; 11h is refused.
    if (uint64_t{place.offset} + c.length > 0x100000000ULL)
        throw ScriptFailure(
            kExitCommandFailed,
            where + ": " + c.word + ": " +
                rangeText(debugger.plugin().build16(), place, place.offset, c.length) +
                " runs past the last " + (place.selector ? "offset" : "linear address") +
                ", FFFFFFFF");
    return place;
}

// A selector the DPMI host does not know, or whose bytes VERR refuses, names no memory.
SegmentReader& checkedReader(SegmentReader& reader, const ScriptCommand& c,
                             const std::string& where) {
    zqm::RegisterBlock r;
    r.ax = zquser::platform::dpmi::kGetSegmentBase;
    r.bx = c.selector;
    // The comma runs the interrupt first and then reads the carry flag it left, which DPMI sets on
    // failure. An unknown selector is refused only when VERR refuses it as well; the two tests
    // after this just choose the message.
    bool known = (zqm::machine().interrupt(zquser::platform::vector::kDpmi, r), !r.carry());
    if (!known && !reader.selectorReadable())
        throw ScriptFailure(kExitCommandFailed, where + ": " + c.word + ": " +
                                                    format("%04X", c.selector) +
                                                    " is not a selector of the debuggee");
    if (!reader.selectorReadable())
        throw ScriptFailure(kExitCommandFailed, where + ": " + c.word + ": " +
                                                    format("%04X", c.selector) +
                                                    " cannot be read (VERR refuses it)");
    return reader;
}

// find's SEL[:OFF], each side an expression evaluated at this stop, into the command's
// selector and offset.
ScriptCommand withSelector(Debugger& debugger, const ScriptCommand& c, const std::string& where) {
    // Works on a copy, so the command keeps its expression and the values of this stop stay out of
    // it.
    ScriptCommand resolved = c;
    try {
        SelectorAndOffset at = evaluateSelector(c.address, debugger.addressScope());
        resolved.selector = at.selector;
        resolved.offset = at.offset;
    } catch (const AddressError& e) {
        throw ScriptFailure(kExitCommandFailed, where + ": " + c.word + ": " + e.what());
    }
    return resolved;
}

void printTable(Debugger& debugger, const ScriptCommand& c, const std::string& where,
                std::FILE* out) {
    if (c.text == "sym") {
        try {
            write(out, symbolLines(debugger.symbols(), debugger.addressScope(), c.address));
        } catch (const AddressError& e) {
            throw ScriptFailure(kExitCommandFailed, where + ": print sym: " + e.what());
        }
    } else if (c.text == "regs") {
        write(out, registerText(debugger));
    } else if (c.text == "idt" || c.text == "tss") {
        // The text is complete before any of it is written, so a table that cannot be read leaves
        // `out` untouched.
        std::string text;
        try {
            text = c.text == "idt" ? idtText(debugger) : tssText(debugger);
        } catch (const HostError& e) {
            throw ScriptFailure(kExitCommandFailed, where + ": print " + c.text + ": " + e.what());
        }
        write(out, text);
    } else {
        // Takes gdt and whatever other name is left as the LDT, so a new table needs its own
        // branch above.
        write(out,
              descriptorTable(debugger.plugin().build16(), c.text == "gdt", debugger.ownEntries()));
    }
}

// The bytes of dump's and save's range as the processor reads them, -1 for each that cannot be
// read; a range nothing of which can be read ends the script.
std::vector<int> rangeBytes(Debugger& debugger, const ScriptCommand& c, const std::string& where,
                            const Place& place) {
    // One readable byte is enough to go on; the callers deal with the -1 entries among the rest.
    std::vector<int> bytes = placeBytes(place, c.length);
    if (!anyReadable(bytes))
        throw ScriptFailure(kExitCommandFailed, where + ": " + c.word + ": nothing of " +
                                                    rangeText(debugger.plugin().build16(), place,
                                                              place.offset, c.length) +
                                                    " can be read");
    return bytes;
}

void dump(Debugger& debugger, const ScriptCommand& c, const std::string& where, std::FILE* out) {
    bool build16 = debugger.plugin().build16();
    Place place = readPlace(debugger, c, where);
    std::vector<int> bytes = rangeBytes(debugger, c, where, place);
    // The place carries a selector or none, which is how one function serves both dump kinds: the
    // address column follows it.
    write(out, dumpLines(bytes, place.offset,
                         [&](uint64_t at) { return placeText(build16, place, at); }));
}

void find(Debugger& debugger, const ScriptCommand& c, const std::string& where, std::FILE* out) {
    bool build16 = debugger.plugin().build16();
    std::vector<uint8_t> pattern = readPattern(c.text);
    if (pattern.empty())
        throw ScriptFailure(kExitCommandFailed,
                            where + ": find: the pattern " + c.text + " holds no byte");
    // The plug-in's reader and scanner, in the loaded plug-in's width.
    SegmentReader reader(c.selector, readPath(debugger));
    // Called for its exception; the reader it returns is the same one. It has to come before
    // limit() is used as the end of the search.
    checkedReader(reader, c, where);
    Found found = findAll(pattern, c.offset, reader.limit(), reader, c.max, c.maxBytes);
    std::string text = "ADDRESS\n";
    for (uint32_t hit : found.hits)
        text += format("%04X:", c.selector) + offsetText(build16, hit) + "\n";
    // Counts the hits listed, which may not be all of them when the search stopped early.
    text += "count " + std::to_string(found.hits.size()) + "\n";
    write(out, text);
    if (found.bounded) {
        // Written as SEL:OFFSET, the form find itself accepts, so the message can be used as the
        // next command's address.
        std::string next =
            format("%04X:", c.selector) + offsetText(build16, static_cast<uint32_t>(found.next));
        std::fprintf(stderr,
                     "%s: find: stopped after reading %llu bytes (--max-bytes); the hits before "
                     "%s are listed, and find %s goes on from there\n",
                     where.c_str(), static_cast<unsigned long long>(found.bytesRead), next.c_str(),
                     next.c_str());
    }
}

void save(Debugger& debugger, const ScriptCommand& c, const std::string& where) {
    bool build16 = debugger.plugin().build16();
    Place place = readPlace(debugger, c, where);
    std::vector<int> bytes = rangeBytes(debugger, c, where, place);
    // Starts as zeros, so the loop only has to skip a byte that cannot be read.
    std::string data(bytes.size(), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] >= 0) {
            data[i] = static_cast<char>(bytes[i]);
            continue;
        }
        // Gathers neighbouring unreadable bytes into one message. If bytes 4 to 7 fail, first is
        // 4, i stops at 7 and the length is 7 + 1 - 4 = 4; the loop's own ++i then moves on to
        // byte 8.
        size_t first = i;
        while (i + 1 < bytes.size() && bytes[i + 1] < 0) ++i;
        std::fprintf(stderr, "%s: save: %s cannot be read: zeros in the file\n", where.c_str(),
                     rangeText(build16, place, place.offset + first, i + 1 - first).c_str());
    }
    // Whole or not at all, into a folder that is there.
    StagedOutput file;
    // An empty string means success at both steps, and commit is not tried after addFile has
    // failed. A failed write has an exit status of its own, apart from that of a range that cannot
    // be read.
    std::string problem = file.addFile(c.text, data);
    if (problem.empty()) problem = file.commit();
    if (!problem.empty())
        throw ScriptFailure(kExitWriteFailed,
                            where + ": save: cannot write " + c.text + ": " + problem);
}

void expect(const ScriptCommand& c, const std::string& where) {
    std::string screen = screenText();
    screen.pop_back();  // the message's own line end ends the last row
    bool shows = false;
    size_t at = 0;
    while (at < screen.size() && !shows) {
        // Rows are searched one by one, so a text that runs over from one row to the next is not
        // found. The last row has no line end: find gives npos, and substr takes what is left.
        size_t end = screen.find('\n', at);
        shows = screen.substr(at, end - at).find(c.text) != std::string::npos;
        at = end == std::string::npos ? screen.size() : end + 1;
    }
    // Passes when expect finds the text and when its opposite does not; the other two cases fail
    // and print the whole screen.
    if (shows == (c.kind == Kind::Expect)) return;
    throw ScriptFailure(kExitCheckFailed,
                        where + ": " + c.word + " \"" + c.text + "\": the screen " +
                            (shows ? "shows it" : "does not show it") + ":\n" + screen);
}

}  // namespace

std::string descriptorTable(bool build16, bool global, const std::vector<OwnSelector>& own) {
    zqm::DescriptorTable& table = global ? zqm::machine().gdt() : zqm::machine().ldt();
    // The debugger's own entries of this table: "own", and "own!" where one keeps an entry of
    // the debuggee's out of sight, as the screen's `Own selectors` line marks it.
    std::vector<const char*> mark(table.size(), "-");
    // An entry of the other table, or one whose index lies past this table's end, is passed over
    // and marks nothing.
    for (const OwnSelector& o : own)
        if (zqm::selectorIsLocal(o.selector) != global &&
            zqm::selectorIndex(o.selector) < mark.size())
            mark[zqm::selectorIndex(o.selector)] = o.hidesDebuggees ? "own!" : "own";
    std::string text = "SEL  BASE     LIMIT    ACC EXT VERR VERW TYPE OWN";
    text += build16 ? " OWNER\n" : "\n";
    // Entry 0 of the GDT is the null descriptor and names no segment; in the LDT entry 0 is an
    // ordinary one.
    for (unsigned index = global ? 1 : 0; index < table.size(); ++index) {
        if (!table.inUse(index)) continue;
        // Index in bits 3 and up, bit 2 set for the LDT, privilege level 3 in the low bits: index
        // 5 gives 002B in the GDT and 002F in the LDT.
        auto selector = static_cast<uint16_t>((index << 3) | (global ? 3 : 7));
        SelectorAnswers a = askSelector(selector, build16);
        text += format("%04X ", selector);
        // Eight dashes keep the column's width when there is no base to show.
        text += a.base ? format("%08X ", *a.base) : std::string("-------- ");
        text += format("%08X %02X  %02X  %d    %d    ", a.limit, a.access, a.extended,
                       a.readable ? 1 : 0, a.writable ? 1 : 0);
        text += typeColumn(a) + " " + mark[index];
        // The owner is free text and may hold blanks, so it comes last in the row, where it cannot
        // shift another column.
        if (build16) text += " " + printable(a.owner);
        text += "\n";
    }
    return text;
}

std::string registerText(Debugger& debugger) {
    const Registers& r = debugger.target().registers;
    std::string text = "REGISTER VALUE\n";
    // The names and members come from the register tables, so a register added there is printed
    // here without a change.
    for (const auto& reg : kWideRegisters) {
        std::string name = reg.name;
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        text += name + " " + format("%08X", r.*reg.field) + "\n";
    }
    for (const auto& reg : kSegmentRegisters) {
        std::string name = reg.name;
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        text += name + " " + format("%04X", unsigned{r.*reg.field}) + "\n";
    }
    text += std::string("STOP ") + zquser::stopReasonName(debugger.stopReason()) + "\n";
    // The stop context: a live PC's from its monitor, a file target's from its [processor]
    // table (its defaults when it has none).
    const StopPlace place =
        debugger.live() ? debugger.live()->state().place() : debugger.target().place;
    text += "MODE " + modeText(place, r.eflags) + "\n";
    text += format("CPL %u\n", place.cpl);
    text += format("CR0 %08X\n", place.cr0);
    text += format("CR3 %08X\n", place.cr3);
    text += format("GDTR.BASE %08X\n", place.gdtr.base);
    text += format("GDTR.LIMIT %04X\n", place.gdtr.limit);
    text += format("IDTR.BASE %08X\n", place.idtr.base);
    text += format("IDTR.LIMIT %04X\n", place.idtr.limit);
    text += format("LDTR %04X\n", unsigned{place.ldtr.selector});
    // The limits of LDTR and TR take eight digits, since a segment limit can reach FFFFFFFF; GDTR
    // and IDTR hold 16-bit limits and take four.
    text += format("LDTR.BASE %08X\n", place.ldtr.base);
    text += format("LDTR.LIMIT %08X\n", place.ldtr.limit);
    text += format("TR %04X\n", unsigned{place.tr.selector});
    text += format("TR.BASE %08X\n", place.tr.base);
    text += format("TR.LIMIT %08X\n", place.tr.limit);
    return text;
}

void runInspection(Debugger& debugger, const ScriptCommand& c, const std::string& where,
                   std::FILE* out) {
    switch (c.kind) {
        case Kind::Print:
            printTable(debugger, c, where, out);
            break;
        case Kind::Dump:
        case Kind::DumpLinear:
            dump(debugger, c, where, out);
            break;
        case Kind::Find:
            // The selector and offset must be worked out first, because find reads the numbers and
            // not the expression.
            find(debugger, withSelector(debugger, c, where), where, out);
            break;
        case Kind::Save:
            save(debugger, c, where);
            break;
        case Kind::SaveTarget: {
            SavedTarget saved = saveTarget(debugger, c.text, c.max, where);
            // Memory left out is only a note: the command still counts as carried out.
            if (saved.bytesLeftOut > 0)
                std::fprintf(stderr, "%s: save-target: %llu bytes of memory left out (see %s)\n",
                             where.c_str(), static_cast<unsigned long long>(saved.bytesLeftOut),
                             c.text.c_str());
            break;
        }
        case Kind::Expect:
        case Kind::ExpectNot:
            expect(c, where);
            break;
        // Kinds that are not inspections are ignored without an error.
        default:
            return;
    }
    // Lets a reader on a pipe see the result before the next command runs. A handler that throws
    // does not get here, but it has written nothing to `out` by then.
    std::fflush(out);
}

}  // namespace zqhost
