#include "host/debugger/machinelog.h"

#include <cstdio>

#include "host/common/errors.h"
#include "host/common/files.h"
#include "machine/machine.h"

namespace zqhost {

void openMachineLog(const std::string& path) {
    // A file's folder must be there: it is never made.
    if (std::string problem = outputFolderProblem(path); !problem.empty())
        throw HostError("cannot write the machine log " + path + ": " + problem);
    try {
        zqm::machine().log().open(path);
    } catch (const zqm::LogError& e) {
        // The machine knows nothing of the host's errors; its one error becomes the host's.
        throw HostError(e.what());
    }
}

bool reportWriteFailures() {
    auto& log = zqm::machine().log();
    log.close();
    if (log.writeFailure().empty()) return false;
    std::fprintf(stderr, "zqhost: cannot write the machine log %s: %s\n", log.path().c_str(),
                 log.writeFailure().c_str());
    return true;
}

}  // namespace zqhost
