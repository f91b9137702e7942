#include "base/options.h"

#include <cstdlib>
#include <cstring>

#include "base/programstate.h"

namespace zquser {

int ShowPOLL = 0;
ZQ_PROGRAM_STATE(ShowPOLL);
int ShowMALLOC = 0;
ZQ_PROGRAM_STATE(ShowMALLOC);

void readOptions(const char* value) {
    if (!value) return;
    if (std::strstr(value, "-p")) ShowPOLL = 1;
    if (std::strstr(value, "-m")) ShowMALLOC = 1;
}

const char* logPathFromEnvironment() {
    // An empty ZQUSERLOG still counts as set: ZQUSER is then not read.
    if (const char* path = std::getenv("ZQUSERLOG")) return path;
    return std::getenv("ZQUSER");
}

}  // namespace zquser
