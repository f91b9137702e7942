// The terminal's bytes as key and mouse events: read from the terminal as they arrive (never
// blocking unless asked to), with the signals' notices watched at the same time, and decoded
// once complete. A lone ESC becomes the Esc key once the escape delay has passed without the
// rest of a sequence.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "host/terminal/termkeys.h"

namespace zqhost {

class TtyInput {
  public:
    using Clock = std::chrono::steady_clock;
    // How long the rest of an escape sequence may take to arrive before a lone ESC is the Esc
    // key.
    static constexpr auto kEscapeDelay = std::chrono::milliseconds(25);

    // Reads terminal `fd`; `onNotice` runs when `noticeFd` becomes readable.
    TtyInput(int fd, int noticeFd, std::function<void()> onNotice);

    // Waits up to `timeoutMs` (-1: for ever) for bytes or a notice; true when bytes were added
    // to the input.
    bool read(int timeoutMs);
    // The same, and `peerFd` (another peer's, when not -1) watched as well: `peerReady` set
    // when it became readable.
    bool read(int timeoutMs, int peerFd, bool& peerReady);
    // The first complete event in the input; with `delayOver`, an unfinished sequence is
    // decoded as it is. incomplete() tells whether it stopped at one.
    std::optional<TermEvent> decode(bool delayOver);
    bool incomplete() const { return incomplete_; }
    // How long the rest of the unfinished sequence may still take, in milliseconds.
    int delayLeftMs() const;
    bool delayOver() const { return Clock::now() - lastBytes_ >= kEscapeDelay; }
    // The terminal's input has ended (or failed).
    bool ended() const { return ended_; }

    // Reports already on their way (a mouse release, a key's repeat) dropped before the
    // terminal goes back to the shell: asks for the cursor position and drops everything up
    // to the answer, or up to `timeout`.
    static void drain(int fd, std::chrono::milliseconds timeout);

  private:
    int fd_;
    int noticeFd_;
    std::function<void()> onNotice_;
    std::string bytes_;  // input not yet decoded
    bool incomplete_ = false;
    Clock::time_point lastBytes_{};  // when input last arrived
    bool ended_ = false;
};

}  // namespace zqhost
