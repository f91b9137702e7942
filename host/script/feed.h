// A script as a source of input events: one cursor over its commands that the top-level loop
// and the plug-in's waits both advance, so that a key line begun outside the plug-in goes on
// inside it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/common/frontend.h"
#include "host/script/script.h"
#include "machine/mouse.h"

namespace zqhost {

struct InputEvent {
    enum class Kind { Key, Burst, Mouse };
    Kind kind = Kind::Key;
    std::vector<uint16_t> keys;          // Key: one; Burst: all of them
    std::vector<zqm::MouseState> mouse;  // in order: a click is a press and its release
    long line = 0;
};

class ScriptFeed {
  public:
    using Execute = std::function<void(const ScriptCommand&)>;

    explicit ScriptFeed(std::vector<ScriptCommand> commands);
    // The commands as the reader parses them, one at a time.
    explicit ScriptFeed(ScriptReader reader);

    // Runs commands up to and including the next that gives input, through `execute` for the
    // ones that give none, and returns that input's first event; the line's further events
    // come from the next calls. nullopt at the end of the script.
    //
    // `pending` keys go into the machine's keyboard to be admitted at the plug-in's next looks;
    // a `pending` line right after an input belongs to the time the plug-in is busy with it and
    // is queued as soon as that input is handed over. Outside the plug-in (`holding` false) a
    // `pending` line that follows no input is an ordinary key press for the debugger.
    std::optional<InputEvent> next(bool holding, const Execute& execute);

    bool atEnd() { return rest_.empty() && !peek(); }

  private:
    bool expand(const ScriptCommand& c, bool holding);
    void queuePendingLines();
    // The next command without taking it, or null at the end; and taking it.
    const ScriptCommand* peek();
    std::optional<ScriptCommand> take();

    std::function<std::optional<ScriptCommand>()> source_;
    std::optional<ScriptCommand> ahead_;
    std::deque<InputEvent> rest_;
    uint16_t buttons_ = 0;  // what `move` drags with
};

// The script's side of the plug-in's waits: each wait hands the machine the next input event;
// at the end of the script, Esc keys, one per wait, up to 64, then the process ends with
// status 3. A command that cannot run while the plug-in holds the screen ends it with status 2.
class ScriptInput : public InputFrontEnd {
  public:
    static constexpr int kEscapeKeys = 64;

    // `source` names the script in messages; `execute` runs commands that give no input and
    // throws InputError for those that cannot run now.
    ScriptInput(ScriptFeed& feed, std::string source, ScriptFeed::Execute execute);

    void waitForInput() override;

    // Hands an event to the machine as input at a wait.
    static void deliver(const InputEvent& event);

  private:
    [[noreturn]] void leave(int status, const std::string& message);

    ScriptFeed& feed_;
    std::string source_;
    ScriptFeed::Execute execute_;
    int escapes_ = 0;
};

}  // namespace zqhost
