// zqhost: the stand-in debugger that loads a zquser plug-in.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "host/common/files.h"
#include "host/debuggee/targetfile.h"
#include "host/debugger/debugger.h"
#include "host/debugger/machinelog.h"
#include "host/live/livetarget.h"
#include "host/loader/install.h"
#include "host/loader/plugin.h"
#include "host/script/runner.h"
#include "host/script/script.h"
#include "host/session.h"
#include "host/terminal/terminal.h"
#include "host/usage.h"
#include "machine/machine.h"

namespace {

constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;

// The exit status once the files zqhost writes are closed: a write that failed is said on
// standard error and, when nothing else went wrong, makes the status non-zero.
int finished(int status) {
    if (zqhost::reportWriteFailures() && status == 0) return kExitWriteFailed;
    return status;
}

std::string readScript(const std::string& path) {
    std::stringstream text;
    if (path == "-") {
        text << std::cin.rdbuf();
    } else {
        std::string reason;
        auto data = zqhost::readRegularFile(path, zqhost::kTextFileLimit, reason);
        if (!data) throw zqhost::InputError(path + ": cannot read the script: " + reason);
        return *data;
    }
    return text.str();
}

void printInfo(const zqhost::PluginInfo& info) {
    std::printf("module %s\n", info.module.c_str());
    if (!info.description.empty()) std::printf("description %s\n", info.description.c_str());
    for (const auto& [ordinal, name] : info.exports)
        std::printf("export %d %s\n", ordinal, name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zqhost: runs the zquser debugger plug-in on a simulated PC or a live one"};
    std::string pluginPath, targetPath, scriptPath, snapshotDir = ".", machineLog, gdbAddress,
                                                    gdbLogPath, gdbRamPath;
    std::vector<std::string> commandLines, breaks;
    int build = 32;
    bool info = false;
    auto* pluginOpt = app.add_option("--plugin", pluginPath, "the plug-in shared library to load");
    app.add_option("--build", build, "pick this installation's zquser32 or ZQUSER16")
        ->check(CLI::IsMember({32, 16}))
        ->excludes(pluginOpt);
    auto* targetOpt = app.add_option("--target", targetPath, "target description (TOML)");
    auto* gdbOpt =
        app.add_option("--gdb", gdbAddress,
                       "the debuggee is a live PC: an x86 emulator's gdb stub at HOST:PORT (QEMU's "
                       "-gdb); read-only")
            ->excludes(targetOpt);
    app.add_option("--gdb-log", gdbLogPath,
                   "write every packet sent to and received from the gdb stub, with times")
        ->needs(gdbOpt);
    app.add_option("--gdb-ram", gdbRamPath,
                   "read guest memory from the guest's RAM as the emulator shares it in this file "
                   "(QEMU's memory-backend-file, share=on), the stub for the rest")
        ->needs(gdbOpt);
    app.add_option("--break", breaks,
                   "with --gdb: a breakpoint at ADDR (SEL:OFF or linear, expressions allowed; "
                   "repeatable)")
        ->allow_extra_args(false);
    auto* scriptOpt =
        app.add_option("--script", scriptPath, "run headless from a script (- for standard input)");
    app.add_option("-c", commandLines,
                   "run this script command headless, then end (repeatable, in order)")
        ->excludes(scriptOpt)
        ->allow_extra_args(false);
    app.add_option("--snapshots", snapshotDir, "folder for the files that snapshot writes");
    app.add_option("--machine-log", machineLog, "write one line per platform call");
    app.add_flag("--info", info, "print the plug-in's module name, description and exports");
    app.set_help_flag("-h,--help", "print this help and end");
    app.set_version_flag("--version", std::string("zqhost ") + ZQ_VERSION,
                         "print zqhost's version and end");
    zqhost::setUsage(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fputs(zqhost::usageError(app, e).c_str(), stderr);
        return kExitUsage;
    }
    // Outside the try: it is closed, and a write to it that failed is said, whatever ends zqhost.
    std::unique_ptr<zqhost::GdbLog> gdbLog;
    auto gdbLogFailed = [&gdbLog] {
        if (!gdbLog || gdbLog->failure().empty()) return false;
        std::fprintf(stderr, "zqhost: cannot write the gdb log %s: %s\n", gdbLog->path().c_str(),
                     gdbLog->failure().c_str());
        return true;
    };
    auto finishedAll = [&](int status) {
        bool failed = gdbLogFailed();
        status = finished(status);
        return failed && status == 0 ? kExitWriteFailed : status;
    };
    try {
        if (!machineLog.empty()) zqhost::openMachineLog(machineLog);
        if (!gdbLogPath.empty()) gdbLog = std::make_unique<zqhost::GdbLog>(gdbLogPath);
        if (pluginPath.empty())
            pluginPath = zqhost::findPlugin(zqhost::executableDirectory(), build);
        if (info) {
            printInfo(zqhost::readPluginInfo(pluginPath));
            return 0;
        }
        // The script is checked whole before anything runs, and then parsed again a line at
        // a time as it runs: only its text is held.
        std::string scriptName = scriptPath == "-" ? "<stdin>" : scriptPath;
        std::string scriptText = scriptPath.empty() ? "" : readScript(scriptPath);
        bool headless = !scriptPath.empty() || !commandLines.empty();
        if (!commandLines.empty()) {
            // The commands are the lines of a script named -c, the first on line 1.
            scriptText.clear();
            for (const auto& line : commandLines) scriptText += line + "\n";
            scriptName = "-c";
        }
        zqhost::ScriptReader script(std::move(scriptText), scriptName);
        script.check();
        // As in gdb, an address without a host is the local host's.
        if (!gdbAddress.empty() && gdbAddress.front() == ':') gdbAddress = "localhost" + gdbAddress;

        std::unique_ptr<zqhost::LiveTarget> live;
        zqhost::Target target;
        if (!gdbAddress.empty()) {
            // The file first: a mistake in it is said without a word to the stub.
            std::unique_ptr<zqhost::SharedRam> ram;
            if (!gdbRamPath.empty()) ram = zqhost::SharedRam::open(gdbRamPath);
            live = zqhost::LiveTarget::attach(gdbAddress, zqhost::GdbClient::kDefaultTimeout,
                                              gdbLog.get(), std::move(ram));
            target = zqhost::liveTargetFor(gdbAddress);
        } else if (targetPath.empty()) {
            target =
                zqhost::parseTarget(zqhost::sampleTargetText(), "<sample>",
                                    zqhost::sampleTargetDirectory(zqhost::executableDirectory()));
        } else {
            target = zqhost::loadTargetFile(targetPath);
        }
        for (const auto& warning : target.warnings) std::fprintf(stderr, "%s\n", warning.c_str());

        auto plugin = zqhost::Plugin::open(pluginPath);
        zqhost::Debugger debugger(*plugin, std::move(target));
        if (live) debugger.attachLive(live.get());
        if (!breaks.empty() && !live) throw zqhost::InputError("--break needs a live PC (--gdb)");
        for (const auto& address : breaks) {
            try {
                debugger.addBreak(address);
            } catch (const zqhost::PointError& e) {
                live->detach();
                throw zqhost::InputError("--break " + address + ": " + e.what());
            }
        }
        if (!headless) {
            auto terminal = zqhost::Terminal::open();
            int status = zqhost::runTerminalSession(debugger, *terminal);
            terminal->release();
            if (live) live->detach();
            return finishedAll(status);
        }
        zqhost::ScriptRunner runner(debugger, std::move(script), scriptName, snapshotDir);
        int status = runner.run();
        // The guest runs on as it did before zqhost came.
        if (live) live->detach();
        return finishedAll(status);
    } catch (const zqhost::InputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return finishedAll(kExitUsage);
    } catch (const zqhost::HostError& e) {
        // The plug-in, the terminal, the machine log or a snapshot cannot be used.
        std::fprintf(stderr, "zqhost: %s\n", e.what());
        return kExitUsage;
    } catch (const zqhost::GdbError& e) {
        // Met only at the start (during the session the debugger's screen shows it): without
        // its debuggee zqhost cannot start, as without its plug-in.
        std::fprintf(stderr, "zqhost: %s\n", e.what());
        gdbLogFailed();
        return kExitUsage;
    } catch (const std::exception& e) {
        // The terminal, if it was in use, is already given back: it went with the stack.
        std::fprintf(stderr, "zqhost: %s\n", e.what());
        return 1;
    }
}
