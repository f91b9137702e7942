// DOS drive letters: where the files of the debuggee's modules (a path such as C:\APPS\APP.EXE)
// are found on the machine that runs the host.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "api/platform.h"
#include "machine/activity.h"
#include "machine/platformlog.h"

namespace zqm {

// The find-first lookup of DOS (its data and codes: api/platform.h).
using zquser::platform::DosFindData;
using zquser::platform::kDosArchive;
using zquser::platform::kDosDirectory;
using zquser::platform::kDosFileNotFound;
using zquser::platform::kDosHidden;
using zquser::platform::kDosNoMoreFiles;
using zquser::platform::kDosPathNotFound;
using zquser::platform::kDosSystem;

class DosDrives {
  public:
    // Every lookup is logged, and is a platform call.
    DosDrives(PlatformLog& log, Activity& activity) : log_(log), activity_(activity) {}
    DosDrives(const DosDrives&) = delete;
    DosDrives& operator=(const DosDrives&) = delete;

    void set(char letter, std::string folder) { folders_[upper(letter)] = std::move(folder); }
    std::optional<std::string> folder(char letter) const {
        auto it = folders_.find(upper(letter));
        if (it == folders_.end()) return std::nullopt;
        return it->second;
    }
    void clear() { folders_.clear(); }

    // DOS find-first (dosFindFirst below).
    int findFirst(const char* path, uint8_t attributes, DosFindData& out);

  private:
    int find(const char* path, uint8_t attributes, DosFindData& out) const;

    PlatformLog& log_;
    Activity& activity_;
    static char upper(char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::map<char, std::string> folders_;
};

// `path` is a DOS path ("C:\APPS\APP.EXE"), resolved through the drive map, matched without
// regard to case, never above the drive's folder. Only the kinds of entry `attributes` asks
// for match besides normal files (hidden, system, directory); a name that begins with "."
// counts as hidden. Returns 0, or the DOS error code. The machine's drives'.
int dosFindFirst(const char* path, uint8_t attributes, DosFindData& out);

}  // namespace zqm
