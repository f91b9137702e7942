// Compiled as a file of the host's terminal would be: with that folder's include root. The
// debugger sits above the terminal, so this must not compile.
#include "host/debugger/debugger.h"
