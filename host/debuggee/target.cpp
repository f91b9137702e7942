/*
 * Turns a target file, written in TOML, into a checked Target. loadTargetFile reads the text and
 * parseTarget parses it, then reads the root table through a list of Field entries, whose
 * functions read the inner tables in the same way or with loops of their own. Checks that concern
 * one table run as it is read; those that compare tables wait until the whole file is in. The
 * first fault throws an InputError with the file's name and a line, so a caller gets a complete
 * Target or none; warnings alone are collected in it. checkSegmentRegisters stands apart, as it
 * needs the debugger's own selectors from its caller.
 */
#include "host/debuggee/target.h"

#include <toml++/toml.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>
#include <sstream>
#include <unordered_map>

#include "api/zquser.h"
#include "host/common/files.h"
#include "host/common/hex.h"
#include "host/common/nearest.h"
#include "host/common/peertext.h"
#include "host/common/symbolname.h"
#include "machine/filemapping.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

// Fetches typed values from TOML nodes. Each getter returns a value of the right type or throws
// with the node's line, so the code that calls it needs no error path of its own.
class Reader {
  public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
        throw InputError::at(source_, static_cast<long>(node.source().begin.line), what);
    }

    // TOML integers are signed 64-bit, so a negative one is refused before the cast, where it
    // would turn into a huge number. The result lies in 0 to `max`, and callers rely on that when
    // they narrow it: `max` must fit the type they store it in.
    uint64_t integer(const toml::node& node, const std::string& key, uint64_t max) const {
        // The type first: toml++ converts a float to an integer without checking its range.
        if (!node.is_integer()) fail(node, "'" + key + "' must be an integer");
        auto value = node.value<int64_t>();
        if (!value) fail(node, "'" + key + "' must be an integer");
        if (*value < 0 || static_cast<uint64_t>(*value) > max) {
            fail(node, "'" + key + "' is out of range (0 to " + hexNumber(max) + ")");
        }
        return static_cast<uint64_t>(*value);
    }

    // Once the type is known to be right, the optional that value returns holds something and may
    // be dereferenced; string does the same.
    bool boolean(const toml::node& node, const std::string& key) const {
        if (!node.is_boolean()) fail(node, "'" + key + "' must be true or false");
        return *node.value<bool>();
    }

    std::string string(const toml::node& node, const std::string& key) const {
        if (!node.is_string()) fail(node, "'" + key + "' must be a text");
        return *node.value<std::string>();
    }

    // A name or a path: a text without NUL characters, which no name or path can hold.
    std::string name(const toml::node& node, const std::string& key) const {
        std::string text = string(node, key);
        if (text.find('\0') != std::string::npos) fail(node, "'" + key + "' holds a NUL character");
        return text;
    }

    // The reference points into the parsed tree and is good only while parseTarget's root is
    // alive.
    const toml::table& table(const toml::node& node, const std::string& key) const {
        if (!node.is_table()) fail(node, "'" + key + "' must be a table ([" + key + "])");
        return *node.as_table();
    }

    // A single [memory] parses as a plain table, the likeliest slip, and gets a message of its
    // own. Past these checks each item is a table, which is why callers dereference as_table()
    // without a test.
    const toml::array& arrayOfTables(const toml::node& node, const std::string& key) const {
        if (node.is_table())
            fail(node, "write [[" + key + "]], with two brackets: each " + key +
                           " is one table of the [[" + key + "]] list");
        if (!node.is_array_of_tables())
            fail(node, "'" + key + "' must be an array of tables ([[" + key + "]])");
        return *node.as_array();
    }

    const std::string& source() const { return source_; }

  private:
    std::string source_;
};

// One key a table may hold, and how its value is read into the table's `Into` (a key read apart
// from the others, before them, has no `read`); `missing` is the error when a table lacks it
// (none: it may be left out).
template <typename Into>
struct Field {
    std::string_view key;
    // A plain function pointer, so the lambdas in the lists cannot capture: whatever a read needs
    // besides the node has to travel in `into`.
    void (*read)(const Reader& r, const toml::node& node, const std::string& key, Into& into);
    const char* missing = nullptr;
};

// A table's keys checked against its list of fields before any value is read, so that an
// unknown key is named first.
template <typename Into, size_t N>
void checkKeys(const Reader& r, const toml::table& t, const Field<Into> (&fields)[N],
               const std::string& where) {
    // Stops at the first unknown key. The list of valid names is gathered only then, for the
    // suggestion of a near one.
    for (auto&& [key, node] : t) {
        bool known = false;
        for (const auto& f : fields) known = known || f.key == key.str();
        if (!known) {
            std::vector<std::string_view> names;
            for (const auto& f : fields) names.push_back(f.key);
            r.fail(node, "unknown key '" + std::string(key.str()) + "'" + where +
                             nearestOf(key.str(), names));
        }
    }
}

// Every key the table must hold is there: checked after its values are read, so that a value
// given wrongly is named at its own line first.
// `table`, where given, names the table at the front of each message: one list of fields
// serves tables of two names.
template <typename Into, size_t N>
void checkMissing(const Reader& r, const toml::table& t, const Field<Into> (&fields)[N],
                  std::string_view table = {}) {
    // A missing key has no line, so the error takes the table's own.
    for (const auto& f : fields)
        if (f.missing && !t.contains(f.key))
            r.fail(t,
                   table.empty() ? std::string(f.missing) : std::string(table) + " " + f.missing);
}

// For a table whose values cannot simply be read in the file's order. Missing keys are reported
// before any value is read, unlike in readTable; readMemory needs this because it must have the
// address before it looks at the data.
template <typename Into, size_t N>
void checkFields(const Reader& r, const toml::table& t, const Field<Into> (&fields)[N],
                 const std::string& where) {
    checkKeys(r, t, fields, where);
    checkMissing(r, t, fields);
}

// Each value of a checked table read through its field, in the file's order.
template <typename Into, size_t N>
void readFields(const Reader& r, const toml::table& t, const Field<Into> (&fields)[N], Into& into) {
    // The order is the file's, not the list's, so a field's function must not count on another key
    // having been read. A check that joins two keys belongs after this loop, as readDescriptor
    // does with limit and granular.
    for (auto&& [key, node] : t) {
        for (const auto& f : fields)
            if (f.key == key.str() && f.read) f.read(r, node, std::string(key.str()), into);
    }
}

template <typename Into, size_t N>
void readTable(const Reader& r, const toml::table& t, const Field<Into> (&fields)[N],
               const std::string& where, Into& into, std::string_view table = {}) {
    // The order decides which fault is named first: an unknown key, then a wrong value, then a
    // missing key. A misspelt required key is thus reported as unknown, with a suggestion, and not
    // as missing.
    checkKeys(r, t, fields, where);
    readFields(r, t, fields, into);
    checkMissing(r, t, fields, table);
}

// The cast loses nothing, as integer has already refused anything above 32 bits; integer16 works
// the same way with 0xFFFF.
uint32_t integer32(const Reader& r, const toml::node& node, const std::string& key) {
    return static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
}

uint16_t integer16(const Reader& r, const toml::node& node, const std::string& key) {
    return static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
}

long lineOf(const toml::node& node) {
    return static_cast<long>(node.source().begin.line);
}

// A stop reason by its name (EP_BKPT), as scripts give it, or by its number.
void readStopReason(const Reader& r, const toml::node& n, const std::string& k, Target& t) {
    // Anything but a text goes to integer, which refuses what is not a number of 0 to 0xFF. A text
    // must be one of the known names; the error for another suggests a near one and mentions the
    // numeric form.
    if (!n.is_string()) {
        t.stopReason = static_cast<uint8_t>(r.integer(n, k, 0xFF));
        return;
    }
    std::string name = *n.value<std::string>();
    if (auto reason = zquser::stopReasonNamed(name)) {
        t.stopReason = static_cast<uint8_t>(*reason);
        return;
    }
    std::vector<std::string_view> names;
    for (const auto& entry : zquser::kStopReasons) names.push_back(entry.name);
    r.fail(n, "unknown stop reason '" + peerText(name, 60) + "'" +
                  nearestOf(name, names, "stop reasons") + "; or give its number, 0 to 0xFF");
}

// No key here is required, so one left out keeps the Target's default. The three selectors also
// keep their lines, because checkScreenSelector and checkPluginEntries run after the whole file is
// read and quote them.
const Field<Target> kDebuggerFields[] = {
    {"process_handle", [](const Reader& r, const toml::node& n, const std::string& k,
                          Target& t) { t.processHandle = integer32(r, n, k); }},
    {"thread_id", [](const Reader& r, const toml::node& n, const std::string& k,
                     Target& t) { t.threadId = integer32(r, n, k); }},
    {"screen_selector",
     [](const Reader& r, const toml::node& n, const std::string& k, Target& t) {
         t.screenSelector = integer16(r, n, k);
         t.screenSelectorLine = lineOf(n);
     }},
    {"api_version", [](const Reader& r, const toml::node& n, const std::string& k,
                       Target& t) { t.apiVersion = integer16(r, n, k); }},
    {"code_selector",
     [](const Reader& r, const toml::node& n, const std::string& k, Target& t) {
         t.codeSelector = integer16(r, n, k);
         t.codeSelectorLine = lineOf(n);
     }},
    {"data_selector",
     [](const Reader& r, const toml::node& n, const std::string& k, Target& t) {
         t.dataSelector = integer16(r, n, k);
         t.dataSelectorLine = lineOf(n);
     }},
    {"extender_kernel", [](const Reader& r, const toml::node& n, const std::string& k,
                           Target& t) { t.extenderKernel = r.boolean(n, k); }},
    {"stop_reason", readStopReason},
};

void readDebugger(const Reader& r, const toml::table& t, Target& target) {
    readTable(r, t, kDebuggerFields, " in [debugger]", target);
}

// The register names come from two lists shared with other code, each pairing a name with a
// pointer to a member of Registers, so there is no Field list here. Values are stored as they are
// met; an unknown name stops the reading at its own line.
void readRegisters(const Reader& r, const toml::table& t, Target& target) {
    Registers& regs = target.registers;
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        bool known = false;
        for (const auto& w : kWideRegisters) {
            if (w.name == key) {
                regs.*w.field = static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
                known = true;
            }
        }
        for (const auto& n : kSegmentRegisters) {
            if (n.name == key) {
                regs.*n.field = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
                // The line is kept under the register's name. checkSegmentRegisters goes through
                // this map, so a segment register the file does not give is never checked.
                target.segmentRegisterLines[key] = lineOf(node);
                known = true;
            }
        }
        if (!known) {
            std::vector<std::string_view> names;
            for (const auto& w : kWideRegisters) names.push_back(w.name);
            for (const auto& n : kSegmentRegisters) names.push_back(n.name);
            r.fail(node, "unknown register '" + key + "' in [registers]" +
                             nearestOf(key, names, "registers"));
        }
    }
}

// [processor]: where the processor stands at the stop, each key a number.
struct ProcessorKey {
    // The largest value accepted is kept beside the setter, since some setters narrow to 16 bits
    // and rely on the check made against `max` first.
    std::string_view name;
    uint32_t max;
    void (*set)(StopPlace& place, uint32_t value);
};

const ProcessorKey kProcessorKeys[] = {
    {"cpl", 3, [](StopPlace& p, uint32_t v) { p.cpl = v; }},
    {"cr0", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.cr0 = v; }},
    {"cr3", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.cr3 = v; }},
    {"cr4", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.cr4 = v; }},
    {"gdt_base", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.gdtr.base = v; }},
    {"gdt_limit", 0xFFFF, [](StopPlace& p, uint32_t v) { p.gdtr.limit = v; }},
    {"idt_base", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.idtr.base = v; }},
    {"idt_limit", 0xFFFF, [](StopPlace& p, uint32_t v) { p.idtr.limit = v; }},
    {"ldtr", 0xFFFF, [](StopPlace& p, uint32_t v) { p.ldtr.selector = static_cast<uint16_t>(v); }},
    {"ldt_base", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.ldtr.base = v; }},
    {"ldt_limit", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.ldtr.limit = v; }},
    {"tr", 0xFFFF, [](StopPlace& p, uint32_t v) { p.tr.selector = static_cast<uint16_t>(v); }},
    {"tr_base", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.tr.base = v; }},
    {"tr_limit", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.tr.limit = v; }},
};

void readProcessor(const Reader& r, const toml::table& t, StopPlace& place) {
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        const ProcessorKey* found = nullptr;
        for (const auto& candidate : kProcessorKeys)
            if (candidate.name == key) found = &candidate;
        // The suggestion is drawn from the same list that was searched, so a key added to
        // kProcessorKeys is accepted and suggested without further change.
        if (!found) {
            std::vector<std::string_view> names;
            for (const auto& candidate : kProcessorKeys) names.push_back(candidate.name);
            r.fail(node, "unknown key '" + key + "' in [processor]" + nearestOf(key, names));
        }
        found->set(place, static_cast<uint32_t>(r.integer(node, key, found->max)));
    }
    // Left to the end because the keys may come in any order: only here are the bases, limits and
    // selectors all in place.
    clampTableLimits(place);
}

const Field<TargetModule> kModuleFields[] = {
    {"name",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetModule& m) {
         m.name = r.name(n, k);
     },
     "[[module]] needs a 'name'"},
    {"value",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetModule& m) {
         m.value = integer32(r, n, k);
         m.valueLine = lineOf(n);
     }},
    {"file",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetModule& m) {
         m.file = r.name(n, k);
         m.fileLine = lineOf(n);
     }},
    {"segments",
     [](const Reader& r, const toml::node& n, const std::string&, TargetModule& m) {
         if (!n.is_array()) r.fail(n, "'segments' must be a list of selectors");
         // Each item is checked on its own, so a wrong selector is reported at its own line even
         // in a list spread over several. Whether the selectors are declared is not asked yet: the
         // descriptors may follow later in the file.
         for (auto&& item : *n.as_array()) m.segments.push_back(integer16(r, item, "segments"));
     }},
};

void readModule(const Reader& r, const toml::table& t, Target& target) {
    TargetModule module;
    // Taken from the [[module]] header; later errors about the module fall on it where no key has
    // a closer line.
    module.line = lineOf(t);
    readTable(r, t, kModuleFields, " in [[module]]", module);
    target.modules.push_back(std::move(module));
}

void readDrives(const Reader& r, const toml::table& t, Target& target) {
    // Keeps the line of each letter for the error about a second one. TOML itself refuses a
    // repeated key, but C and c are two keys to it.
    std::map<char, long> lines;
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        // The casts to unsigned char matter: isalpha and toupper are undefined for negative
        // values, which a byte above 0x7F can be.
        if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])))
            r.fail(node, "'" + key + "' is not a drive letter (A to Z) in [drives]");
        auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        // Drive letters are one letter whatever their case: C and c are the same drive.
        auto [seen, added] = lines.emplace(letter, lineOf(node));
        if (!added)
            r.fail(node, std::string("drive ") + letter + " is already given at line " +
                             std::to_string(seen->second));
        // A relative folder starts at the target file's directory, not at the working directory,
        // so the target loads alike from wherever the debugger is started.
        std::filesystem::path folder(r.name(node, key));
        if (folder.is_relative()) folder = std::filesystem::path(target.directory) / folder;
        // The path is tidied as text alone: games/../dos becomes dos without a look at the disk.
        target.drives[letter] = folder.lexically_normal().string();
    }
    // Once every letter is known to be given once.
    for (auto&& [k, node] : t) {
        auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(k.str()[0])));
        // With an error code the test does not throw, and a folder that cannot be examined counts
        // as not there. The first loop has made sure that each key is one letter, so taking its
        // first character is enough here.
        std::error_code ec;
        if (!std::filesystem::is_directory(target.drives[letter], ec))
            r.fail(node, "drive " + std::string(1, letter) + "'s folder '" + target.drives[letter] +
                             "' is not there");
    }
}

// A [[descriptor]] or [[global_descriptor]] as it is read: the entry, which table it is for,
// and where its limit was given.
struct DescriptorRead {
    explicit DescriptorRead(bool isGlobal) : global(isGlobal) {}
    TargetDescriptor d;
    bool global;
    // Points into the parsed tree. It is kept so that an error about the limit can be placed on
    // its line after the other keys are read.
    const toml::node* limitNode = nullptr;
    const char* table() const { return global ? "[[global_descriptor]]" : "[[descriptor]]"; }
};

// Both tables' fields; the table's name goes in front of each `missing`.
const Field<DescriptorRead> kDescriptorFields[] = {
    {"selector",
     [](const Reader& r, const toml::node& n, const std::string& k, DescriptorRead& into) {
         // Read with a 32-bit bound first, so that a selector such as 0x10008 gets the message
         // about the descriptor table below and not the general one about range.
         uint64_t selector = r.integer(n, k, 0xFFFFFFFF);
         if (selector > 0xFFFF)
             r.fail(n, "selector " + hexNumber(selector) +
                           " is outside the descriptor table (selectors 0 to 0xFFFF)");
         // Bit 2 of a selector chooses the table. Selector 0x8 in a [[descriptor]] is refused with
         // 0xC as the example, the same index with the bit set. Selectors 0 to 3 are not pointed
         // to [[global_descriptor]], which would refuse them as the null selector.
         if (!into.global && (selector & 4) == 0)
             r.fail(n, "selector " + hexNumber(selector) +
                           " names the global descriptor table (bit 2 clear); a "
                           "[[descriptor]] is a local-table entry, such as " +
                           hexNumber(selector | 4) +
                           (selector > 3 ? " (global entries are [[global_descriptor]])" : ""));
         // The same check the other way round: 0xC in a [[global_descriptor]] is refused with 0x8
         // as the example.
         if (into.global && (selector & 4) != 0)
             r.fail(n, "selector " + hexNumber(selector) +
                           " names the local descriptor table (bit 2 set); a "
                           "[[global_descriptor]] is a global-table entry, such as " +
                           hexNumber(selector & ~uint64_t{4}) +
                           " (local entries are [[descriptor]])");
         // The processor never reads global entry 0: a selector there is the null selector.
         if (into.global && zqm::selectorIndex(static_cast<uint16_t>(selector)) == 0)
             r.fail(n, "selector " + hexNumber(selector) +
                           " names global entry 0, the null selector, which holds no descriptor");
         into.d.selector = static_cast<uint16_t>(selector);
     },
     "needs a 'selector'"},
    {"access",
     [](const Reader& r, const toml::node& n, const std::string& k, DescriptorRead& into) {
         into.d.access = static_cast<uint8_t>(r.integer(n, k, 0xFF));
     },
     "needs an 'access' byte"},
    // A base or limit left out would be 0, which no one means: a gate gives 0 for both.
    {"base",
     [](const Reader& r, const toml::node& n, const std::string& k, DescriptorRead& into) {
         into.d.base = integer32(r, n, k);
     },
     "needs a 'base' (0 for a gate)"},
    {"limit",
     [](const Reader& r, const toml::node& n, const std::string& k, DescriptorRead& into) {
         into.d.limit = integer32(r, n, k);
         // The limit cannot be judged here: its rule depends on granular, which may stand further
         // down in the table.
         into.limitNode = &n;
     },
     "needs a 'limit' (its last offset, 0 for a gate)"},
    {"granular", [](const Reader& r, const toml::node& n, const std::string& k,
                    DescriptorRead& into) { into.d.granular = r.boolean(n, k); }},
    {"big", [](const Reader& r, const toml::node& n, const std::string& k,
               DescriptorRead& into) { into.d.big = r.boolean(n, k); }},
    {"available", [](const Reader& r, const toml::node& n, const std::string& k,
                     DescriptorRead& into) { into.d.available = r.boolean(n, k); }},
};

void readDescriptor(const Reader& r, const toml::table& t, Target& target, bool global) {
    // Collects the values before anything is added to the target; `global` has to be set first,
    // because the selector's function depends on it.
    DescriptorRead read(global);
    read.d.line = lineOf(t);
    readTable(r, t, kDescriptorFields, std::string(" in ") + read.table(), read, read.table());
    TargetDescriptor& d = read.d;
    const toml::node* limitNode = read.limitNode;
    const toml::node& at = limitNode ? *limitNode : static_cast<const toml::node&>(t);
    // A descriptor stores its limit in 20 bits. Without granularity they count bytes, so 0xFFFFF
    // is the highest offset that fits.
    if (!d.granular && d.limit > 0xFFFFF)
        r.fail(at, "limit " + hexNumber(d.limit) + " needs granular = true (above 0xFFFFF)");
    // With granularity the 20 bits count 4 KiB pages and the processor fills the low 12 bits with
    // ones, so just such limits can be stored: 0x1FFFFF passes, 0x200000 does not.
    if (d.granular && (d.limit & 0xFFF) != 0xFFF)
        r.fail(at,
               "a granular limit counts whole pages: " + hexNumber(d.limit) + " must end in 0xFFF");
    // Entries are compared by index, not by selector: 0xC and 0xF differ only in privilege level
    // and name the same entry 1. The two tables are searched apart, so one index may be used once
    // in each.
    unsigned entry = zqm::selectorIndex(d.selector);
    auto& table = global ? target.globalDescriptors : target.descriptors;
    for (const auto& other : table) {
        if (zqm::selectorIndex(other.selector) == entry)
            r.fail(t, "selector " + hexNumber(d.selector) + " names " +
                          (global ? "global entry " : "entry ") + std::to_string(entry) +
                          ", already described at line " + std::to_string(other.line));
    }
    table.push_back(d);
}

std::vector<uint8_t> parseBytes(const Reader& r, const toml::node& node, const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // The length is tested first, so a longer run of digits such as 55AA is refused as a word
        // and not read as one number.
        auto value = word.size() <= 2 ? readHex(word) : std::nullopt;
        if (!value) {
            // An assembler's or C's form of a byte: say how the file writes it.
            std::string digits = word;
            // Only the hint is made here; the word is refused either way. "0x55," loses its prefix
            // and then its comma and is suggested as 55; "0AAh" loses the h and then the leading
            // zero and is suggested as AA. Where no byte of one or two digits is left, the hint is
            // left out.
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
                digits = digits.substr(2);
            else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H'))
                digits.pop_back();
            while (!digits.empty() && digits.back() == ',') digits.pop_back();
            while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
            std::string as =
                digits != word && !digits.empty() && digits.size() <= 2 && readHex(digits)
                    ? "write it as " + digits + "; "
                    : "";
            r.fail(node, "'" + peerText(word, 40) + "' is not a byte in 'bytes': " + as +
                             "each byte is two hexadecimal digits without 0x, blanks between "
                             "(bytes = \"55 AA 0F\")");
        }
        bytes.push_back(static_cast<uint8_t>(*value));
    }
    return bytes;
}

// A [[memory]] as it is read: the block, the table, how many of its data keys were given, its
// size and the room its data may take.
struct MemoryRead {
    // Holds references to the target and the TOML table, so it must not outlive the readMemory
    // call that makes it. The target serves the data functions only for its directory.
    MemoryRead(const Target& t, const toml::table& memory) : target(t), table(memory) {}
    const Target& target;
    const toml::table& table;
    TargetMemory m;
    // Counted and not refused at the second key, so that the error about too many can be given for
    // the table as a whole once all are read.
    int sources = 0;
    std::optional<uint64_t> size;
    // How far the block may reach from its address before it meets the debugger's own memory; 0
    // where the address already lies there. It has to be set before a 'file' is read.
    uint64_t room = 0;
};

// The address and the size are read before the data, which they limit.
const Field<MemoryRead> kMemoryFields[] = {
    {"address", nullptr, "[[memory]] needs an 'address'"},
    {"bytes",
     [](const Reader& r, const toml::node& n, const std::string& k, MemoryRead& into) {
         ++into.sources;
         into.m.bytes = parseBytes(r, n, r.string(n, k));
     }},
    {"text",
     [](const Reader& r, const toml::node& n, const std::string& k, MemoryRead& into) {
         ++into.sources;
         std::string text = r.string(n, k);
         // The text's bytes as they stand, without a closing NUL: a program that expects one needs
         // it written in the text.
         into.m.bytes.assign(text.begin(), text.end());
     }},
    {"file",
     [](const Reader& r, const toml::node& n, const std::string& k, MemoryRead& into) {
         ++into.sources;
         const auto& size = into.size;
         std::string name = r.name(n, k);
         std::filesystem::path path(name);
         if (path.is_relative()) path = std::filesystem::path(into.target.directory) / path;
         // The tighter of the two bounds, so that a file too long for the block is turned away by
         // the mapping call itself. Which bound it was is worked out again below for the message.
         uint64_t limit = size ? std::min(*size, into.room) : into.room;
         std::string reason;
         bool tooLong = false;
         std::optional<FilePages> data;
         try {
             data = mapRegularFile(path.string(), limit, reason, &tooLong);
             // A descriptor below 0 means there is no open file behind the bytes, and they are
             // taken as they are. Otherwise the pages, their size and the descriptor are handed to
             // adopt, and the block keeps what storage makes of the result.
             if (data) {
                 // A mapping is watched: the file may shrink while it is open.
                 into.m.filePages = data->descriptor < 0
                                        ? data->bytes
                                        : zqm::FileMapping::storage(zqm::FileMapping::adopt(
                                              data->bytes, data->size, data->descriptor));
                 into.m.fileSize = static_cast<uint32_t>(data->size);
             }
         } catch (const std::bad_alloc&) {
             // Turned into an error at this key, so that the user learns which file was too much;
             // left alone, it would surface in loadTargetFile without a line.
             r.fail(n, "not enough memory to read the file '" + name + "'");
         }
         if (tooLong && size && *size <= into.room)
             r.fail(into.table, "the file '" + name + "' holds more than the 'size' of " +
                                    hexNumber(*size) + " bytes");
         // Reached when the room was the tighter bound: either no 'size' was given, or the 'size'
         // itself is larger than the room. With a 'size' of 0x1000 that fits, a file of 0x1800
         // bytes gets the message above instead.
         if (tooLong)
             r.fail(into.table, "the file '" + name + "' at " + hexNumber(into.m.address) +
                                    " reaches into the debugger's own memory (" +
                                    hexNumber(zqm::kPlatformBase) + " and up)");
         if (!data) r.fail(n, "cannot read the file '" + name + "': " + reason);
     }},
    {"size", nullptr},
};

void readMemory(const Reader& r, const toml::table& t, Target& target) {
    // Unknown and missing keys are settled first, so the address is known to be there when it is
    // read below, and a misspelt key is named before any file is opened.
    checkFields(r, t, kMemoryFields, " in [[memory]]");
    MemoryRead read(target, t);
    TargetMemory& m = read.m;
    m.line = lineOf(t);
    std::optional<uint64_t>& size = read.size;
    // Up to 4 GiB inclusive is accepted as a number. Whether such a block fits is decided further
    // down, where the message can give its range.
    if (const toml::node* node = t.get("size")) size = r.integer(*node, "size", 0x100000000);
    if (const toml::node* node = t.get("address"))
        m.address = static_cast<uint32_t>(r.integer(*node, "address", 0xFFFFFFFF));
    // The most bytes the block may hold: its size, or up to the debugger's own memory.
    read.room = zqm::kPlatformBase > m.address ? zqm::kPlatformBase - m.address : 0;
    // Address and size have no read function in the list, so this pass handles the data keys only.
    readFields(r, t, kMemoryFields, read);
    int sources = read.sources;
    if (sources > 1) r.fail(t, "[[memory]] takes only one of 'bytes', 'text' and 'file'");
    // Bytes and text reach this point unbounded; only a file has been held to the size before.
    if (size && *size < m.dataSize())
        r.fail(t, "'size' " + hexNumber(*size) + " is smaller than the " +
                      std::to_string(m.dataSize()) + " bytes of data");
    // The size may exceed the data, or stand without any; with no size given, the data alone sets
    // the length. One that comes to 0 is refused, as it would describe no memory.
    uint64_t length = size ? *size : m.dataSize();
    if (length == 0) r.fail(t, "[[memory]] holds nothing: give data or a 'size'");
    // One past the last byte, in 64 bits: an address near 4 GiB plus a length would wrap in 32
    // bits and slip under the check. The messages give end - 1, the last byte.
    uint64_t end = uint64_t{m.address} + length;
    if (end > zqm::kPlatformBase)
        r.fail(t, "memory " + hexNumber(m.address) + " to " + hexNumber(end - 1) +
                      " reaches into the debugger's own memory (" + hexNumber(zqm::kPlatformBase) +
                      " and up)");
    m.size = static_cast<uint32_t>(length);
    for (const auto& other : target.memory) {
        // Two ranges overlap when each begins before the other ends. Blocks that only touch are
        // fine: 0x1000 with size 0x1000 ends at 0x2000, and another may begin there. Only earlier
        // blocks are compared, so the later one in the file is blamed.
        if (m.address < uint64_t{other.address} + other.size && other.address < end)
            r.fail(t, "memory " + hexNumber(m.address) + " to " + hexNumber(end - 1) +
                          " overlaps the [[memory]] at line " + std::to_string(other.line));
    }
    target.memory.push_back(std::move(m));
}

// Symbols by their lower-case names, with the line each is defined at.
using SymbolLines = std::unordered_map<std::string, long>;

const Field<TargetSymbol> kSymbolFields[] = {
    {"name",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetSymbol& symbol) {
         symbol.name = r.name(n, k);
     },
     "[[symbol]] needs a 'name'"},
    {"value",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetSymbol& symbol) {
         symbol.value = integer32(r, n, k);
     },
     "[[symbol]] needs a 'value'"},
};

void readSymbol(const Reader& r, const toml::table& t, Target& target, SymbolLines& seen) {
    TargetSymbol symbol;
    symbol.line = lineOf(t);
    readTable(r, t, kSymbolFields, " in [[symbol]]", symbol);
    // Asked ahead of the general name check, so that an empty name gets plain words and not a
    // message with nothing between the quotes.
    if (symbol.name.empty()) r.fail(t, "a symbol's 'name' must not be empty");
    std::string problem = symbolNameProblem(symbol.name);
    if (!problem.empty()) r.fail(t, "symbol '" + symbol.name + "' can never be used: " + problem);
    // Symbols are looked up without regard to case, so Start and START would be one name to the
    // evaluator. The lower-case form is only the key for finding duplicates; the symbol keeps its
    // own spelling.
    std::string lower;
    for (char c : symbol.name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // emplace leaves an existing entry alone and returns it, which gives the first definition's
    // line for the message.
    auto [other, added] = seen.emplace(lower, symbol.line);
    if (!added)
        r.fail(t, "symbol '" + symbol.name + "' is already defined at line " +
                      std::to_string(other->second));
    target.symbols.push_back(std::move(symbol));
}

// A selector's entry, whichever table it is in: its index and table bit, without the privilege
// level.
unsigned entryOf(uint16_t selector) {
    // Clears bits 0 and 1 and keeps bit 2: 0xF and 0xC are one entry, while 0x8 and 0xC, with the
    // same index in different tables, stay apart.
    return selector & 0xFFFCu;
}

// Every module segment is a selector of a declared entry: a [[descriptor]] for a local
// selector, a [[global_descriptor]] for a global one.
void checkModuleSegments(const Target& target) {
    // Runs after the whole file is read, so a module may stand above the descriptors it names. A
    // null selector (0 to 3) as a segment is refused too, because no [[global_descriptor]] can
    // declare entry 0.
    for (const auto& module : target.modules) {
        for (size_t i = 0; i < module.segments.size(); ++i) {
            uint16_t selector = module.segments[i];
            bool local = zqm::selectorIsLocal(selector);
            bool declared = false;
            for (const auto& d : local ? target.descriptors : target.globalDescriptors)
                declared = declared || entryOf(selector) == entryOf(d.selector);
            // The message counts segments from 1, as does the warning about pairs.
            if (!declared)
                throw InputError::at(target.source, module.line,
                                     "segment " + std::to_string(i + 1) + " of module '" +
                                         module.name + "', selector " + hexNumber(selector) +
                                         ", names no " +
                                         (local ? "[[descriptor]]" : "[[global_descriptor]]"));
        }
    }
}

// The entry of `folder` named `name` without regard to case, as DOS finds it; an exact match
// wins.
std::optional<std::filesystem::path> findEntry(const std::filesystem::path& folder,
                                               const std::string& name) {
    std::error_code ec;
    // Asked first because a folder may hold both App and APP on a file system that tells them
    // apart, and the order in which the loop below meets them is not defined. With an error code
    // given, a folder that cannot be opened yields no entries and so no match.
    if (std::filesystem::exists(folder / name, ec)) return folder / name;
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string wanted = lower(name);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (lower(entry.path().filename().string()) == wanted) return entry.path();
    return std::nullopt;
}

// A module's DOS path names a drive of [drives] and a file in its folder: the owner and
// file-name services answer from it.
void checkModuleFile(const Target& target, const TargetModule& module) {
    const std::string& file = module.file;
    // Throws in every case, so the code after a call to it may rely on what was just checked.
    auto fail = [&](const std::string& what) {
        throw InputError::at(target.source, module.fileLine, what);
    };
    // The length comes first, as the characters at 0 to 2 are read right after it.
    if (file.size() < 3 || file[1] != ':' || !std::isalpha(static_cast<unsigned char>(file[0])) ||
        (file[2] != '\\' && file[2] != '/'))
        fail("module '" + module.name + "': 'file' '" + file +
             "' is no full DOS path (such as 'C:\\APPS\\APP.EXE')");
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(file[0])));
    auto drive = target.drives.find(letter);
    if (drive == target.drives.end()) {
        // Only for the message: the letters the file does give, so that a wrong one is easily
        // spotted.
        std::string given;
        for (const auto& entry : target.drives) {
            if (!given.empty()) given += ", ";
            given += entry.first;
        }
        fail("module '" + module.name + "' is on drive " + std::string(1, letter) +
             ", which [drives] does not give" +
             (given.empty() ? std::string(" (it gives none)") : " (it gives " + given + ")"));
    }
    std::filesystem::path at(drive->second);
    std::string part;
    // Runs one past the end so that the last part is looked up as well, without a closing
    // separator. C:\APPS\APP.EXE first looks for APPS in the drive's folder, at the second
    // backslash, then for APP.EXE inside it, at the end of the text.
    for (size_t i = 3; i <= file.size(); ++i) {
        if (i < file.size() && file[i] != '\\' && file[i] != '/') {
            part.push_back(file[i]);
            continue;
        }
        // Two separators in a row leave no part between them and count as one.
        if (part.empty()) continue;
        // The parts . and .. are refused like names that are not there, so the path's own parts
        // cannot climb out of the drive's folder.
        auto next = part == "." || part == ".." ? std::nullopt : findEntry(at, part);
        if (!next)
            fail("module '" + module.name + "': '" + file + "' is not in drive " +
                 std::string(1, letter) + "'s folder " + drive->second);
        // Takes the entry's real spelling, so that the next part is looked for in a folder that
        // exists on a file system that minds case.
        at = *next;
        part.clear();
    }
}

// The module checks that need the whole file: handles and segments each in one module, every
// segment declared, and the even/odd pairs the 16-bit owner service answers for.
void checkModules(Target& target) {
    // First, so that a segment nobody declared is reported before the modules are compared with
    // each other.
    checkModuleSegments(target);
    for (size_t i = 0; i < target.modules.size(); ++i) {
        const TargetModule& module = target.modules[i];
        if (!module.file.empty()) checkModuleFile(target, module);
        // Each pair is compared once, with the later module in the outer loop: the error falls on
        // it and names the earlier one's line.
        for (size_t j = 0; j < i; ++j) {
            const TargetModule& other = target.modules[j];
            // A module without a 'value' has no line for it, and the error then falls on its
            // header.
            if (other.value == module.value)
                throw InputError::at(target.source,
                                     module.valueLine ? module.valueLine : module.line,
                                     "module '" + module.name + "' has the handle " +
                                         hexNumber(module.value) + " of module '" + other.name +
                                         "' (line " + std::to_string(other.line) + ")");
            for (uint16_t mine : module.segments)
                for (uint16_t theirs : other.segments)
                    if (entryOf(mine) == entryOf(theirs))
                        throw InputError::at(target.source, module.line,
                                             "selector " + hexNumber(mine) + " is a segment of " +
                                                 "module '" + module.name + "' and of module '" +
                                                 other.name + "' (line " +
                                                 std::to_string(other.line) + ")");
        }
        // The 16-bit owner service answers for entries 2n and 2n+1 at once.
        for (size_t a = 0; a < module.segments.size(); ++a)
            for (size_t b = 0; b < a; ++b) {
                // Setting bit 3 in both makes the two entries of a pair equal: 0x14 and 0x1C
                // (entries 2 and 3) both become 0x1C. 0xC and 0x14 (entries 1 and 2) stay
                // different and are no pair. One entry listed twice is no pair either. The pair
                // earns a warning and not an error, so the loading goes on; this is why the
                // function takes a Target it may change.
                unsigned ea = entryOf(module.segments[a]);
                unsigned eb = entryOf(module.segments[b]);
                // Bit 3 is the index's lowest: entries 2n and 2n+1 of one table.
                if ((ea | 8) == (eb | 8) && ea != eb)
                    target.warnings.push_back(
                        target.source + ":" + std::to_string(module.line) + ": warning: segments " +
                        std::to_string(b + 1) + " and " + std::to_string(a + 1) + " of module '" +
                        module.name + "' (" + hexNumber(module.segments[b]) + ", " +
                        hexNumber(module.segments[a]) +
                        ") sit on one even/odd pair of entries: the 16-bit build's owner "
                        "service gives both one segment number; put them on even entries "
                        "(selector bit 3 clear)");
            }
    }
}

// The screen selector is the debugger's: none of the target's descriptors may hold it.
void checkScreenSelector(const Target& target) {
    uint16_t s = target.screenSelector;
    // A global screen selector is not compared at all. From here on the selector is local, and so
    // is each [[descriptor]], so comparing the indices is enough.
    if ((s & 4) == 0) return;
    for (const auto& d : target.descriptors)
        if (zqm::selectorIndex(d.selector) == zqm::selectorIndex(s))
            throw InputError::at(
                target.source, target.screenSelectorLine,
                "screen_selector " + hexNumber(s) + " names the target's [[descriptor]] at line " +
                    std::to_string(d.line) + "; the screen's selector is the debugger's own");
}

// No descriptor lies on the entry of the plug-in's own code_selector or data_selector, which the
// debugger holds for the plug-in: refused at the descriptor's line, naming both.
void checkPluginEntries(const Target& target) {
    // One check for both tables; `global` says which one `d` comes from, as a TargetDescriptor
    // does not record it.
    auto check = [&](const TargetDescriptor& d, bool global) {
        auto given = [&](const std::optional<uint16_t>& s) {
            // The table and the index must both agree; the privilege level is ignored. A selector
            // the file does not give is an empty optional and matches nothing.
            return s && !zqm::selectorIsLocal(*s) == global &&
                   zqm::selectorIndex(*s) == zqm::selectorIndex(d.selector);
        };
        std::string which;
        // Where both selectors lie on the entry, only the code one is named.
        if (given(target.codeSelector))
            which = "code: change code_selector at line " + std::to_string(target.codeSelectorLine);
        else if (given(target.dataSelector))
            which = "data: change data_selector at line " + std::to_string(target.dataSelectorLine);
        else
            return;
        throw InputError::at(target.source, d.line,
                             "selector " + hexNumber(d.selector) + " names " +
                                 (global ? "global entry " : "entry ") +
                                 std::to_string(zqm::selectorIndex(d.selector)) +
                                 ", which the debugger itself uses for the plug-in's " + which +
                                 " or this selector");
    };
    for (const auto& d : target.descriptors) check(d, false);
    for (const auto& d : target.globalDescriptors) check(d, true);
}

// The file's top level as it is read: the target, and the symbols' lines.
struct TargetRead {
    // Holds the target by reference, so what the readers store stays when this is gone. The
    // symbols' lines are needed only for duplicates among them and are dropped with it.
    explicit TargetRead(Target& t) : target(t) {}
    Target& target;
    SymbolLines symbols;
};

// The root table's keys, each leading to the reader of its table. None is required, so even an
// empty file gives a Target. The lists are read item by item in the file's order, which is why the
// checks for duplicates inside them blame the later item.
const Field<TargetRead> kTargetFields[] = {
    {"name", [](const Reader& r, const toml::node& n, const std::string& k,
                TargetRead& into) { into.target.name = r.name(n, k); }},
    {"debugger", [](const Reader& r, const toml::node& n, const std::string& k,
                    TargetRead& into) { readDebugger(r, r.table(n, k), into.target); }},
    {"registers", [](const Reader& r, const toml::node& n, const std::string& k,
                     TargetRead& into) { readRegisters(r, r.table(n, k), into.target); }},
    {"drives", [](const Reader& r, const toml::node& n, const std::string& k,
                  TargetRead& into) { readDrives(r, r.table(n, k), into.target); }},
    {"processor", [](const Reader& r, const toml::node& n, const std::string& k,
                     TargetRead& into) { readProcessor(r, r.table(n, k), into.target.place); }},
    {"descriptor",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetRead& into) {
         for (auto&& item : r.arrayOfTables(n, k))
             readDescriptor(r, *item.as_table(), into.target, false);
     }},
    {"global_descriptor",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetRead& into) {
         for (auto&& item : r.arrayOfTables(n, k))
             readDescriptor(r, *item.as_table(), into.target, true);
     }},
    {"memory",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetRead& into) {
         for (auto&& item : r.arrayOfTables(n, k)) readMemory(r, *item.as_table(), into.target);
     }},
    {"symbol",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetRead& into) {
         for (auto&& item : r.arrayOfTables(n, k))
             readSymbol(r, *item.as_table(), into.target, into.symbols);
     }},
    {"module",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetRead& into) {
         for (auto&& item : r.arrayOfTables(n, k)) readModule(r, *item.as_table(), into.target);
     }},
};

// The value written after `=` on line `line` of `text` (1-based), without a comment.
std::string valueOnLine(const std::string& text, long line) {
    size_t start = 0;
    // Steps over line - 1 line ends. A text with fewer lines ends in npos, which gives an empty
    // value and so the parser's own words.
    for (long i = 1; i < line && start != std::string::npos; ++i) {
        start = text.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    // On a last line without a line end, find gives npos and the count is simply too large, which
    // substr cuts to the rest of the text.
    std::string row = text.substr(start, text.find('\n', start) - start);
    size_t equals = row.find('=');
    if (equals == std::string::npos) return "";
    std::string value = row.substr(equals + 1);
    auto trim = [](std::string& t) {
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
        size_t first = 0;
        while (first < t.size() && std::isspace(static_cast<unsigned char>(t[first]))) ++first;
        t.erase(0, first);
    };
    trim(value);
    // A comment after a bare value is no part of it; a quoted one may hold '#'.
    if (!value.empty() && value.front() != '"' && value.front() != '\'') {
        // The row "base = 200000h # code" comes out as 200000h. A quoted value keeps whatever
        // follows it on the line, a comment included.
        value = value.substr(0, value.find('#'));
        trim(value);
    }
    return value;
}

// The tables a file gives as lists, each item under its own [[NAME]] header.
constexpr std::string_view kListTables[] = {"descriptor", "global_descriptor", "memory", "symbol",
                                            "module"};

// A table header of the file: its line, its name, and whether it has two brackets.
struct Header {
    // Counted from 1, like the parser's lines, with which it is compared.
    long line = 0;
    std::string name;
    bool list = false;
};

// The table headers of `text`, in order ([name] and [[name]], blanks inside allowed).
std::vector<Header> headersOf(const std::string& text) {
    std::vector<Header> headers;
    std::istringstream in(text);
    long line = 0;
    for (std::string row; std::getline(in, row);) {
        ++line;
        // A scan by lines, not a TOML parser: a line of a multi-line text or of an array that
        // begins with a bracket counts as a header too. That is enough, as the result only serves
        // to improve a message.
        size_t at = row.find_first_not_of(" \t");
        if (at == std::string::npos || row[at] != '[') continue;
        bool list = row.compare(at, 2, "[[") == 0;
        size_t start = at + (list ? 2 : 1);
        size_t end = row.find(']', start);
        if (end == std::string::npos) continue;
        std::string name = row.substr(start, end - start);
        // A name of blanks only becomes empty here without an error: the first erase takes
        // everything, and in the second npos + 1 is 0.
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        headers.push_back({line, name, list});
    }
    return headers;
}

// A table header the parser refuses because the table is there already ("cannot redefine
// existing table"): one of the lists written [NAME], or a table given twice. The message, and
// `line` moved to the header that is wrong where that is another.
std::string redefinedTableText(const std::string& text, long& line, const std::string& said) {
    auto headers = headersOf(text);
    auto here = std::find_if(headers.begin(), headers.end(),
                             [line](const Header& h) { return h.line == line; });
    // Where the scan finds no header on the parser's line, or below no earlier one of that name,
    // there is nothing better to say and the parser's words stand.
    if (here == headers.end()) return said;
    const std::string name = here->name;
    bool isList =
        std::find(std::begin(kListTables), std::end(kListTables), name) != std::end(kListTables);
    // Searched only up to the header at fault, so `first` is an earlier one of the same name or,
    // when there is none, `here` itself.
    auto first =
        std::find_if(headers.begin(), here, [&](const Header& h) { return h.name == name; });
    if (first == here) return said;
    std::string twice = "[[" + name + "]]";
    // A table that is no list may stand only once, so the advice is to merge the two and not to
    // add brackets.
    if (!isList)
        return "[" + name + "] is given twice (first at line " + std::to_string(first->line) +
               "): write all its keys under one [" + name + "]";
    if (here->list) {
        // [[NAME]] after a [NAME]: the single brackets are the mistake.
        line = first->line;
        return "write " + twice + ", with two brackets, as at line " + std::to_string(here->line) +
               ": each " + name + " is one table of the " + twice + " list";
    }
    return "write " + twice + ", with two brackets" +
           (first->list ? ", as at line " + std::to_string(first->line)
                        : " (here and at line " + std::to_string(first->line) + ")") +
           ": each " + name + " is one table of the " + twice + " list";
}

// The parser's own words where a target file's usual mistakes have better ones: assembler
// hexadecimal (200000h), DOS paths in double quotes, a text without its closing quote, a list's
// table written with one bracket ([descriptor]). `line` may move to the line that is wrong.
std::string parseErrorText(const std::string& text, long& line, const std::string& description) {
    // The cases are told apart by words in toml++'s own descriptions. Should the library word them
    // differently, no case matches and its description is shown unchanged, so only the better
    // wording is lost.
    if (description.find("cannot redefine existing") != std::string::npos)
        return redefinedTableText(text, line, description);
    std::string value = valueOnLine(text, line);
    std::string shown = peerText(value, 60);
    // The h alone proves nothing, so the rest must be hexadecimal digits too: 200000h is answered
    // with "write hexadecimal numbers as 0x200000".
    if (description.find("integer") != std::string::npos && value.size() >= 2 &&
        (value.back() == 'h' || value.back() == 'H')) {
        std::string digits = value.substr(0, value.size() - 1);
        bool hex = std::all_of(digits.begin(), digits.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        if (hex)
            return "'" + shown + "' is no TOML number: write hexadecimal numbers as 0x" +
                   peerText(digits, 60);
    }
    if (description.find("escape sequence") != std::string::npos && value.size() >= 2 &&
        value.front() == '"') {
        // What stands between the first and the last quote of the value. Where the closing quote
        // is missing, rfind finds the opening one at 0 and the text inside is left empty.
        std::string inside = value.substr(1, value.rfind('"') > 0 ? value.rfind('"') - 1 : 0);
        return "in double quotes a backslash starts an escape: write '" + peerText(inside, 60) +
               "' in single quotes";
    }
    // The end of the line inside a one-line text is a control character to the parser, so this is
    // how a forgotten closing quote shows itself.
    if (description.find("control characters") != std::string::npos && !value.empty() &&
        (value.front() == '"' || value.front() == '\'')) {
        return "the text " + shown + " has no closing quote (" + std::string(1, value.front()) +
               ") on its line";
    }
    if (description.find("could not determine value type") != std::string::npos && !value.empty())
        return "'" + shown + "' is no value: a text is written in quotes (\"" + shown +
               "\"), a number as 0x1F or 31, a flag as true or false";
    return description;
}

}  // namespace

void checkSegmentRegisters(const Target& target, std::span<const uint16_t> own) {
    // `own` holds the selectors the debugger uses itself, which the target file cannot know. Only
    // registers the file gives are in the map, and the first one that leads nowhere is refused at
    // its own line.
    for (const auto& [name, line] : target.segmentRegisterLines) {
        uint16_t value = 0;
        for (const auto& n : kSegmentRegisters)
            if (n.name == name) value = target.registers.*n.field;
        // Selectors 0 to 3 are the null selector, which a data segment register may hold.
        if (value < 4) continue;
        bool known = false;
        // A register's selector is known if any one source has its entry: the local descriptors
        // where bit 2 is set, the global ones where it is clear, then the debugger's own, then the
        // guest's GDT.
        for (const auto& d : target.descriptors)
            known = known || ((value & 4) != 0 &&
                              zqm::selectorIndex(value) == zqm::selectorIndex(d.selector));
        for (const auto& d : target.globalDescriptors)
            known = known || ((value & 4) == 0 &&
                              zqm::selectorIndex(value) == zqm::selectorIndex(d.selector));
        // Setting the two privilege bits on both sides leaves them out of the comparison: 0x8 and
        // 0xB are the same entry.
        for (uint16_t s : own) known = known || (value | 3) == (s | 3);
        // A global selector is the guest's own where [processor] gives a table that holds it.
        const TableRegister& gdt = target.place.gdtr;
        // value | 7 is the last byte of the selector's 8-byte entry, and all of it must lie within
        // the limit: selector 0x10 needs a limit of 0x17 or more. A limit of 0 counts as no table
        // given. The entry's contents are not looked at.
        known = known || ((value & 4) == 0 && gdt.limit != 0 && (value | 7) <= gdt.limit);
        if (known) continue;
        std::string owns;
        for (uint16_t s : own) owns += (owns.empty() ? "" : ", ") + hexNumber(s);
        throw InputError::at(
            target.source, line,
            "'" + name + "' = " + hexNumber(value) +
                " names no [[descriptor]], no [[global_descriptor]], no "
                "entry of the [processor] gdt_limit and none of the debugger's own selectors (" +
                owns + ")");
    }
}

Target parseTarget(const std::string& text, const std::string& source,
                   const std::string& directory) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        // The line is handed on by reference, because parseErrorText may move it to another
        // header; it must be used for the error only after that call.
        auto line = static_cast<long>(e.source().begin.line);
        std::string what = parseErrorText(text, line, std::string(e.description()));
        throw InputError::at(source, line, what);
    }
    Reader r(source);
    Target target;
    // Set before the reading starts, since [drives] and [[memory]] resolve relative paths against
    // the directory while they are read.
    target.source = source;
    target.directory = directory;
    TargetRead read(target);
    readTable(r, root, kTargetFields, "", read);
    // A descriptor's own faults first, at its own line; then what other tables say of it.
    checkPluginEntries(target);
    // checkModules comes after the plug-in check, so a descriptor on an entry the debugger holds
    // is reported before a module that uses it.
    checkModules(target);
    checkScreenSelector(target);
    return target;
}

Target loadTargetFile(const std::string& path) {
    std::string reason;
    // Refuses by an empty result, with the cause in `reason`; a file longer than the limit is
    // meant to end here and not in the parser.
    auto text = readRegularFile(path, kTextFileLimit, reason);
    if (!text) throw InputError(path + ": cannot read the target file: " + reason);
    auto directory = std::filesystem::path(path).parent_path().string();
    try {
        // A bare file name has an empty parent path; "." then stands for the working directory, so
        // that relative paths in the file still have a folder to start from.
        return parseTarget(*text, path, directory.empty() ? "." : directory);
    } catch (const std::bad_alloc&) {
        // Only the lack of memory is reworded here. An InputError from the parsing passes through
        // with the line it already carries.
        throw InputError(path + ": not enough memory to load the target");
    }
}

}  // namespace zqhost
