// Where zqhost finds what comes with it: the plug-ins and the built-in sample target's files,
// both relative to its own binary, so that the build tree and an installed tree (wherever it
// was installed or moved to) work alike.
#pragma once

#include <filesystem>
#include <string>

namespace zqhost {

// The folder of the running binary (from /proc/self/exe; "." when that cannot be read).
std::filesystem::path executableDirectory();

// The plug-in of `build` (32 or 16) that belongs to the binary in `binDir`: the installed tree's
// private library folder first, then the build tree's lib/. Throws LoadError naming the places
// looked in when neither holds it.
std::string findPlugin(const std::filesystem::path& binDir, int build);

// The folder that the built-in sample target's relative paths start in: the installed tree's
// data folder when `binDir` is an installed binary's, the source tree's targets/ otherwise.
std::string sampleTargetDirectory(const std::filesystem::path& binDir);

}  // namespace zqhost
