// The child hand-over: the console given to the command interpreter and taken back. Keys
// typed ahead go with it, the terminal's modes are the ones found at start-up while it runs,
// and afterwards the cursor is where the child left it.
//
// The one rule: while the child runs, this program neither reads nor writes the terminal; the
// input thread is stopped before and started again after.
#pragma once

#include <string>
#include <vector>

#include "runtime/keys.h"

namespace rt::host {

class InputThread;
class StandardStreams;

struct ChildEnd {
    int error = 0;      // 0, or the run-time error to raise (5, 7)
    int cursorRow = 0;  // where the child left the terminal's cursor (1-based); 0: not known
    int cursorColumn = 0;
};

ChildEnd handOverToChild(InputThread& input, StandardStreams& streams, bool inTty, bool outTty,
                         const std::string& path, const std::string& tail,
                         std::vector<KeyEvent> typedAhead);

}  // namespace rt::host
