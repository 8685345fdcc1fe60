// The front door of a program: its command line, the terminal check, the choice of platform,
// the run of its entry on the console runtime, and the line on where the printout went.
//
// The one rule: this is the only layer that knows both the console runtime and the host; the
// host never reaches up to the console, and the console never chooses its host.
#pragma once

#include <functional>

#include "runtime/launch/options.h"

namespace rt::launch {

// Runs a program's entry on the Linux console. Before anything is taken over: --help,
// --version and a bad argument (status 2), and a terminal that cannot show the screen
// (status 1). Once the program has started the status is 0.
int runOnConsole(const ProgramInfo& program, int argc, char** argv, std::function<void()> entry);

}  // namespace rt::launch
