// A loaded plug-in, reached only through its exported entry points, as a debugger would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/zquser.h"
#include "host/common/errors.h"

namespace zqhost {

// What the library carries about itself (its ELF notes).
struct PluginInfo {
    std::string module;
    std::string description;
    std::vector<std::pair<int, std::string>> exports;  // ordinal order
    bool build16() const { return module == "ZQUSER16"; }
};

// Throws LoadError when the file is not a plug-in.
PluginInfo readPluginInfo(const std::string& path);

class Plugin {
  public:
    // Throws LoadError naming the library and what is wrong (a missing entry point, a file that
    // is not a plug-in).
    static std::unique_ptr<Plugin> open(const std::string& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const PluginInfo& info() const { return info_; }
    bool build16() const { return info_.build16(); }
    const std::string& path() const { return path_; }

    int init(uint32_t infoBlock);
    void done();
    void moduleLoad(uint32_t name, uint32_t value);
    void moduleUnload(uint32_t name, uint32_t value);
    uint16_t keyPressed(uint16_t key);
    uint16_t pollForKey(int32_t value);
    void childStop();
    void childStart();
    // The 16-bit build's exit procedure; nothing in the 32-bit build.
    void wep();

  private:
    Plugin() = default;
    void* symbol(const char* name);

    std::string path_;
    PluginInfo info_;
    void* handle_ = nullptr;
    void* entries_[8] = {};
    void* wep_ = nullptr;
};

}  // namespace zqhost
