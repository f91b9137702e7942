// The debugger's views (F3) of the texts the print commands make: the debugger shows them and
// this, above both, gives it the texts.
#pragma once

#include "host/debugger/debugger.h"

namespace zqhost {

// GDT, LDT, registers, IDT, TSS, pages and translate, in the menu's order.
void addViews(Debugger& debugger);

}  // namespace zqhost
