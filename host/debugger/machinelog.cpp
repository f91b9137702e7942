#include "host/debugger/machinelog.h"

#include <cstdio>

#include "machine/machine.h"

namespace zqhost {

bool reportWriteFailures() {
    auto& log = zqm::machine().log();
    log.close();
    if (log.writeFailure().empty()) return false;
    std::fprintf(stderr, "zqhost: cannot write the machine log %s: %s\n", log.path().c_str(),
                 log.writeFailure().c_str());
    return true;
}

}  // namespace zqhost
