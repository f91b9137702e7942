// Compiled as a file of the system's user-interface layer would be: with that layer's include
// root and nothing else. The machine is not in that root, so this must not compile.
#include "machine/machine.h"
