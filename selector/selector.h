// numpick: the title screen, the menu loop and its actions.
#pragma once

namespace selector {

void selectorMain();

}  // namespace selector
