// The machine log (--machine-log), the one file the host writes during a run whose failure
// does not stop the run: it is said once, at the end.
#pragma once

#include <string>

namespace zqhost {

// Opens the machine log at `path`. Throws HostError when it cannot be created.
void openMachineLog(const std::string& path);

// Closes the machine log and, when a write to it failed, says so on standard error
// ("zqhost: cannot write the machine log FILE: No space left on device"); true then.
bool reportWriteFailures();

}  // namespace zqhost
