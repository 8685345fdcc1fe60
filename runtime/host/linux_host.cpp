// STUB: being written.
#include "runtime/host.h"
