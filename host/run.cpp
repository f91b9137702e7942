#include "host/run.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "host/common/ending.h"
#include "host/common/files.h"
#include "host/debuggee/symbolfile.h"
#include "host/debuggee/targetfile.h"
#include "host/debugger/debugger.h"
#include "host/debugger/machinelog.h"
#include "host/live/gdblog.h"
#include "host/live/livesession.h"
#include "host/loader/install.h"
#include "host/loader/plugin.h"
#include "host/script/runner.h"
#include "host/script/script.h"
#include "host/session.h"
#include "host/terminal/terminal.h"
#include "host/views.h"

namespace zqhost {
namespace {

std::string readScript(const std::string& path) {
    if (path != "-") {
        std::string reason;
        auto data = readRegularFile(path, kTextFileLimit, reason);
        if (!data) throw InputError(path + ": cannot read the script: " + reason);
        return *data;
    }
    std::stringstream text;
    text << std::cin.rdbuf();
    return text.str();
}

void printInfo(const PluginInfo& info) {
    std::printf("module %s\n", info.module.c_str());
    if (!info.description.empty()) std::printf("description %s\n", info.description.c_str());
    for (const auto& [ordinal, name] : info.exports)
        std::printf("export %d %s\n", ordinal, name.c_str());
}

// The script of --script or -c, checked whole before anything runs, and then parsed again a
// line at a time as it runs: only its text is held. The -c commands are the lines of a script
// named -c, the first on line 1.
ScriptReader loadScript(const Options& o, std::string& name) {
    name = o.scriptPath == "-" ? "<stdin>" : o.scriptPath;
    std::string text = o.scriptPath.empty() ? "" : readScript(o.scriptPath);
    if (!o.commandLines.empty()) {
        text.clear();
        for (const auto& line : o.commandLines) text += line + "\n";
        name = "-c";
    }
    ScriptReader script(std::move(text), name);
    script.check();
    return script;
}

// One run. What it holds lives until its end, the gdb log past the live session so that the
// detach is logged.
class Run {
  public:
    explicit Run(const Options& options) : o_(options) {}
    int run();

  private:
    // From the files to the end of the terminal's or the script's session. Throws.
    int session();
    // The debuggee's target; with --gdb, the live session opened.
    Target debuggee();
    void plantBreaks(Debugger& debugger);
    // The end on every way out; `quiet` for the errors whose status stands alone.
    int finish(int status, bool quiet);
    bool gdbLogFailed();

    const Options& o_;
    std::unique_ptr<GdbLog> gdbLog_;
    std::unique_ptr<LiveSession> live_;
};

int Run::run() {
    int status = 0;
    bool quiet = false;
    try {
        status = session();
    } catch (const InputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = kExitUsage;
    } catch (const HostError& e) {
        // The plug-in, the terminal, the machine log or a snapshot cannot be used.
        std::fprintf(stderr, "zqhost: %s\n", e.what());
        status = kExitUsage;
        quiet = true;
    } catch (const GdbError& e) {
        // Met only at the start (during the session the debugger's screen shows it): without
        // its debuggee zqhost cannot start, as without its plug-in.
        std::fprintf(stderr, "zqhost: %s\n", e.what());
        status = kExitUsage;
    } catch (const std::exception& e) {
        // The terminal, if it was in use, is already given back: it went with the stack.
        std::fprintf(stderr, "zqhost: %s\n", e.what());
        status = 1;
    }
    return finish(status, quiet);
}

int Run::session() {
    if (!o_.machineLog.empty()) openMachineLog(o_.machineLog);
    if (!o_.gdbLogPath.empty()) gdbLog_ = std::make_unique<GdbLog>(o_.gdbLogPath);
    if (!o_.qmpLogPath.empty()) gdbLog_ = std::make_unique<GdbLog>(o_.qmpLogPath, "QMP");
    std::string pluginPath =
        o_.pluginPath.empty() ? findPlugin(executableDirectory(), o_.build) : o_.pluginPath;
    if (o_.info) {
        printInfo(readPluginInfo(pluginPath));
        return 0;
    }
    std::string scriptName;
    ScriptReader script = loadScript(o_, scriptName);
    // The files first: a mistake in one is said without a word to the stub.
    std::vector<SymbolFile> symbols;
    for (const auto& file : o_.symbolFiles)
        symbols.push_back(readSymbolFile(splitSymbolFileName(file)));
    Target target = debuggee();
    for (const auto& warning : target.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    // Asked to end while the stub was met: the guest is let go before anything else runs.
    if (ending::requested()) return 0;

    auto plugin = Plugin::open(pluginPath);
    Debugger debugger(*plugin, std::move(target), std::move(symbols));
    addViews(debugger);
    if (live_) debugger.attachLive(&live_->target());
    plantBreaks(debugger);
    if (!o_.headless()) {
        auto terminal = Terminal::open();
        int status = runTerminalSession(debugger, *terminal);
        terminal->release();
        return status;
    }
    ScriptRunner runner(debugger, std::move(script), scriptName, o_.snapshotDir);
    return runner.run();
}

Target Run::debuggee() {
    if (!o_.qmpAddress.empty()) {
        std::unique_ptr<SharedRam> ram;
        if (!o_.gdbRamPath.empty()) ram = SharedRam::open(o_.gdbRamPath);
        live_ = std::make_unique<LiveSession>(LiveTarget::attachQmp(
            o_.qmpAddress, GdbClient::kDefaultTimeout, gdbLog_.get(), std::move(ram)));
        Target t = liveTargetFor(o_.qmpAddress);
        t.name = "qmp " + o_.qmpAddress;
        t.source = "--qmp " + o_.qmpAddress;
        return t;
    }
    if (!o_.gdbAddress.empty()) {
        // The file first: a mistake in it is said without a word to the stub.
        std::unique_ptr<SharedRam> ram;
        if (!o_.gdbRamPath.empty()) ram = SharedRam::open(o_.gdbRamPath);
        live_ = std::make_unique<LiveSession>(LiveTarget::attach(
            o_.gdbAddress, GdbClient::kDefaultTimeout, gdbLog_.get(), std::move(ram)));
        return liveTargetFor(o_.gdbAddress);
    }
    if (o_.targetPath.empty())
        return parseTarget(sampleTargetText(), "<sample>",
                           sampleTargetDirectory(executableDirectory()));
    return loadTargetFile(o_.targetPath);
}

void Run::plantBreaks(Debugger& debugger) {
    if (!o_.breaks.empty() && !live_) throw InputError("--break needs a live PC (--gdb)");
    if (!o_.breaks.empty() && live_->target().followsGdb())
        throw InputError("--break " + o_.breaks.front() +
                         ": breakpoints are gdb's beside it (--qmp); in gdb: break *ADDRESS");
    for (const auto& address : o_.breaks) {
        try {
            debugger.addBreak(address);
        } catch (const PointError& e) {
            // Those planted already are taken back at the end, as on every way out.
            throw InputError("--break " + address + ": " + e.what());
        }
    }
}

bool Run::gdbLogFailed() {
    if (!gdbLog_ || gdbLog_->failure().empty()) return false;
    std::fprintf(stderr, "zqhost: cannot write the gdb log %s: %s\n", gdbLog_->path().c_str(),
                 gdbLog_->failure().c_str());
    return true;
}

int Run::finish(int status, bool quiet) {
    // The guest runs on as it did before zqhost came, whatever ended the run.
    if (live_ && !live_->endAndSay() && status == 0) status = kExitNotLetGo;
    live_.reset();
    if (!quiet) {
        // Closed, and a write to them that failed said, whatever ends zqhost; such a failure
        // makes the status non-zero when nothing else went wrong.
        bool logFailed = gdbLogFailed();
        bool writeFailed = reportWriteFailures();
        if ((logFailed || writeFailed) && status == 0) status = kExitWriteFailed;
    }
    return ending::status(status);
}

}  // namespace

int runZqhost(const Options& options) {
    return Run(options).run();
}

}  // namespace zqhost
