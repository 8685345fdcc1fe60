// STUB: being written.
#include "runtime/console.h"
namespace rt {
}  // namespace rt
