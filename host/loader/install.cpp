/*
 * Turns the running binary's folder into paths for the plug-in and the sample target's data,
 * trying the installed layout first. The installed folders are compile-time macros joined to the
 * folder the caller passes in, so nothing here depends on the working directory unless that folder
 * does.
 */
#include "host/loader/install.h"

#include <system_error>

#include "host/loader/plugin.h"

// The installed layout, relative to the binary's folder, and the source tree; set by the build
// from its install directories.
#ifndef ZQ_INSTALL_PLUGIN_DIR
#error "ZQ_INSTALL_PLUGIN_DIR must name the installed plug-in folder relative to bin/"
#endif
#ifndef ZQ_INSTALL_DATA_DIR
#error "ZQ_INSTALL_DATA_DIR must name the installed data folder relative to bin/"
#endif
#ifndef ZQ_SOURCE_TARGETS
#error "ZQ_SOURCE_TARGETS must name the source tree's targets folder"
#endif

namespace zqhost {

namespace fs = std::filesystem;

fs::path executableDirectory() {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : self.parent_path();
}

std::string findPlugin(const fs::path& binDir, int build) {
    // Every build number but 16 gets the 32-bit library.
    const char* name = build == 16 ? "ZQUSER16.so" : "zquser32.so";
    const fs::path places[] = {(binDir / ZQ_INSTALL_PLUGIN_DIR).lexically_normal(),
                               (binDir / ".." / "lib").lexically_normal()};
    for (const auto& place : places) {
        std::error_code ec;
        // With the error code, a folder that is missing or cannot be searched counts as not found
        // instead of throwing.
        if (fs::is_regular_file(place / name, ec)) return (place / name).string();
    }
    throw LoadError(std::string("no ") + name + " in " + places[0].string() + " or " +
                    places[1].string());
}

std::string sampleTargetDirectory(const fs::path& binDir) {
    auto installed = (binDir / ZQ_INSTALL_DATA_DIR / "targets").lexically_normal();
    std::error_code ec;
    // The sample file itself marks an installed tree; the fallback path is returned without a look
    // at it.
    if (fs::is_regular_file(installed / "sample.toml", ec)) return installed.string();
    return ZQ_SOURCE_TARGETS;
}

}  // namespace zqhost
