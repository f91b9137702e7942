// uisel: the Selector Window that the hot key opens.
#pragma once

#include <cstdint>

namespace zquser {

// Runs the selector browser as a modal pop-up; returns when the user has closed it, with the
// debugger's screen, text window and cursor restored.
void runSelectorPopup(uint32_t targetProcess);

}  // namespace zquser
