// The child hand-over: the console given to the command interpreter and taken back. Keys
// typed ahead go with it, the terminal's modes are the ones found at start-up while it runs,
// and afterwards the cursor is where the child left it.
//
// The one rule: while the child runs, this program neither reads nor writes the terminal; the
// input thread is stopped before and started again after.
#pragma once

#include <string>
#include <vector>

#include "runtime/core/keys.h"
#include "runtime/platform.h"

namespace rt::host {

class InputThread;
class StandardStreams;

InterpreterEnd handOverToChild(InputThread& input, StandardStreams& streams, bool inTty,
                               bool outTty, const std::string& path, const std::string& tail,
                               std::vector<KeyEvent> typedAhead);

}  // namespace rt::host
