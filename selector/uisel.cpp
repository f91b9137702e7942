#include "selector/uisel.h"

namespace zquser {

// The Selector Window itself comes with the window toolkit; until then the pop-up closes at
// once and the hot key is only consumed.
void runSelectorPopup(uint32_t /*targetProcess*/) {}

}  // namespace zquser
