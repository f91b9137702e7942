// The table of folder edges the includes of the tree may take (cmake/layers.cmake, as the build
// writes it out), and the check of every `#include "..."` of a source tree against it.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zqtest {

struct IncludeTable {
    // Folder key -> the folders its files may include. Keys may be nested (host/common): a file
    // belongs to the longest key that is a folder prefix of its path.
    std::map<std::string, std::set<std::string>> folders;
    // File -> the folders it may include beyond its folder's row.
    std::map<std::string, std::set<std::string>> files;
};

// The table from its text: "folder KEY: FOLDER..." and "file PATH: FOLDER..." lines, blank
// lines and "#" comments. A line of another shape throws std::runtime_error naming the line.
IncludeTable parseIncludeTable(const std::string& text);
IncludeTable readIncludeTable(const std::filesystem::path& file);

// The longest folder key of the table that `path` lies in; empty when there is none.
std::string folderOf(const IncludeTable& table, const std::string& path);

// One include that the table does not allow: "FILE:LINE: what is wrong", FILE relative to the
// tree's root.
std::vector<std::string> includeTableViolations(const std::filesystem::path& root,
                                                const IncludeTable& table);

}  // namespace zqtest
