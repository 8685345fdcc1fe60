#include "selector/selector.h"

namespace selector {

void selectorMain() {}

}  // namespace selector
