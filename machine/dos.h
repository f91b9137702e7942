// DOS drive letters: where the files of the debuggee's modules (a path such as C:\APPS\APP.EXE)
// are found on the machine that runs the host.
#pragma once

#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace zqm {

class DosDrives {
  public:
    void set(char letter, std::string folder) { folders_[upper(letter)] = std::move(folder); }
    std::optional<std::string> folder(char letter) const {
        auto it = folders_.find(upper(letter));
        if (it == folders_.end()) return std::nullopt;
        return it->second;
    }
    void clear() { folders_.clear(); }

  private:
    static char upper(char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::map<char, std::string> folders_;
};

}  // namespace zqm
