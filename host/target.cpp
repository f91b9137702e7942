/*
 * Turns the TOML text of a target into a Target, or stops at the first mistake with an InputError
 * that carries the source name and the line. The file loader finds the folder that relative paths
 * start from; the parser then hands each top-level table to its own function, all sharing one
 * Reader for type and range checks. Descriptors, drives, symbols and memory blocks are compared
 * with those already read, to refuse duplicates and overlaps. Module segments are checked last,
 * when both lists they depend on are complete.
 */
#include "host/target.h"

#include <toml++/toml.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>
#include <sstream>
#include <unordered_map>

#include "host/evaluator.h"
#include "host/files.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

// Checks toml++ nodes and converts them to plain values. Its getters either return a value of the
// right type and range or throw, so callers use the results untested. Its only state is the source
// name for the messages.
class Reader {
  public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    // Being noreturn, it lets callers go on after a failed test as if the test had held.
    [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
        throw InputError::at(source_, static_cast<long>(node.source().begin.line), what);
    }

    // Every key of the table must be one of `known`.
    void checkKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                   const std::string& where) const {
        for (auto&& [key, node] : table) {
            bool found = false;
            for (auto name : known) found = found || key.str() == name;
            // `where` brings its own leading space, and is empty for the top level of the file.
            if (!found) fail(node, "unknown key '" + std::string(key.str()) + "'" + where);
        }
    }

    // The result lies in 0 to `max` inclusive, so a caller may narrow it to the type whose largest
    // value it passed: 0x10000 with a `max` of 0xFFFF throws rather than being cut to 0.
    uint64_t integer(const toml::node& node, const std::string& key, uint64_t max) const {
        // The type first: toml++ converts a float to an integer without checking its range.
        if (!node.is_integer()) fail(node, "'" + key + "' must be an integer");
        auto value = node.value<int64_t>();
        if (!value) fail(node, "'" + key + "' must be an integer");
        // The sign is tested before the cast, which would turn -1 into a huge positive number.
        if (*value < 0 || static_cast<uint64_t>(*value) > max) {
            std::ostringstream text;
            text << "'" << key << "' is out of range (0 to 0x" << std::hex << std::uppercase << max
                 << ")";
            fail(node, text.str());
        }
        return static_cast<uint64_t>(*value);
    }

    bool boolean(const toml::node& node, const std::string& key) const {
        // A number is not taken for a truth value: 1 is refused. The test also makes the
        // dereference below valid.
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

    // The reference points into the parse tree and is valid only as long as that tree.
    const toml::table& table(const toml::node& node, const std::string& key) const {
        if (!node.is_table()) fail(node, "'" + key + "' must be a table ([" + key + "])");
        return *node.as_table();
    }

    const toml::array& arrayOfTables(const toml::node& node, const std::string& key) const {
        // Once this holds, each element is a table, which is why callers dereference as_table()
        // without a test.
        if (!node.is_array_of_tables())
            fail(node, "'" + key + "' must be an array of tables ([[" + key + "]])");
        return *node.as_array();
    }

    const std::string& source() const { return source_; }

  private:
    std::string source_;
};

// Keys that are absent leave the Target's own defaults in place.
void readDebugger(const Reader& r, const toml::table& t, Target& target) {
    r.checkKeys(t,
                {"process_handle", "thread_id", "screen_selector", "api_version", "code_selector",
                 "data_selector", "extender_kernel", "stop_reason"},
                " in [debugger]");
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        if (key == "process_handle")
            target.processHandle = static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
        if (key == "thread_id")
            target.threadId = static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
        if (key == "screen_selector")
            target.screenSelector = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
        if (key == "api_version")
            target.apiVersion = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
        if (key == "code_selector") {
            target.codeSelector = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
            // The line is copied because the parse tree is gone once parseTarget returns.
            target.codeSelectorLine = static_cast<long>(node.source().begin.line);
        }
        if (key == "data_selector") {
            target.dataSelector = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
            target.dataSelectorLine = static_cast<long>(node.source().begin.line);
        }
        if (key == "extender_kernel") target.extenderKernel = r.boolean(node, key);
        if (key == "stop_reason")
            target.stopReason = static_cast<uint8_t>(r.integer(node, key, 0xFF));
    }
}

// The register tables are themselves the list of known keys, so a register added to either is
// accepted here without a change. Names must match exactly, case included.
void readRegisters(const Reader& r, const toml::table& t, Registers& regs) {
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
                // Segment registers are held to 16 bits where the wide ones take 32, so 0x12345 is
                // an error here.
                regs.*n.field = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
                known = true;
            }
        }
        if (!known) r.fail(node, "unknown register '" + key + "' in [registers]");
    }
}

// Only the name is required. The line kept is that of the [[module]] table, which
// checkModuleSegments reports when a segment turns out to be undeclared.
void readModule(const Reader& r, const toml::table& t, Target& target) {
    r.checkKeys(t, {"name", "value", "file", "segments"}, " in [[module]]");
    TargetModule module;
    module.line = static_cast<long>(t.source().begin.line);
    if (!t.contains("name")) r.fail(t, "[[module]] needs a 'name'");
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        if (key == "name") module.name = r.name(node, key);
        if (key == "value") module.value = static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
        if (key == "file") module.file = r.name(node, key);
        if (key == "segments") {
            if (!node.is_array()) r.fail(node, "'segments' must be a list of selectors");
            for (auto&& item : *node.as_array()) {
                // File order is kept, since a segment is known by its position: the first one here
                // is segment 1 in the messages.
                module.segments.push_back(
                    static_cast<uint16_t>(r.integer(item, "segments", 0xFFFF)));
            }
        }
    }
    target.modules.push_back(std::move(module));
}

// For messages only: upper-case digits without padding, so 255 gives 0xFF and 0 gives 0x0.
std::string hex(uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

long lineOf(const toml::node& node) {
    return static_cast<long>(node.source().begin.line);
}

void readDrives(const Reader& r, const toml::table& t, Target& target) {
    // Keeps the line of each letter already seen, so that the message for a duplicate can point at
    // the other entry.
    std::map<char, long> lines;
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])))
            r.fail(node, "'" + key + "' is not a drive letter (A to Z) in [drives]");
        // The cast to unsigned char matters: the character functions are undefined for a negative
        // char, which a byte above 0x7F can be.
        auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        // Drive letters are one letter whatever their case: C and c are the same drive.
        auto [seen, added] = lines.emplace(letter, lineOf(node));
        if (!added)
            r.fail(node, std::string("drive ") + letter + " is already given at line " +
                             std::to_string(seen->second));
        std::filesystem::path folder(r.name(node, key));
        if (folder.is_relative()) folder = std::filesystem::path(target.directory) / folder;
        // Normalising works on the text alone and does not look at the disk: `games/../tools`
        // becomes `tools` whether or not either exists.
        target.drives[letter] = folder.lexically_normal().string();
    }
}

// Builds one local-table entry. The required keys are tested before the loop, because an absent
// key would otherwise just leave its default behind unnoticed.
void readDescriptor(const Reader& r, const toml::table& t, Target& target) {
    r.checkKeys(t, {"selector", "base", "limit", "access", "granular", "big", "available"},
                " in [[descriptor]]");
    TargetDescriptor d;
    d.line = lineOf(t);
    if (!t.contains("selector")) r.fail(t, "[[descriptor]] needs a 'selector'");
    if (!t.contains("access")) r.fail(t, "[[descriptor]] needs an 'access' byte");
    const toml::node* limitNode = nullptr;
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        if (key == "selector") {
            // Read with a 32-bit range rather than a 16-bit one, so that 0x10000 reaches the
            // message about the descriptor table instead of the general range error.
            uint64_t selector = r.integer(node, key, 0xFFFFFFFF);
            if (selector > 0xFFFF)
                r.fail(node, "selector " + hex(selector) +
                                 " is outside the descriptor table (selectors 0 to 0xFFFF)");
            // Bit 2 of a selector chooses the table: 0x08 has it clear and is refused, and the
            // message suggests 0x0C, the same number with the bit set.
            if ((selector & 4) == 0)
                r.fail(node, "selector " + hex(selector) +
                                 " names the global descriptor table (bit 2 clear); a "
                                 "[[descriptor]] is a local-table entry, such as " +
                                 hex(selector | 4));
            d.selector = static_cast<uint16_t>(selector);
        }
        if (key == "base") d.base = static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
        if (key == "limit") {
            d.limit = static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
            limitNode = &node;
        }
        if (key == "access") d.access = static_cast<uint8_t>(r.integer(node, key, 0xFF));
        if (key == "granular") d.granular = r.boolean(node, key);
        if (key == "big") d.big = r.boolean(node, key);
        if (key == "available") d.available = r.boolean(node, key);
    }
    // The limit checks wait until the loop ends because they need `granular` as well, whichever
    // key came first. With no `limit` key the default is still checked, and the message points at
    // the table instead.
    const toml::node& at = limitNode ? *limitNode : static_cast<const toml::node&>(t);
    if (!d.granular && d.limit > 0xFFFFF)
        r.fail(at, "limit " + hex(d.limit) + " needs granular = true (above 0xFFFFF)");
    // A limit is the last valid offset, so whole 4096-byte pages end in 0xFFF: 0x1FFF covers two
    // pages and passes, while 0x2000 is refused.
    if (d.granular && (d.limit & 0xFFF) != 0xFFF)
        r.fail(at, "a granular limit counts whole pages: " + hex(d.limit) + " must end in 0xFFF");
    // Duplicates are found by table index, not by number: on x86, 0x0C and 0x0F differ only in
    // their privilege bits and both name entry 1.
    unsigned entry = zqm::selectorIndex(d.selector);
    for (const auto& other : target.descriptors) {
        if (zqm::selectorIndex(other.selector) == entry)
            r.fail(t, "selector " + hex(d.selector) + " names entry " + std::to_string(entry) +
                          ", already described at line " + std::to_string(other.line));
    }
    target.descriptors.push_back(d);
}

// Reads hexadecimal bytes separated by any white space, line breaks included: "4D 5a 0" gives
// 0x4D, 0x5A and 0x00. Blank text gives no bytes, which readMemory then refuses unless there is a
// 'size'.
std::vector<uint8_t> parseBytes(const Reader& r, const toml::node& node, const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // At most two digits a word, so run-together bytes such as "4D5A" are an error. With the
        // digit test this also keeps std::stoul from throwing and its result within a byte.
        bool ok = word.size() <= 2;
        for (char c : word) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
        if (!ok) r.fail(node, "'" + word + "' is not a hexadecimal byte value in 'bytes'");
        bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

// Reads one block of memory from at most one source of data, with an optional size. A size larger
// than the data is allowed: three bytes with a size of 0x1000 give a block 0x1000 long that stores
// three bytes.
void readMemory(const Reader& r, const toml::table& t, Target& target) {
    r.checkKeys(t, {"address", "bytes", "text", "file", "size"}, " in [[memory]]");
    TargetMemory m;
    m.line = lineOf(t);
    if (!t.contains("address")) r.fail(t, "[[memory]] needs an 'address'");
    int sources = 0;
    std::optional<uint64_t> size;
    // The size and address are fetched ahead of the loop because the 'file' branch needs both to
    // limit its read, and toml++ walks a table in key order, where "file" comes before "size".
    if (const toml::node* node = t.get("size")) size = r.integer(*node, "size", 0x100000000);
    if (const toml::node* node = t.get("address"))
        m.address = static_cast<uint32_t>(r.integer(*node, "address", 0xFFFFFFFF));
    // The most bytes the block may hold: its size, or up to the debugger's own memory.
    uint64_t room = zqm::kPlatformBase > m.address ? zqm::kPlatformBase - m.address : 0;
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        if (key == "bytes") {
            ++sources;
            m.bytes = parseBytes(r, node, r.string(node, key));
        }
        if (key == "text") {
            ++sources;
            // Uses string rather than name, since a NUL character is valid as memory content.
            std::string text = r.string(node, key);
            m.bytes.assign(text.begin(), text.end());
        }
        if (key == "file") {
            ++sources;
            std::string name = r.name(node, key);
            std::filesystem::path path(name);
            if (path.is_relative()) path = std::filesystem::path(target.directory) / path;
            // The read is capped by the tighter bound, so an oversized file is not loaded whole
            // just to be refused. With a size of 0x100 and room for 0x10000 the cap is 0x100.
            uint64_t limit = size ? std::min(*size, room) : room;
            std::string reason;
            bool tooLong = false;
            std::optional<std::string> data;
            try {
                data = readRegularFile(path.string(), limit, reason, &tooLong);
                if (data) m.bytes.assign(data->begin(), data->end());
            } catch (const std::bad_alloc&) {
                r.fail(node, "not enough memory to read the file '" + name + "'");
            }
            // Tells which bound was hit: the declared size if it fitted in the room, otherwise the
            // debugger's own memory. Both are tested before `data`, so that a file that is too
            // long gets its own message rather than the general one.
            if (tooLong && size && *size <= room)
                r.fail(t, "the file '" + name + "' holds more than the 'size' of " + hex(*size) +
                              " bytes");
            if (tooLong)
                r.fail(t, "the file '" + name + "' at " + hex(m.address) +
                              " reaches into the debugger's own memory (" +
                              hex(zqm::kPlatformBase) + " and up)");
            if (!data) r.fail(node, "cannot read the file '" + name + "': " + reason);
        }
    }
    // Tested after the loop: with two sources the later one has already replaced the bytes of the
    // earlier, but the throw discards the block.
    if (sources > 1) r.fail(t, "[[memory]] takes only one of 'bytes', 'text' and 'file'");
    if (size && *size < m.bytes.size())
        r.fail(t, "'size' " + hex(*size) + " is smaller than the " +
                      std::to_string(m.bytes.size()) + " bytes of data");
    uint64_t length = size ? *size : m.bytes.size();
    if (length == 0) r.fail(t, "[[memory]] holds nothing: give data or a 'size'");
    // The end is one past the last byte and is computed in 64 bits, as address plus length could
    // wrap in 32.
    uint64_t end = uint64_t{m.address} + length;
    if (end > zqm::kPlatformBase)
        r.fail(t, "memory " + hex(m.address) + " to " + hex(end - 1) +
                      " reaches into the debugger's own memory (" + hex(zqm::kPlatformBase) +
                      " and up)");
    m.size = static_cast<uint32_t>(length);
    for (const auto& other : target.memory) {
        // Both ranges exclude their end, so blocks may touch: one at 0x1000 of 0x100 bytes and one
        // at 0x1100 do not overlap.
        if (m.address < uint64_t{other.address} + other.size && other.address < end)
            r.fail(t, "memory " + hex(m.address) + " to " + hex(end - 1) +
                          " overlaps the [[memory]] at line " + std::to_string(other.line));
    }
    target.memory.push_back(std::move(m));
}

// Symbols by their lower-case names, with the line each is defined at.
using SymbolLines = std::unordered_map<std::string, long>;

// Adds one symbol. `seen` belongs to parseTarget and is shared by all [[symbol]] tables of one
// parse, which is how duplicates across them are found.
void readSymbol(const Reader& r, const toml::table& t, Target& target, SymbolLines& seen) {
    r.checkKeys(t, {"name", "value"}, " in [[symbol]]");
    TargetSymbol symbol;
    symbol.line = lineOf(t);
    if (!t.contains("name")) r.fail(t, "[[symbol]] needs a 'name'");
    if (!t.contains("value")) r.fail(t, "[[symbol]] needs a 'value'");
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        if (key == "name") symbol.name = r.name(node, key);
        if (key == "value") symbol.value = static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
    }
    if (symbol.name.empty()) r.fail(t, "a symbol's 'name' must not be empty");
    // symbolNameProblem gives an empty text for a usable name and otherwise the reason, which goes
    // into the message.
    std::string problem = symbolNameProblem(symbol.name);
    if (!problem.empty()) r.fail(t, "symbol '" + symbol.name + "' can never be used: " + problem);
    std::string lower;
    for (char c : symbol.name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Names are compared without case, so Start and START collide, while the Target keeps the
    // spelling as written. When the name is taken, emplace changes nothing and returns the
    // existing entry, which holds the line of the first definition.
    auto [other, added] = seen.emplace(lower, symbol.line);
    if (!added)
        r.fail(t, "symbol '" + symbol.name + "' is already defined at line " +
                      std::to_string(other->second));
    target.symbols.push_back(std::move(symbol));
}

// Every module segment is a selector of a declared local-table entry.
void checkModuleSegments(const Target& target) {
    for (const auto& module : target.modules) {
        for (size_t i = 0; i < module.segments.size(); ++i) {
            uint16_t selector = module.segments[i];
            // A match needs the local-table bit as well as the index: 0x08 does not match a
            // descriptor 0x0C although both have index 1. Selector 0 is refused for the same
            // reason.
            bool declared = false;
            for (const auto& d : target.descriptors) {
                declared = declared || ((selector & 4) != 0 && zqm::selectorIndex(selector) ==
                                                                   zqm::selectorIndex(d.selector));
            }
            if (!declared)
                throw InputError::at(target.source, module.line,
                                     "segment " + std::to_string(i + 1) + " of module '" +
                                         module.name + "', selector " + hex(selector) +
                                         ", names no [[descriptor]]");
        }
    }
}

}  // namespace

// Does the whole conversion from text in memory. `source` serves the messages only; `directory` is
// the base for relative drive folders and memory files, and those memory files are read during
// this call.
Target parseTarget(const std::string& text, const std::string& source,
                   const std::string& directory) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        // A syntax error is rethrown as an InputError, so callers meet one kind of exception for
        // bad syntax and bad values alike.
        throw InputError::at(source, static_cast<long>(e.source().begin.line),
                             std::string(e.description()));
    }
    Reader r(source);
    Target target;
    target.source = source;
    target.directory = directory;
    r.checkKeys(
        root,
        {"name", "debugger", "registers", "drives", "descriptor", "memory", "symbol", "module"},
        "");
    // Lives outside the loop so that it covers the whole parse.
    SymbolLines symbols;
    for (auto&& [k, node] : root) {
        std::string key(k.str());
        if (key == "name") target.name = r.name(node, key);
        if (key == "debugger") readDebugger(r, r.table(node, key), target);
        if (key == "registers") readRegisters(r, r.table(node, key), target.registers);
        if (key == "drives") readDrives(r, r.table(node, key), target);
        if (key == "descriptor") {
            for (auto&& item : r.arrayOfTables(node, key))
                readDescriptor(r, *item.as_table(), target);
        }
        if (key == "memory") {
            for (auto&& item : r.arrayOfTables(node, key)) readMemory(r, *item.as_table(), target);
        }
        if (key == "symbol") {
            for (auto&& item : r.arrayOfTables(node, key))
                readSymbol(r, *item.as_table(), target, symbols);
        }
        if (key == "module") {
            for (auto&& item : r.arrayOfTables(node, key)) readModule(r, *item.as_table(), target);
        }
    }
    // Left until all tables are read, so that the result does not depend on whether modules or
    // descriptors are handled first.
    checkModuleSegments(target);
    return target;
}

// Reads at most kTextFileLimit bytes and parses them with the path as the source name, so that
// messages begin with the path the caller gave.
Target loadTargetFile(const std::string& path) {
    std::string reason;
    auto text = readRegularFile(path, kTextFileLimit, reason);
    if (!text) throw InputError(path + ": cannot read the target file: " + reason);
    // Relative paths in a target start from the target file's folder, not the working directory. A
    // bare file name has no parent path, so "." stands in for it.
    auto directory = std::filesystem::path(path).parent_path().string();
    try {
        return parseTarget(*text, path, directory.empty() ? "." : directory);
    } catch (const std::bad_alloc&) {
        // Running out of memory while parsing becomes an InputError too; InputErrors from
        // parseTarget pass through unchanged.
        throw InputError(path + ": not enough memory to load the target");
    }
}

}  // namespace zqhost
