// zqhost: the stand-in debugger that loads a zquser plug-in.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/debugger.h"
#include "host/files.h"
#include "host/plugin.h"
#include "host/runner.h"
#include "host/script.h"
#include "host/target.h"
#include "host/terminal.h"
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

std::filesystem::path executableDirectory() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(".") : self.parent_path();
}

std::string defaultPlugin(int build) {
    auto lib = executableDirectory() / ".." / "lib";
    return (lib / (build == 16 ? "ZQUSER16.so" : "zquser32.so")).lexically_normal().string();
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
    CLI::App app{"zqhost: loads a zquser plug-in and drives it like its debugger"};
    std::string pluginPath, targetPath, scriptPath, snapshotDir = ".", machineLog;
    int build = 32;
    bool info = false;
    auto* pluginOpt = app.add_option("--plugin", pluginPath, "the plug-in shared library to load");
    app.add_option("--build", build, "pick this installation's zquser32 or ZQUSER16")
        ->check(CLI::IsMember({32, 16}))
        ->excludes(pluginOpt);
    app.add_option("--target", targetPath, "target description (TOML)");
    app.add_option("--script", scriptPath, "run headless from a script (- for standard input)");
    app.add_option("--snapshots", snapshotDir, "folder for the files that snapshot writes");
    app.add_option("--machine-log", machineLog, "write one line per platform call");
    app.add_flag("--info", info, "print the plug-in's module name, description and exports");
    app.set_version_flag("--version", std::string("zqhost ") + ZQ_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int status = app.exit(e);
        return status == 0 ? 0 : kExitUsage;
    }
    if (pluginPath.empty()) pluginPath = defaultPlugin(build);
    if (!machineLog.empty() && !zqm::machine().log().open(machineLog)) {
        std::fprintf(stderr, "zqhost: cannot write the machine log %s\n", machineLog.c_str());
        return kExitUsage;
    }

    try {
        if (info) {
            printInfo(zqhost::readPluginInfo(pluginPath));
            return 0;
        }
        zqhost::Target target =
            targetPath.empty() ? zqhost::parseTarget(zqhost::sampleTargetText(), "<sample>", ".")
                               : zqhost::loadTargetFile(targetPath);
        std::vector<zqhost::ScriptCommand> commands;
        std::string scriptName = scriptPath == "-" ? "<stdin>" : scriptPath;
        if (!scriptPath.empty()) commands = zqhost::parseScript(readScript(scriptPath), scriptName);

        auto plugin = zqhost::Plugin::open(pluginPath);
        zqhost::Debugger debugger(*plugin, std::move(target));
        if (scriptPath.empty()) {
            std::string error;
            auto terminal = zqhost::Terminal::open(error);
            if (!terminal) {
                std::fprintf(stderr, "zqhost: %s\n", error.c_str());
                return kExitUsage;
            }
            int status = zqhost::runTerminalSession(debugger, *terminal);
            terminal->release();
            return finished(status);
        }
        zqhost::ScriptRunner runner(debugger, std::move(commands), scriptName, snapshotDir);
        return finished(runner.run());
    } catch (const zqhost::LoadError& e) {
        std::fprintf(stderr, "zqhost: %s\n", e.what());
        return kExitUsage;
    } catch (const zqhost::InputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return finished(kExitUsage);
    } catch (const std::exception& e) {
        // The terminal, if it was in use, is already given back: it went with the stack.
        std::fprintf(stderr, "zqhost: %s\n", e.what());
        return 1;
    }
}
