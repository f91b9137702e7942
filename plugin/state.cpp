#include "plugin/state.h"

#include "base/programstate.h"

namespace zquser {

void resetPluginState() {
    ProgramState::resetAll();
}

}  // namespace zquser
