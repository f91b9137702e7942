// The one owner of a live PC's session: the LiveTarget and its clean-up, so that every way
// zqhost ends (the end of the session, a script's failure, an exception, a request to end by
// a signal, a failure with the plug-in on the stack that cannot unwind) takes back what it
// planted and lets the guest run on, within the clean-up's one deadline (ending.h). A crash
// (SIGKILL, SIGSEGV) cannot: the stub keeps the guest stopped as zqhost left it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/common/ending.h"
#include "host/live/livetarget.h"

namespace zqhost {

// The exit status when the guest may not have been let go (and nothing else failed).
inline constexpr int kExitNotLetGo = 6;

class LiveSession {
  public:
    explicit LiveSession(std::unique_ptr<LiveTarget> target);
    // Ends the session if that was not done, a failure said on standard error.
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    LiveTarget& target() { return *target_; }

    // Takes every breakpoint and watchpoint back and detaches (LiveTarget::detach), once;
    // later calls give the first one's answer. Empty when the guest was let go (or the stub
    // was gone already); else why it may not have been, in one line.
    const std::string& end();
    // end(), its failure said on standard error as "zqhost: the guest may still be stopped:
    // WHY"; false then.
    bool endAndSay();

  private:
    std::unique_ptr<LiveTarget> target_;
    std::optional<std::string> failure_;
    bool said_ = false;
    // For the ways out that cannot unwind.
    ending::Cleanup cleanup_;
};

}  // namespace zqhost
