/*
 * Turns the tables of a parsed target file into the parts of a Target. Most tables are described
 * by an array of fields, each pairing a key with the function that stores its value and, for a
 * required key, the message for its absence; registers and processor keys are matched against name
 * tables instead. An entry is built in a local object and joins the Target after its own checks
 * pass, so a duplicate or overlap is found against the entries read before it. Source lines are
 * stored with many values because later cross-checks report by them. Failures go through the
 * Reader, whose `fail` must not return, since the code after it relies on the condition it tested.
 */
#include "host/debuggee/targetfile_fields.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <sstream>

#include "api/zquser.h"
#include "host/common/files.h"
#include "host/common/peertext.h"
#include "host/common/symbolname.h"
#include "machine/filemapping.h"
#include "machine/machine.h"

namespace zqhost::targetfile {
namespace {

// The last linear address: a [[memory]] block ends there at most.
constexpr uint64_t kLinearTop = 0xFFFFFFFF;

// A stop reason by its name (EP_BKPT), as scripts give it, or by its number.
void readStopReason(const Reader& r, const toml::node& n, const std::string& k, Target& t) {
    // A value that is not a string is read as a number with 0xFF as its maximum, so the cast to
    // eight bits keeps all of it.
    if (!n.is_string()) {
        t.stopReason = static_cast<uint8_t>(r.integer(n, k, 0xFF));
        return;
    }
    // The node is known to be a string here, so the optional holds a value and may be
    // dereferenced.
    std::string name = *n.value<std::string>();
    if (auto reason = zquser::stopReasonNamed(name)) {
        t.stopReason = static_cast<uint8_t>(*reason);
        return;
    }
    // The known names are collected only on failure, for nearestOf to suggest from.
    std::vector<std::string_view> names;
    for (const auto& entry : zquser::kStopReasons) names.push_back(entry.name);
    r.fail(n, "unknown stop reason '" + peerText(name, 60) + "'" +
                  nearestOf(name, names, "stop reasons") + "; or give its number, 0 to 0xFF");
}

// No field here has a message for a missing key, so each may be left out, and the Target's own
// defaults then stand, such as screen selector 0xB8 and API version 0x0100.
const Field<Target> kDebuggerFields[] = {
    {"process_handle", [](const Reader& r, const toml::node& n, const std::string& k,
                          Target& t) { t.processHandle = integer32(r, n, k); }},
    {"thread_id", [](const Reader& r, const toml::node& n, const std::string& k,
                     Target& t) { t.threadId = integer32(r, n, k); }},
    {"screen_selector",
     [](const Reader& r, const toml::node& n, const std::string& k, Target& t) {
         t.screenSelector = integer16(r, n, k);
         // checkScreenSelector reports a clash at this line, long after the node itself has been
         // left behind.
         t.screenSelectorLine = lineOf(n);
     }},
    {"api_version", [](const Reader& r, const toml::node& n, const std::string& k,
                       Target& t) { t.apiVersion = integer16(r, n, k); }},
    {"code_selector",
     [](const Reader& r, const toml::node& n, const std::string& k, Target& t) {
         // Assigning the optional marks the selector as given, which keeps a file that says
         // nothing apart from one that says 0. checkPluginEntries skips a selector that was not
         // given.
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

}  // namespace

void readDebugger(const Reader& r, const toml::table& t, Target& target) {
    readTable(r, t, kDebuggerFields, " in [debugger]", target);
}

void readRegisters(const Reader& r, const toml::table& t, Target& target) {
    Registers& regs = target.registers;
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        bool known = false;
        // The register tables pair a name with a pointer to a member of Registers, so a register
        // added to one of them is read here, and offered in the suggestion below, without further
        // code.
        for (const auto& w : kWideRegisters) {
            if (w.name == key) {
                regs.*w.field = static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
                known = true;
            }
        }
        for (const auto& n : kSegmentRegisters) {
            if (n.name == key) {
                regs.*n.field = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
                // Marks the register as given by the file: checkSegmentRegisters walks this map,
                // so a segment register stored without its line would go unchecked.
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

namespace {

// [processor]: where the processor stands at the stop, each key a number.
struct ProcessorKey {
    std::string_view name;
    // The largest value accepted for the key. It matches the width of the field that `set` writes,
    // so the narrowing casts in the table lose nothing.
    uint32_t max;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // place to change is handed in.
    void (*set)(StopPlace& place, uint32_t value);
};

// The GDT and IDT limits stop at 0xFFFF because the processor's own registers for those tables
// hold a 16-bit limit. The LDT and task register limits come from descriptors and may take 32
// bits.
const ProcessorKey kProcessorKeys[] = {
    {"cpl", 3, [](StopPlace& p, uint32_t v) { p.cpl = v; }},
    {"cr0", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.cr0 = v; }},
    {"cr3", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.cr3 = v; }},
    {"cr4", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.cr4 = v; }},
    {"efer", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.efer = v; }},
    {"gdt_base", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.gdtr.base = v; }},
    {"gdt_limit", 0xFFFF, [](StopPlace& p, uint32_t v) { p.gdtr.limit = v; }},
    {"idt_base", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.idtr.base = v; }},
    {"idt_limit", 0xFFFF, [](StopPlace& p, uint32_t v) { p.idtr.limit = v; }},
    {"ldtr", 0xFFFF, [](StopPlace& p, uint32_t v) { p.ldtr.selector = static_cast<uint16_t>(v); }},
    {"ldt_base", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.ldtr.base = v; }},
    {"ldt_limit", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.ldtr.limit = v; }},
    {"tr", 0xFFFF, [](StopPlace& p, uint32_t v) { p.tr.selector = static_cast<uint16_t>(v); }},
    {"tr_access", 0xFF, [](StopPlace& p, uint32_t v) { p.tr.access = static_cast<uint8_t>(v); }},
    {"tr_base", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.tr.base = v; }},
    {"tr_limit", 0xFFFFFFFF, [](StopPlace& p, uint32_t v) { p.tr.limit = v; }},
};

}  // namespace

void readProcessor(const Reader& r, const toml::table& t, StopPlace& place) {
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        const ProcessorKey* found = nullptr;
        for (const auto& candidate : kProcessorKeys)
            if (candidate.name == key) found = &candidate;
        // Must end the read: `found` is dereferenced right after this block.
        if (!found) {
            std::vector<std::string_view> names;
            for (const auto& candidate : kProcessorKeys) names.push_back(candidate.name);
            r.fail(node, "unknown key '" + key + "' in [processor]" + nearestOf(key, names));
        }
        found->set(place, static_cast<uint32_t>(r.integer(node, key, found->max)));
    }
    // Stays after the loop: keys are stored one at a time, so the bases and limits are complete
    // only once all of them have been visited.
    clampTableLimits(place);
}

namespace {

// Only 'name' is required. Without the others a module has handle 0, no file, which makes
// checkModules skip its path check, and no segments.
const Field<TargetModule> kModuleFields[] = {
    {"name",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetModule& m) {
         m.name = r.name(n, k);
     },
     "[[module]] needs a 'name'"},
    {"value",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetModule& m) {
         m.value = integer32(r, n, k);
         // Stays 0 when the key is absent, which is how checkModules knows to report a handle
         // clash at the module's line instead.
         m.valueLine = lineOf(n);
     }},
    {"file",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetModule& m) {
         m.file = r.name(n, k);
         m.fileLine = lineOf(n);
     }},
    {"segments",
     [](const Reader& r, const toml::node& n, const std::string&, TargetModule& m) {
         // The list test has to come before as_array(), which gives a null pointer for a node of
         // another type.
         if (!n.is_array()) r.fail(n, "'segments' must be a list of selectors");
         // The order of the list is the segment numbering: the first selector is segment 1.
         // Passing `item` rather than the whole list ties a bad selector to its own place in the
         // file.
         for (auto&& item : *n.as_array()) m.segments.push_back(integer16(r, item, "segments"));
     }},
};

}  // namespace

void readModule(const Reader& r, const toml::table& t, Target& target) {
    TargetModule module;
    // Set before the fields are read. Whether the segments are declared is not asked here, because
    // a descriptor may stand further down in the file; checkModules asks once everything is read.
    module.line = lineOf(t);
    readTable(r, t, kModuleFields, " in [[module]]", module);
    target.modules.push_back(std::move(module));
}

void readDrives(const Reader& r, const toml::table& t, Target& target) {
    // The line at which each upper-case letter was first given, needed for the message about a
    // repeat. TOML sees C and c as two different keys, so its parser does not catch this.
    std::map<char, long> lines;
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])))
            r.fail(node, "'" + key + "' is not a drive letter (A to Z) in [drives]");
        auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        // Drive letters are one letter whatever their case: C and c are the same drive.
        auto [seen, added] = lines.emplace(letter, lineOf(node));
        if (!added)
            r.fail(node, std::string("drive ") + letter + " is already given at line " +
                             std::to_string(seen->second));
        // A relative folder is taken from the target file's directory, not from the process's
        // current one. The normalizing is purely textual: 'data/../disk' becomes 'disk' without a
        // look at the file system.
        std::filesystem::path folder(r.name(node, key));
        if (folder.is_relative()) folder = std::filesystem::path(target.directory) / folder;
        target.drives[letter] = folder.lexically_normal().string();
    }
    // Once every letter is known to be given once.
    for (auto&& [k, node] : t) {
        // The first pass refused keys that are not exactly one letter, so the first character is
        // the whole key and its entry in `drives` is already there.
        auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(k.str()[0])));
        // With an error code, a folder that cannot be examined counts as not being there instead
        // of raising a file-system exception past the Reader's messages.
        std::error_code ec;
        if (!std::filesystem::is_directory(target.drives[letter], ec))
            r.fail(node, "drive " + std::string(1, letter) + "'s folder '" + target.drives[letter] +
                             "' is not there");
    }
}

namespace {

// A [[descriptor]] or [[global_descriptor]] as it is read: the entry, which table it is for,
// and where its limit was given.
struct DescriptorRead {
    // The table has to be known before any field is read, since the 'selector' reader applies
    // different rules to local and global entries.
    explicit DescriptorRead(bool isGlobal) : global(isGlobal) {}
    TargetDescriptor d;
    bool global;
    // Points into the parsed TOML and is null until 'limit' is read. It lets readDescriptor put a
    // limit error on the limit's own line, and must not outlive the table.
    const toml::node* limitNode = nullptr;
    const char* table() const { return global ? "[[global_descriptor]]" : "[[descriptor]]"; }
};

// Both tables' fields; the table's name goes in front of each `missing`.
const Field<DescriptorRead> kDescriptorFields[] = {
    {"selector",
     [](const Reader& r, const toml::node& n, const std::string& k, DescriptorRead& into) {
         // Read with a 32-bit maximum on purpose, so that a value such as 0x12345 reaches the test
         // below and gets the message about the descriptor table.
         uint64_t selector = r.integer(n, k, 0xFFFFFFFF);
         if (selector > 0xFFFF)
             r.fail(n, "selector " + hexNumber(selector) +
                           " is outside the descriptor table (selectors 0 to 0xFFFF)");
         // For 0x08 the message suggests 0x0C, the same index with the table bit set. Selectors 0
         // to 3 get no hint about global entries, because they are the null selector and no global
         // entry could hold them. Local entry 0, selector 4, is accepted.
         if (!into.global && (selector & 4) == 0)
             r.fail(n, "selector " + hexNumber(selector) +
                           " names the global descriptor table (bit 2 clear); a "
                           "[[descriptor]] is a local-table entry, such as " +
                           hexNumber(selector | 4) +
                           (selector > 3 ? " (global entries are [[global_descriptor]])" : ""));
         // The opposite case: 0x0F is answered with 0x0B. The mask is 64 bits wide to match
         // `selector`.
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
         // Taken by address, so `n` must be the node inside the table, not a copy.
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

}  // namespace

void readDescriptor(const Reader& r, const toml::table& t, Target& target, bool global) {
    DescriptorRead read(global);
    // Stored with the entry because later messages, here and in the cross-checks, name the line of
    // the descriptor they clash with.
    read.d.line = lineOf(t);
    readTable(r, t, kDescriptorFields, std::string(" in ") + read.table(), read, read.table());
    TargetDescriptor& d = read.d;
    const toml::node* limitNode = read.limitNode;
    const toml::node& at = limitNode ? *limitNode : static_cast<const toml::node&>(t);
    // A descriptor has 20 bits for its limit, so without page granularity 0xFFFFF is the largest
    // it can express. The rule can only be checked here, when both 'limit' and 'granular' have
    // been read, in whichever order they came.
    if (!d.granular && d.limit > 0xFFFFF)
        r.fail(at, "limit " + hexNumber(d.limit) + " needs granular = true (above 0xFFFFF)");
    // Page units are 4 KiB, and the processor fills the low 12 bits with ones: 0x1FFF means two
    // pages, while 0x2000 cannot be expressed. A limit of 0 is refused too when granular is set.
    if (d.granular && (d.limit & 0xFFF) != 0xFFF)
        r.fail(at,
               "a granular limit counts whole pages: " + hexNumber(d.limit) + " must end in 0xFFF");
    // The index alone identifies the entry, because the selector's table bit was already matched
    // to this table. 0x0C and 0x0F are both entry 1, so the second of them is a duplicate.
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

namespace {

std::vector<uint8_t> parseBytes(const Reader& r, const toml::node& node, const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream words(text);
    std::string word;
    // Splits on any run of white space, line breaks included. Empty text gives an empty vector,
    // which readMemory judges by its length.
    while (words >> word) {
        // Words longer than two characters never reach readHex, so '0x55' and '1234' fail here,
        // and a value that passes fits in one byte.
        auto value = word.size() <= 2 ? readHex(word) : std::nullopt;
        if (!value) {
            // An assembler's or C's form of a byte: say how the file writes it.
            std::string digits = word;
            // From here on the word is only reshaped for the error message; nothing is accepted.
            // '0x55,' loses its prefix and then its comma and becomes 55; '0AAh' loses the h and
            // then the leading zero and becomes AA.
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
                digits = digits.substr(2);
            else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H'))
                digits.pop_back();
            while (!digits.empty() && digits.back() == ',') digits.pop_back();
            while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
            // The suggestion is made only when the reshaping changed the word and left a real
            // byte. '0x1234' becomes 1234, which is too long, so the message then gives the
            // general rule alone.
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
    MemoryRead(const Target& t, const toml::table& memory) : target(t), table(memory) {}
    // Held by reference for the directory that relative file names start from; the block under
    // construction is `m`, not yet part of the target.
    const Target& target;
    const toml::table& table;
    TargetMemory m;
    int sources = 0;
    // An optional, because a block without 'size' takes its length from the data, while a size of
    // 0 is a value that was given.
    std::optional<uint64_t> size;
    uint64_t room = 0;
};

// The address and the size are read before the data, which they limit.
const Field<MemoryRead> kMemoryFields[] = {
    {"address", nullptr, "[[memory]] needs an 'address'"},
    {"bytes",
     [](const Reader& r, const toml::node& n, const std::string& k, MemoryRead& into) {
         // Counts keys, not bytes: an empty 'bytes' beside a 'file' is still two sources.
         ++into.sources;
         into.m.bytes = parseBytes(r, n, r.string(n, k));
     }},
    {"text",
     [](const Reader& r, const toml::node& n, const std::string& k, MemoryRead& into) {
         ++into.sources;
         std::string text = r.string(n, k);
         // The characters go in as they are, with no zero added at the end; a 'size' larger than
         // the text supplies trailing zeros.
         into.m.bytes.assign(text.begin(), text.end());
     }},
    {"file",
     [](const Reader& r, const toml::node& n, const std::string& k, MemoryRead& into) {
         ++into.sources;
         const auto& size = into.size;
         std::string name = r.name(n, k);
         std::filesystem::path path(name);
         if (path.is_relative()) path = std::filesystem::path(into.target.directory) / path;
         // The bound is passed to the mapping, so an oversized file is found while it is opened.
         // It never exceeds 0xFFFFFFFF, which keeps the file's size within the 32-bit fileSize.
         uint64_t limit = size ? std::min(*size, into.room) : into.room;
         std::string reason;
         bool tooLong = false;
         std::optional<FilePages> data;
         try {
             data = mapRegularFile(path.string(), limit, reason, &tooLong);
             if (data) {
                 // A mapping is watched: the file may shrink while it is open.
                 into.m.filePages = data->descriptor < 0
                                        ? data->bytes
                                        : zqm::FileMapping::storage(zqm::FileMapping::adopt(
                                              data->bytes, data->size, data->descriptor));
                 into.m.fileSize = static_cast<uint32_t>(data->size);
             }
         } catch (const std::bad_alloc&) {
             r.fail(n, "not enough memory to read the file '" + name + "'");
         }
         // Tells which bound was hit. At address 0xFFFFF000 the room is 0x1000 bytes: a 0x900-byte
         // file with size 0x800 breaks the size, while a 0x1001-byte file without a size runs past
         // the top and gets the next message.
         if (tooLong && size && *size <= into.room)
             r.fail(into.table, "the file '" + name + "' holds more than the 'size' of " +
                                    hexNumber(*size) + " bytes");
         if (tooLong)
             r.fail(into.table, "the file '" + name + "' at " + hexNumber(into.m.address) +
                                    " runs past the top of the linear space (" +
                                    hexNumber(kLinearTop) + ")");
         // Comes after the two length cases, which have better messages than the general reason.
         if (!data) r.fail(n, "cannot read the file '" + name + "': " + reason);
     }},
    {"size", nullptr},
};

}  // namespace

void readMemory(const Reader& r, const toml::table& t, Target& target) {
    // Checking and reading are separate steps here, unlike the single readTable call of the other
    // tables, because the address, size and room must be set in between. That is why 'address' and
    // 'size' have no reader in the field list.
    checkFields(r, t, kMemoryFields, " in [[memory]]");
    MemoryRead read(target, t);
    TargetMemory& m = read.m;
    m.line = lineOf(t);
    std::optional<uint64_t>& size = read.size;
    if (const toml::node* node = t.get("size")) size = r.integer(*node, "size", kLinearTop);
    if (const toml::node* node = t.get("address"))
        m.address = static_cast<uint32_t>(r.integer(*node, "address", kLinearTop));
    // The most bytes the block may hold: its size, or up to the top of the linear space (from
    // 0xFF000000 up the debuggee's memory, beside the debugger's own), less than all of it.
    read.room = std::min<uint64_t>(kLinearTop + 1 - m.address, kLinearTop);
    // The 'file' reader uses size, room and address, so all three must be in place before this
    // call; with room still 0 its limit would be 0.
    readFields(r, t, kMemoryFields, read);
    int sources = read.sources;
    // No source at all is allowed: a block with just a 'size' is all zeros.
    if (sources > 1) r.fail(t, "[[memory]] takes only one of 'bytes', 'text' and 'file'");
    // Mainly for 'bytes' and 'text', which are read without a bound; a file was already limited to
    // the size when it was mapped.
    if (size && *size < m.dataSize())
        r.fail(t, "'size' " + hexNumber(*size) + " is smaller than the " +
                      std::to_string(m.dataSize()) + " bytes of data");
    uint64_t length = size ? *size : m.dataSize();
    if (length == 0) r.fail(t, "[[memory]] holds nothing: give data or a 'size'");
    // One past the last byte, in 64 bits because it may be 0x100000000: a 0x1000-byte block at
    // 0xFFFFF000 ends exactly there and is accepted, and one byte more is refused.
    uint64_t end = uint64_t{m.address} + length;
    if (end > kLinearTop + 1)
        r.fail(t, "memory " + hexNumber(m.address) + " to " + hexNumber(end - 1) +
                      " runs past the top of the linear space (" + hexNumber(kLinearTop) + ")");
    m.size = static_cast<uint32_t>(length);
    for (const auto& other : target.memory) {
        // Both ranges exclude their end, so a block at 0x2000 may follow one that covers 0x1000 to
        // 0x1FFF. Widening other.address keeps the sum from wrapping for a block that reaches the
        // top.
        if (m.address < uint64_t{other.address} + other.size && other.address < end)
            r.fail(t, "memory " + hexNumber(m.address) + " to " + hexNumber(end - 1) +
                          " overlaps the [[memory]] at line " + std::to_string(other.line));
    }
    // `m` refers to read.m, so the data moves out of `read`, and neither may be used afterwards.
    target.memory.push_back(std::move(m));
}

namespace {

// Both keys are required, so a symbol at 0 has to say so.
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

}  // namespace

void readSymbol(const Reader& r, const toml::table& t, Target& target, SymbolLines& seen) {
    TargetSymbol symbol;
    symbol.line = lineOf(t);
    readTable(r, t, kSymbolFields, " in [[symbol]]", symbol);
    if (symbol.name.empty()) r.fail(t, "a symbol's 'name' must not be empty");
    // An empty answer means the name is usable. Asking here brings the problem up at the symbol's
    // line when the file is loaded, not later when someone tries to use it.
    std::string problem = symbolNameProblem(symbol.name);
    if (!problem.empty()) r.fail(t, "symbol '" + symbol.name + "' can never be used: " + problem);
    // Names are compared without case, so Main and MAIN are the same symbol; the symbol itself
    // keeps its spelling. The cast to unsigned char is needed because tolower is undefined for
    // negative values.
    std::string lower;
    for (char c : symbol.name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // `seen` belongs to the caller and must be the same map for all symbols of a file. emplace
    // leaves an existing entry alone, so on a repeat other->second is the line of the first
    // definition.
    auto [other, added] = seen.emplace(lower, symbol.line);
    if (!added)
        r.fail(t, "symbol '" + symbol.name + "' is already defined at line " +
                      std::to_string(other->second));
    target.symbols.push_back(std::move(symbol));
}

}  // namespace zqhost::targetfile
