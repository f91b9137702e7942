#include "tests/layers/include_table.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace zqtest {
namespace {

// The system's folders, lowest first: each may include itself and the ones before it.
const std::vector<std::string> kSystemLayers = {"api",   "base", "ui",       "target",
                                                "input", "dump", "selector", "plugin"};

// Files that may reach past their folder's row: the system's one meeting point with the
// machine that carries it.
const std::map<std::string, std::set<std::string>> kFileEdges = {
    {"base/platform.h", {"machine"}},
    {"base/platform.cpp", {"machine"}},
};

// ---- The host's folders (host/CMakeLists.txt), lowest first: each may include itself and the
// folders of its list; the top, host/, includes them all. Nothing below may include the folder
// of a later row.
const std::vector<std::pair<std::string, std::set<std::string>>> kHostFolders = {
    {"host/common", {"api"}},
    {"host/world", {"host/common", "api", "machine"}},
    {"host/loader", {"host/common", "api"}},
    {"host/debuggee", {"host/common", "machine"}},
    {"host/terminal", {"host/common", "machine"}},
    {"host/live", {"host/common", "host/debuggee", "machine"}},
    {"host/debugger",
     {"host/common", "host/world", "host/loader", "host/debuggee", "host/live", "api", "machine"}},
    {"host/script",
     {"host/common", "host/world", "host/loader", "host/debuggee", "host/live", "host/debugger",
      "api", "machine"}},
};
// ---- End of the host's folders.

// Folder -> the folders its files may include. Tests and benchmarks include what they test.
std::map<std::string, std::set<std::string>> folderTable() {
    std::map<std::string, std::set<std::string>> table;
    std::set<std::string> below;
    for (const auto& layer : kSystemLayers) {
        below.insert(layer);
        table[layer] = below;
    }
    table["machine"] = {"machine"};
    std::set<std::string> host = {"api", "machine", "host"};
    for (const auto& [folder, includes] : kHostFolders) {
        table[folder] = includes;
        table[folder].insert(folder);
        host.insert(folder);
    }
    table["host"] = host;
    std::set<std::string> everything = host;
    everything.insert({"tests", "bench"});
    everything.insert(kSystemLayers.begin(), kSystemLayers.end());
    table["tests"] = everything;
    table["bench"] = everything;
    return table;
}

bool isSource(const std::filesystem::path& p) {
    auto ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".in";
}

// Build trees and hidden folders hold no source of the project.
bool skipped(const std::string& topFolder) {
    return topFolder.empty() || topFolder[0] == '.' || topFolder.rfind("build", 0) == 0;
}

// The row of a path: its longest leading folder that has one (host/common/cp437.h is
// host/common's, tests/host/x.cpp is tests'); empty when none has.
std::string rowOf(const std::string& path,
                  const std::map<std::string, std::set<std::string>>& table) {
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        std::string folder = path.substr(0, slash);
        if (table.count(folder)) return folder;
    }
    return "";
}

}  // namespace

std::vector<std::string> includeTableViolations(const std::filesystem::path& root) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]*)\")");
    const auto table = folderTable();
    std::vector<std::string> found;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        auto relative = std::filesystem::relative(it->path(), root);
        std::string top = relative.begin()->string();
        if (it->is_directory() && it.depth() == 0 && skipped(top)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && isSource(it->path()) && it.depth() > 0)
            files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::string name = file.generic_string();
        std::string folder = rowOf(name, table);
        auto row = table.find(folder);
        if (row == table.end()) {
            found.push_back(name + ":1: folder " + file.begin()->string() +
                            " has no row in the include table");
            continue;
        }
        auto extra = kFileEdges.find(name);
        std::ifstream in(root / file);
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            std::smatch m;
            if (!std::regex_search(text, m, include)) continue;
            std::string target = m[1].str();
            std::string where = name + ":" + std::to_string(line) + ": ";
            if (target.find('/') == std::string::npos) {
                found.push_back(where + "\"" + target + "\" names no folder");
                continue;
            }
            // A folder without a row of its own is its first folder's (and reported so).
            std::string to = rowOf(target, table);
            if (to.empty()) to = target.substr(0, target.find('/'));
            bool allowed = row->second.count(to) != 0 ||
                           (extra != kFileEdges.end() && extra->second.count(to) != 0);
            if (!allowed)
                found.push_back(where + folder + " may not include " + to + " (\"" + target +
                                "\")");
        }
    }
    return found;
}

}  // namespace zqtest
