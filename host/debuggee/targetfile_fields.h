// The target file's tables read by lists of their fields: the reader of TOML values that names
// the file and line of every fault, the walk over a table's fields, and each table's read
// (targetfile_fields.cpp).
#pragma once

#include <toml++/toml.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/common/errors.h"
#include "host/common/hex.h"
#include "host/common/nearest.h"
#include "host/debuggee/debuggee.h"

namespace zqhost::targetfile {

// A TOML value read as the file means it: each fault an InputError at the value's line of
// `source`.
class Reader {
  public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
        throw InputError::at(source_, static_cast<long>(node.source().begin.line), what);
    }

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

    const toml::table& table(const toml::node& node, const std::string& key) const {
        if (!node.is_table()) fail(node, "'" + key + "' must be a table ([" + key + "])");
        return *node.as_table();
    }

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
    void (*read)(const Reader& r, const toml::node& node, const std::string& key, Into& into);
    const char* missing = nullptr;
};

// A table's keys checked against its list of fields before any value is read, so that an
// unknown key is named first.
template <typename Into, size_t N>
void checkKeys(const Reader& r, const toml::table& t, const Field<Into> (&fields)[N],
               const std::string& where) {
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
    for (const auto& f : fields)
        if (f.missing && !t.contains(f.key))
            r.fail(t,
                   table.empty() ? std::string(f.missing) : std::string(table) + " " + f.missing);
}

template <typename Into, size_t N>
void checkFields(const Reader& r, const toml::table& t, const Field<Into> (&fields)[N],
                 const std::string& where) {
    checkKeys(r, t, fields, where);
    checkMissing(r, t, fields);
}

// Each value of a checked table read through its field, in the file's order.
template <typename Into, size_t N>
void readFields(const Reader& r, const toml::table& t, const Field<Into> (&fields)[N], Into& into) {
    for (auto&& [key, node] : t) {
        for (const auto& f : fields)
            if (f.key == key.str() && f.read) f.read(r, node, std::string(key.str()), into);
    }
}

template <typename Into, size_t N>
void readTable(const Reader& r, const toml::table& t, const Field<Into> (&fields)[N],
               const std::string& where, Into& into, std::string_view table = {}) {
    checkKeys(r, t, fields, where);
    readFields(r, t, fields, into);
    checkMissing(r, t, fields, table);
}

inline uint32_t integer32(const Reader& r, const toml::node& node, const std::string& key) {
    return static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
}

inline uint16_t integer16(const Reader& r, const toml::node& node, const std::string& key) {
    return static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
}

inline long lineOf(const toml::node& node) {
    return static_cast<long>(node.source().begin.line);
}

// Symbols by their lower-case names, with the line each is defined at.
using SymbolLines = std::unordered_map<std::string, long>;

// Each table of the file read into the target: InputError at the line of the first fault.
void readDebugger(const Reader& r, const toml::table& t, Target& target);
void readRegisters(const Reader& r, const toml::table& t, Target& target);
void readProcessor(const Reader& r, const toml::table& t, StopPlace& place);
void readModule(const Reader& r, const toml::table& t, Target& target);
void readDrives(const Reader& r, const toml::table& t, Target& target);
// A [[descriptor]], or with `global` a [[global_descriptor]].
void readDescriptor(const Reader& r, const toml::table& t, Target& target, bool global);
void readMemory(const Reader& r, const toml::table& t, Target& target);
// A [[page_table]]: physical pages of a saved stop's page tables (targetfile_pagetables.cpp).
void readPageTable(const Reader& r, const toml::table& t, Target& target);
// `seen` holds the symbols read before, which no other may name again.
void readSymbol(const Reader& r, const toml::table& t, Target& target, SymbolLines& seen);

}  // namespace zqhost::targetfile
