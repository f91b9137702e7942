// The host's part in the program's run, which every service of the machine reports to: the host
// watches every platform call the program makes (its chance to put keys that arrived into the
// keyboard buffer and to show the screen, as a PC's interrupts do whatever the program is
// doing), and it is asked for input when the program waits for it. A call other than a look at
// the keyboard or mouse also ends a wait (see Keyboard).
#pragma once

#include <functional>
#include <utility>

namespace zqm {

class Keyboard;

// Called when the program waits for input; it may add keys or mouse states, or nothing.
using InputRequest = std::function<void()>;

// Called at every platform call, with `look` true at the program's looks at the keyboard and
// mouse.
using ActivityHook = std::function<void(bool look)>;

class Activity {
  public:
    // `keyboard` keeps the waiting rule that a platform call breaks.
    explicit Activity(Keyboard& keyboard) : keyboard_(keyboard) {}
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

    // None in a machine nobody types on, or nobody watches.
    void setInputRequest(InputRequest request) { inputRequest_ = std::move(request); }
    bool hasInputRequest() const { return static_cast<bool>(inputRequest_); }
    void setHook(ActivityHook hook) { hook_ = std::move(hook); }

    // What a service hands on when it asks for input: a request that calls a copy of the
    // host's, so that the host may install another while it runs (handing this one on costs
    // nothing per call; copying the request itself would), or an empty one.
    const InputRequest& request() const { return inputRequest_ ? forwardRequest_ : noRequest_; }

    // The host's turn at a call.
    void notify(bool look) {
        if (hook_) hook_(look);
    }
    // A platform call that is not a look at the keyboard or mouse.
    void platformCall();

    void clear() {
        inputRequest_ = nullptr;
        hook_ = nullptr;
    }

  private:
    Keyboard& keyboard_;
    InputRequest inputRequest_;
    ActivityHook hook_;
    InputRequest forwardRequest_ = [this] {
        InputRequest request = inputRequest_;
        if (request) request();
    };
    const InputRequest noRequest_;
};

}  // namespace zqm
