/*
 * Binds each command line option to a field of Options through CLI11, so that a field whose option
 * is absent keeps the struct's default. Rules between options are declared where the option is
 * added, except one that accepts either of two options and is checked after the parse. A parse
 * that ends the program gives an exit status; otherwise missing host names are filled in and the
 * run may go on.
 */
#include "host/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "host/usage.h"

namespace zqhost {

std::optional<int> parseCommandLine(int argc, char** argv, Options& o) {
    CLI::App app{"zqhost: runs the zquser debugger plug-in on a simulated PC or a live one"};
    auto* pluginOpt =
        app.add_option("--plugin", o.pluginPath, "the plug-in shared library to load");
    app.add_option("--build", o.build, "pick this installation's zquser32 or ZQUSER16")
        ->check(CLI::IsMember({32, 16}))
        ->excludes(pluginOpt);
    auto* targetOpt = app.add_option("--target", o.targetPath, "target description (TOML)");
    auto* gdbOpt =
        app.add_option("--gdb", o.gdbAddress,
                       "the debuggee is a live PC: an x86 emulator's gdb stub at HOST:PORT (QEMU's "
                       "-gdb); read-only")
            ->excludes(targetOpt);
    // Needing --gdb also keeps this apart from --qmp-log, since --gdb and --qmp exclude each
    // other: a run has one log at most.
    app.add_option("--gdb-log", o.gdbLogPath,
                   "write every packet sent to and received from the gdb stub, with times")
        ->needs(gdbOpt);
    auto* qmpOpt = app.add_option("--qmp", o.qmpAddress,
                                  "the debuggee is a live PC that gdb debugs, followed through "
                                  "QEMU's QMP monitor at PATH (a unix socket) or HOST:PORT")
                       ->excludes(targetOpt)
                       ->excludes(gdbOpt);
    // needs() called for both options would demand both at once, so "--gdb or --qmp" is tested by
    // hand once the parse is done.
    auto* ramOpt =
        app.add_option("--ram,--gdb-ram", o.gdbRamPath,
                       "read guest memory from the guest's RAM as the emulator shares it in this "
                       "file (QEMU's memory-backend-file, share=on), the stub or monitor for the "
                       "rest");
    auto* qmpLogOpt = app.add_option("--qmp-log", o.qmpLogPath,
                                     "write every line sent to and received from QMP, with times");
    qmpLogOpt->needs(qmpOpt);
    // A vector option would otherwise take all the plain words after it; with this each --break
    // takes one value and is repeated for more.
    app.add_option("--break", o.breaks,
                   "with --gdb: a breakpoint at ADDR (SEL:OFF or linear, expressions allowed; "
                   "repeatable)")
        ->allow_extra_args(false);
    app.add_option("--symbols", o.symbolFiles,
                   "the debuggee's symbols from FILE[@BIAS]: an ELF file, a System.map or an nm "
                   "listing, BIAS (hexadecimal) added to each address (repeatable)")
        ->allow_extra_args(false);
    auto* scriptOpt = app.add_option("--script", o.scriptPath,
                                     "run headless from a script (- for standard input)");
    app.add_option("-c", o.commandLines,
                   "run this script command headless, then end (repeatable, in order)")
        ->excludes(scriptOpt)
        ->allow_extra_args(false);
    app.add_option("--snapshots", o.snapshotDir, "folder for the files that snapshot writes");
    app.add_option("--machine-log", o.machineLog, "write one line per platform call");
    app.add_flag("--info", o.info, "print the plug-in's module name, description and exports");
    app.set_help_flag("-h,--help", "print this help and end");
    app.set_version_flag("--version", std::string("zqhost ") + ZQ_VERSION,
                         "print zqhost's version and end");
    setUsage(app);
    try {
        // The hand-made check throws inside the same try, so its error is worded and ended like
        // CLI11's own.
        app.parse(argc, argv);
        if (ramOpt->count() && !gdbOpt->count() && !qmpOpt->count())
            throw CLI::RequiresError("--ram", "--gdb or --qmp");
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too, with exit code 0; app.exit prints
        // their text.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fputs(usageError(app, e).c_str(), stderr);
        return kExitUsage;
    }
    // As in gdb, an address without a host is the local host's.
    if (!o.gdbAddress.empty() && o.gdbAddress.front() == ':')
        o.gdbAddress = "localhost" + o.gdbAddress;
    // The value may also be a socket path: ":4444" becomes "localhost:4444", while ":dir/sock" and
    // a lone ":" stay as given.
    if (o.qmpAddress.size() > 1 && o.qmpAddress.front() == ':' &&
        o.qmpAddress.find('/') == std::string::npos)
        o.qmpAddress = "localhost" + o.qmpAddress;
    return std::nullopt;
}

}  // namespace zqhost
