// zqhost's --help and the words of its command-line errors.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace zqhost {

// --help as the manual's synopsis: the forms first, then each option with its argument in the
// manual's words, every line within 80 columns. Call once every option is added.
void setUsage(CLI::App& app);

// A command-line error as zqhost says it: "zqhost: WHAT" and where to read more.
std::string usageError(const CLI::App& app, const CLI::Error& e);

}  // namespace zqhost
