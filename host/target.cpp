#include "host/target.h"

#include <toml++/toml.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace zqhost {
namespace {

class Reader {
  public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
        throw InputError::at(source_, static_cast<long>(node.source().begin.line), what);
    }

    // Every key of the table must be one of `known`.
    void checkKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                   const std::string& where) const {
        for (auto&& [key, node] : table) {
            bool found = false;
            for (auto name : known) found = found || key.str() == name;
            if (!found) fail(node, "unknown key '" + std::string(key.str()) + "'" + where);
        }
    }

    uint64_t integer(const toml::node& node, const std::string& key, uint64_t max) const {
        auto value = node.value<int64_t>();
        if (!node.is_integer() || !value) fail(node, "'" + key + "' must be an integer");
        if (*value < 0 || static_cast<uint64_t>(*value) > max) {
            std::ostringstream text;
            text << "'" << key << "' is out of range (0 to 0x" << std::hex << std::uppercase << max
                 << ")";
            fail(node, text.str());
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

    const toml::table& table(const toml::node& node, const std::string& key) const {
        if (!node.is_table()) fail(node, "'" + key + "' must be a table ([" + key + "])");
        return *node.as_table();
    }

    const toml::array& arrayOfTables(const toml::node& node, const std::string& key) const {
        if (!node.is_array_of_tables())
            fail(node, "'" + key + "' must be an array of tables ([[" + key + "]])");
        return *node.as_array();
    }

    const std::string& source() const { return source_; }

  private:
    std::string source_;
};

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
        if (key == "code_selector")
            target.codeSelector = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
        if (key == "data_selector")
            target.dataSelector = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
        if (key == "extender_kernel") target.extenderKernel = r.boolean(node, key);
        if (key == "stop_reason")
            target.stopReason = static_cast<uint8_t>(r.integer(node, key, 0xFF));
    }
}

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
                regs.*n.field = static_cast<uint16_t>(r.integer(node, key, 0xFFFF));
                known = true;
            }
        }
        if (!known) r.fail(node, "unknown register '" + key + "' in [registers]");
    }
}

void readModule(const Reader& r, const toml::table& t, Target& target) {
    r.checkKeys(t, {"name", "value", "file", "segments"}, " in [[module]]");
    TargetModule module;
    module.line = static_cast<long>(t.source().begin.line);
    if (!t.contains("name")) r.fail(t, "[[module]] needs a 'name'");
    for (auto&& [k, node] : t) {
        std::string key(k.str());
        if (key == "name") module.name = r.string(node, key);
        if (key == "value") module.value = static_cast<uint32_t>(r.integer(node, key, 0xFFFFFFFF));
        if (key == "file") module.file = r.string(node, key);
        if (key == "segments") {
            if (!node.is_array()) r.fail(node, "'segments' must be a list of selectors");
            for (auto&& item : *node.as_array()) {
                module.segments.push_back(
                    static_cast<uint16_t>(r.integer(item, "segments", 0xFFFF)));
            }
        }
    }
    target.modules.push_back(std::move(module));
}

}  // namespace

Target parseTarget(const std::string& text, const std::string& source,
                   const std::string& directory) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        throw InputError::at(source, static_cast<long>(e.source().begin.line),
                             std::string(e.description()));
    }
    Reader r(source);
    Target target;
    target.source = source;
    target.directory = directory;
    r.checkKeys(root, {"name", "debugger", "registers", "module"}, "");
    for (auto&& [k, node] : root) {
        std::string key(k.str());
        if (key == "name") target.name = r.string(node, key);
        if (key == "debugger") readDebugger(r, r.table(node, key), target);
        if (key == "registers") readRegisters(r, r.table(node, key), target.registers);
        if (key == "module") {
            for (auto&& item : r.arrayOfTables(node, key)) readModule(r, *item.as_table(), target);
        }
    }
    return target;
}

Target loadTargetFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError::at(path, 0, "cannot read the target file");
    std::stringstream text;
    text << in.rdbuf();
    auto directory = std::filesystem::path(path).parent_path().string();
    return parseTarget(text.str(), path, directory.empty() ? "." : directory);
}

}  // namespace zqhost
