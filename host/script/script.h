// Scripts: one command a line, run headless against the plug-in (see the README).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/errors.h"

namespace zqhost {

struct ScriptCommand {
    enum class Kind {
        Key,
        Burst,
        Pending,
        Type,
        Click,
        Press,
        Move,
        Release,
        Load,
        Unload,
        Start,
        Stop,
        Poll,
        Init,
        Done,
        Snapshot,
    };
    Kind kind = Kind::Key;
    long line = 0;
    std::string word;                 // the command as written
    std::vector<uint16_t> keys;       // key, burst, pending
    std::string text;                 // type, snapshot
    std::optional<std::string> name;  // load, unload (nullopt: a null name)
    uint32_t value = 0;               // load, unload, stop, poll
    int x = 0, y = 0;                 // click, press, move, release
};

// Throws InputError ("SOURCE:LINE: what is wrong").
std::vector<ScriptCommand> parseScript(const std::string& text, const std::string& source);

// A script held as its text and parsed a line at a time as it runs, so that a long script
// costs its text rather than a parsed command for every line.
class ScriptReader {
  public:
    ScriptReader(std::string text, std::string source)
        : text_(std::move(text)), source_(std::move(source)) {}
    // Parses every line once without keeping the commands: throws the InputError that
    // parseScript would.
    void check() const;
    // The next command; nullopt at the end. Throws InputError.
    std::optional<ScriptCommand> next() { return nextFrom(at_, line_); }

  private:
    std::optional<ScriptCommand> nextFrom(size_t& at, long& line) const;

    std::string text_;
    std::string source_;
    size_t at_ = 0;
    long line_ = 0;
};

}  // namespace zqhost
