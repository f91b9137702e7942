#include "host/debuggee/targetfile.h"

#include <toml++/toml.h>
#include <filesystem>
#include <new>

#include "host/common/files.h"
#include "host/debuggee/targetfile_check.h"
#include "host/debuggee/targetfile_fields.h"
#include "host/debuggee/targetfile_messages.h"

namespace zqhost {
namespace targetfile {
namespace {

// The file's top level as it is read: the target, and the symbols' lines.
struct TargetRead {
    explicit TargetRead(Target& t) : target(t) {}
    Target& target;
    SymbolLines symbols;
};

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
    {"page_table",
     [](const Reader& r, const toml::node& n, const std::string& k, TargetRead& into) {
         for (auto&& item : r.arrayOfTables(n, k)) readPageTable(r, *item.as_table(), into.target);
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

}  // namespace
}  // namespace targetfile

// The TOML parsed, its tables read in the file's order, then what one table says of another.
Target parseTarget(const std::string& text, const std::string& source,
                   const std::string& directory) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        auto line = static_cast<long>(e.source().begin.line);
        std::string what = targetfile::parseErrorText(text, line, std::string(e.description()));
        throw InputError::at(source, line, what);
    }
    targetfile::Reader r(source);
    Target target;
    target.source = source;
    target.directory = directory;
    targetfile::TargetRead read(target);
    targetfile::readTable(r, root, targetfile::kTargetFields, "", read);
    // A descriptor's own faults first, at its own line; then what other tables say of it.
    targetfile::checkPluginEntries(target);
    targetfile::checkModules(target);
    targetfile::checkScreenSelector(target);
    return target;
}

Target loadTargetFile(const std::string& path) {
    std::string reason;
    auto text = readRegularFile(path, kTextFileLimit, reason);
    if (!text) throw InputError(path + ": cannot read the target file: " + reason);
    auto directory = std::filesystem::path(path).parent_path().string();
    try {
        return parseTarget(*text, path, directory.empty() ? "." : directory);
    } catch (const std::bad_alloc&) {
        throw InputError(path + ": not enough memory to load the target");
    }
}

}  // namespace zqhost
