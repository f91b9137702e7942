// zqhost's command line: what it means, as a plain struct.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zqhost {

struct Options {
    std::string pluginPath;  // empty: the installation's plug-in of `build`
    int build = 32;
    std::string targetPath;  // empty: the built-in sample (or the live PC)
    std::string gdbAddress;  // HOST:PORT; empty: no live PC
    std::string gdbLogPath;  // --gdb-log
    std::string gdbRamPath;  // --ram (--gdb-ram)
    std::string qmpAddress;  // --qmp PATH|HOST:PORT; empty: not beside gdb
    std::string qmpLogPath;  // --qmp-log
    std::vector<std::string> breaks;
    std::vector<std::string> symbolFiles;   // --symbols FILE[@BIAS], in order
    std::string scriptPath;                 // --script; "-": standard input
    std::vector<std::string> commandLines;  // -c, in order
    std::string snapshotDir = ".";
    std::string machineLog;
    bool info = false;

    // A script or -c: no terminal.
    bool headless() const { return !scriptPath.empty() || !commandLines.empty(); }
};

// The exit status of a command line that cannot be used (said on standard error).
inline constexpr int kExitUsage = 2;

// Reads the command line into `options`. Returns the exit status when zqhost is done with it
// already: --help and --version (printed, 0), a usage error (said, kExitUsage).
std::optional<int> parseCommandLine(int argc, char** argv, Options& options);

}  // namespace zqhost
