// zqhost: the stand-in debugger that loads a zquser plug-in. The command line's meaning is in
// options.cpp, the run's start and end in run.cpp.
#include "host/common/ending.h"
#include "host/options.h"
#include "host/run.h"

int main(int argc, char** argv) {
    zqhost::Options options;
    if (auto status = zqhost::parseCommandLine(argc, argv, options)) return *status;
    // From here on SIGINT, SIGTERM and SIGHUP end zqhost the way its other ends do.
    zqhost::ending::installHandlers();
    int status = zqhost::runZqhost(options);
    // Asked to end by a signal: it ends by that signal, now that all is let go and closed.
    if (zqhost::ending::requested()) zqhost::ending::exitNow(status);
    return status;
}
