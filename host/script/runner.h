// The script front end: runs a parsed script against the debugger. Input lines are delivered
// as key presses while the plug-in does not hold the screen and, through the plug-in's waits,
// as keyboard and mouse input while it does.
#pragma once

#include <string>
#include <vector>

#include "host/debugger/debugger.h"
#include "host/script/feed.h"
#include "host/script/script.h"

namespace zqhost {

class ScriptRunner {
  public:
    ScriptRunner(Debugger& debugger, std::vector<ScriptCommand> commands, std::string source,
                 std::string snapshotDirectory = ".");
    // The script as its reader parses it, a line at a time as it runs.
    ScriptRunner(Debugger& debugger, ScriptReader reader, std::string source,
                 std::string snapshotDirectory = ".");

    // Starts the debuggee's run, executes every command and ends the run; returns the exit
    // status. Throws InputError for a command that cannot be carried out.
    int run();

  private:
    void execute(const ScriptCommand& command);
    void deliver(const InputEvent& event);
    // break, delete, clear, watch, continue, run-to, step-over.
    // print, dump, disasm, find, save and save-target: what reads the debuggee.
    void runReading(const ScriptCommand& c, const std::string& where);
    void runPoints(const ScriptCommand& command, const std::string& where);
    // wait-stop: the next stop beside gdb, shown, or the script ends (status 5; 7 when lost).
    void waitStop(const ScriptCommand& command, const std::string& where);

    Debugger& debugger_;
    std::string source_;
    std::string snapshotDirectory_;
    ScriptFeed feed_;
    ScriptInput input_;
};

}  // namespace zqhost
