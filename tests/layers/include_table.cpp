#include "tests/layers/include_table.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace zqtest {
namespace {

bool isSource(const std::filesystem::path& p) {
    auto ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".in";
}

// Build trees and hidden folders hold no source of the project.
bool skipped(const std::string& topFolder) {
    return topFolder.empty() || topFolder[0] == '.' || topFolder.rfind("build", 0) == 0;
}

bool inFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool inAny(const std::string& path, const std::set<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return inFolder(path, folder); });
}

}  // namespace

IncludeTable parseIncludeTable(const std::string& text) {
    IncludeTable table;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string kind, key;
        if (!(words >> kind) || kind[0] == '#') continue;
        words >> key;
        if ((kind != "folder" && kind != "file") || key.size() < 2 || key.back() != ':')
            throw std::runtime_error("include table line " + std::to_string(number) +
                                     ": not \"folder KEY: ...\" or \"file PATH: ...\": " + line);
        key.pop_back();
        auto& row = kind == "folder" ? table.folders[key] : table.files[key];
        for (std::string folder; words >> folder;) row.insert(folder);
    }
    return table;
}

IncludeTable readIncludeTable(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    return parseIncludeTable(text.str());
}

std::string folderOf(const IncludeTable& table, const std::string& path) {
    std::string best;
    for (const auto& [folder, row] : table.folders) {
        if (inFolder(path, folder) && folder.size() > best.size()) best = folder;
    }
    return best;
}

std::vector<std::string> includeTableViolations(const std::filesystem::path& root,
                                                const IncludeTable& table) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]*)\")");
    static const std::set<std::string> none;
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
        std::string folder = folderOf(table, name);
        if (folder.empty()) {
            found.push_back(name + ":1: folder " + file.parent_path().generic_string() +
                            " has no row in the include table");
            continue;
        }
        const auto& row = table.folders.at(folder);
        auto extra = table.files.find(name);
        const auto& also = extra != table.files.end() ? extra->second : none;
        std::ifstream in(root / file);
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            std::smatch m;
            if (!std::regex_search(text, m, include)) continue;
            std::string target = m[1].str();
            std::string where = name + ":" + std::to_string(line) + ": ";
            auto slash = target.find('/');
            if (slash == std::string::npos) {
                found.push_back(where + "\"" + target + "\" names no folder");
                continue;
            }
            if (inAny(target, row) || inAny(target, also)) continue;
            std::string to = folderOf(table, target);
            if (to.empty()) to = target.substr(0, slash);
            found.push_back(where + folder + " may not include " + to + " (\"" + target + "\")");
        }
    }
    return found;
}

}  // namespace zqtest
