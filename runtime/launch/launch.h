// The front door of a program: its command line, the terminal check, the choice of platform,
// the run of its entry on the console runtime, and the line on where the printout went.
//
// The one rule: this is the only layer that knows both the console runtime and the host; the
// host never reaches up to the console, and the console never chooses its host. The command
// line, the settings and the terminal are looked at here, once, before anything is taken
// over; the last word after the terminal is given back is the printed-output line (a program
// asked to end by a signal then ends by it).
#pragma once

#include <functional>

#include "runtime/launch/options.h"
#include "runtime/launch/settings.h"

namespace rt::launch {

// Runs a program's entry on the Linux console, given the settings its table and the runtime's
// read. Before anything is taken over: --help, --version, a bad argument or setting
// (status 2), and a terminal that cannot show the screen (status 1). Once the program has
// started the status is 0, or, asked to end by a signal, it ends by that signal after its
// closing line.
int runOnConsole(const ProgramInfo& program, int argc, char** argv,
                 std::function<void(const Settings&)> entry);

}  // namespace rt::launch
