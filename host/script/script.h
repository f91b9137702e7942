// Scripts: one command a line, run headless against the plug-in (see the README).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace zqhost
