// The plug-in's program-wide variables, all layers' of them (each recorded where it is defined:
// base/programstate.h), back as a freshly loaded library has them. The debugger loads the
// library once per process and the entry points never need this; the unit tests, which run
// many sessions in one process, start and end each so.
#pragma once

namespace zquser {

// The trace log is forgotten, not closed: whoever opened it closes it.
void resetPluginState();

}  // namespace zquser
