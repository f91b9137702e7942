// The host's errors. Whatever stops zqhost from doing what it was asked is one of these
// exceptions, thrown where the fault is found and reported once, by main, with its exit
// status; none is returned as a flag or through an out-parameter.
#pragma once

#include <stdexcept>
#include <string>

namespace zqhost {

// What the user gave zqhost cannot be used: a file, a line of a script or a target, a plug-in,
// the terminal. The text says what and why, in one line; it is shown after "zqhost: " (exit
// status 2).
class HostError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A fault in the user's input at a place of its own: "SOURCE:LINE: what is wrong" (a target
// file, a script, the command line's files). Shown as it is.
class InputError : public HostError {
  public:
    using HostError::HostError;
    static InputError at(const std::string& file, long line, const std::string& what) {
        return InputError(file + ":" + std::to_string(line) + ": " + what);
    }
};

// The plug-in cannot be loaded: not there, not a plug-in, an entry point missing.
class LoadError : public HostError {
  public:
    using HostError::HostError;
};

// The terminal cannot be used: there is none, it is in use, or its type cannot show the screen.
class TerminalError : public HostError {
  public:
    using HostError::HostError;
};

// A plug-in's selector asked for that cannot be given (the text says which and why). The
// debugger turns it into an InputError at the target's line; met anywhere else it is a
// HostError like any other.
class PlacementError : public HostError {
  public:
    PlacementError(bool code, const std::string& what) : HostError(what), code_(code) {}
    // The code selector's (else the data selector's).
    bool code() const { return code_; }

  private:
    bool code_;
};

// The live PC's gdb stub is not there, refused, went away, answered out of protocol or not in
// time. The text is one line, for the user. Met at the start it ends zqhost as a HostError
// does; met during the session it is shown on the debugger's screen.
class GdbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace zqhost
