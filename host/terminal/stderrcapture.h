// Standard error held back while the terminal shows the screen: when it is the terminal, what
// is written to it (a failing plug-in's assertion) goes to a file instead and is shown once the
// terminal is back.
#pragma once

#include <signal.h>

namespace zqhost {

class StderrCapture {
  public:
    // Captures standard error when it is a terminal (and a file can be made for it).
    StderrCapture();
    ~StderrCapture() { release(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Standard error back, with what was written to it meanwhile. Async-signal-safe; safe to
    // call again.
    void release() noexcept;

  private:
    volatile sig_atomic_t saved_ = -1;  // the real standard error while it is captured
    int file_ = -1;                     // what it is captured in
};

}  // namespace zqhost
