// The script front end: runs a parsed script against the debugger.
#pragma once

#include <string>
#include <vector>

#include "host/debugger.h"
#include "host/script.h"

namespace zqhost {

class ScriptRunner {
  public:
    ScriptRunner(Debugger& debugger, std::vector<ScriptCommand> commands, std::string source);

    // Starts the debuggee's run, executes every command and ends the run; returns the exit
    // status. Throws InputError for a command that cannot be carried out.
    int run();

  private:
    void execute(const ScriptCommand& command);

    Debugger& debugger_;
    std::vector<ScriptCommand> commands_;
    std::string source_;
};

}  // namespace zqhost
