// The table of folder edges the includes of the tree may take, and the check of every
// `#include "..."` of a source tree against it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zqtest {

// One include that the table does not allow: "FILE:LINE: what is wrong", FILE relative to the
// tree's root.
std::vector<std::string> includeTableViolations(const std::filesystem::path& root);

}  // namespace zqtest
