/*
 * Turns a script's commands into key and mouse events and gives them to the machine while the
 * plug-in waits. Commands come from source_ through a look-ahead of one; next expands a command
 * into events in rest_, hands these out one per call, and passes commands without input to
 * `execute`. ScriptInput delivers each event it gets and falls back to Esc keys when none comes.
 * The look-ahead and rest_ live in the feed, so whoever calls next carries on where the last
 * caller stopped.
 */
#include "host/script/feed.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "host/common/ending.h"
#include "host/common/keys.h"
#include "host/debugger/machinelog.h"
#include "machine/machine.h"

namespace zqhost {

ScriptFeed::ScriptFeed(std::vector<ScriptCommand> commands)
    : source_([commands = std::move(commands), at = size_t{0}]() mutable {
          if (at == commands.size()) return std::optional<ScriptCommand>();
          return std::optional<ScriptCommand>(std::move(commands[at++]));
      }) {}

ScriptFeed::ScriptFeed(ScriptReader reader)
    : source_([reader = std::move(reader)]() mutable { return reader.next(); }) {}

// The pointer leads into ahead_ and is good only until the next take. At the end ahead_ stays
// empty, so a further peek asks source_ again, which must go on answering nullopt, as the vector's
// cursor does by stopping at the size.
const ScriptCommand* ScriptFeed::peek() {
    if (!ahead_) ahead_ = source_();
    return ahead_ ? &*ahead_ : nullptr;
}

std::optional<ScriptCommand> ScriptFeed::take() {
    peek();
    return std::exchange(ahead_, std::nullopt);
}

// True means the command gave input and its events are in rest_; false leaves rest_ untouched and
// lets next choose between skipping, queueing and executing.
bool ScriptFeed::expand(const ScriptCommand& c, bool holding) {
    using Kind = ScriptCommand::Kind;
    auto keyEvent = [&](uint16_t code) {
        InputEvent e;
        e.kind = InputEvent::Kind::Key;
        e.keys = {code};
        e.line = c.line;
        rest_.push_back(std::move(e));
    };
    auto mouseEvent = [&](std::vector<zqm::MouseState> states) {
        InputEvent e;
        e.kind = InputEvent::Kind::Mouse;
        e.mouse = std::move(states);
        e.line = c.line;
        rest_.push_back(std::move(e));
    };
    switch (c.kind) {
        case Kind::Key:
            for (uint16_t code : c.keys) keyEvent(code);
            return true;
        case Kind::Pending:
            if (holding) return false;
            for (uint16_t code : c.keys) keyEvent(code);
            return true;
        case Kind::Burst: {
            InputEvent e;
            e.kind = InputEvent::Kind::Burst;
            e.keys = c.keys;
            e.line = c.line;
            rest_.push_back(std::move(e));
            return true;
        }
        case Kind::Type:
            // An empty text gives no input: the script goes on with its next line.
            for (char ch : c.text) keyEvent(*keyForCharacter(ch));
            return !c.text.empty();
        case Kind::Click:
            // A click ends with the button up, so a later move no longer drags, even after an
            // earlier press. Press, move, release give the button states 1, 1, 0.
            buttons_ = 0;
            mouseEvent({zqm::mouseAtCell(c.x, c.y, 1), zqm::mouseAtCell(c.x, c.y, 0)});
            return true;
        case Kind::Press:
            buttons_ = 1;
            mouseEvent({zqm::mouseAtCell(c.x, c.y, 1)});
            return true;
        case Kind::Move:
            mouseEvent({zqm::mouseAtCell(c.x, c.y, buttons_)});
            return true;
        case Kind::Release:
            buttons_ = 0;
            mouseEvent({zqm::mouseAtCell(c.x, c.y, 0)});
            return true;
        default:
            return false;
    }
}

void ScriptFeed::queuePendingLines() {
    while (const ScriptCommand* c = peek()) {
        if (c->kind != ScriptCommand::Kind::Pending) break;
        // The keys are queued before take, because c points into ahead_, which take empties.
        for (uint16_t code : c->keys) zqm::machine().keyboard().pressPending(code);
        take();
    }
}

std::optional<InputEvent> ScriptFeed::next(bool holding, const Execute& execute) {
    while (rest_.empty()) {
        auto taken = take();
        if (!taken) break;
        const ScriptCommand& c = *taken;
        if (expand(c, holding)) break;
        if (c.kind == ScriptCommand::Kind::Type) continue;
        if (c.kind == ScriptCommand::Kind::Pending) {
            for (uint16_t code : c.keys) zqm::machine().keyboard().pressPending(code);
        } else {
            execute(c);
        }
    }
    if (rest_.empty()) return std::nullopt;
    InputEvent e = std::move(rest_.front());
    rest_.pop_front();
    // With the text "ab" and a pending line after it, the call that returns a leaves b in rest_
    // and the pending line alone; the call that returns b empties rest_ and queues it.
    if (rest_.empty()) queuePendingLines();
    return e;
}

ScriptInput::ScriptInput(ScriptFeed& feed, std::string source, ScriptFeed::Execute execute)
    : feed_(feed), source_(std::move(source)), execute_(std::move(execute)) {}

void ScriptInput::deliver(const InputEvent& event) {
    auto& m = zqm::machine();
    switch (event.kind) {
        case InputEvent::Kind::Key:
        case InputEvent::Kind::Burst:
            for (uint16_t code : event.keys) m.keyboard().press(code);
            break;
        case InputEvent::Kind::Mouse:
            for (const auto& state : event.mouse) m.mouse().queue(state);
            break;
    }
}

void ScriptInput::leave(int status, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    // The plug-in is on the stack and will never return: nothing may unwind through it, so
    // the process ends here, the live PC let go first and every stream flushed.
    ending::runCleanup();
    reportWriteFailures();
    ending::exitNow(status);
}

void ScriptInput::waitForInput() {
    std::optional<InputEvent> event;
    try {
        // Asked to end: no more of the script runs; Esc keys bring the plug-in back.
        if (!ending::requested()) event = feed_.next(true, execute_);
    } catch (const ScriptFailure& e) {
        // Keeps the failure's own status, where other standard exceptions end with 2.
        // ending::Requested reaches its handler below only as long as it does not derive from
        // std::exception.
        leave(e.status(), e.what());
    } catch (const std::exception& e) {
        leave(2, e.what());
    } catch (const ending::Requested&) {
        // Asked to end while a command was on its way: as at the script's end.
    }
    if (event) {
        deliver(*event);
        return;
    }
    // Keys already pressed arrive at the next look without help.
    if (zqm::machine().keyboard().pendingKeys() > 0) return;
    // The count is never reset: the first 64 waits that find neither event nor pending key press
    // Esc, and the 65th leaves.
    if (escapes_ == kEscapeKeys)
        leave(3, source_ + ": the script ended while the plug-in held the screen, and " +
                     std::to_string(kEscapeKeys) + " Esc keys did not make it return");
    ++escapes_;
    zqm::machine().keyboard().press(key::Esc);
}

}  // namespace zqhost
