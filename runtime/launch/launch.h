// The front door of a program: its command line, the choice of platform, and the run of its
// entry on the console runtime.
//
// The one rule: this is the only layer that knows both the console runtime and the host; the
// host never reaches up to the console, and the console never chooses its host.
#pragma once

#include <functional>
#include <string_view>

namespace rt::launch {

// Runs a program's entry on the Linux console; returns the exit status (0). Handles --help and
// --version; every other argument is ignored.
int runOnConsole(std::string_view moduleName, int argc, char** argv, std::function<void()> entry);

}  // namespace rt::launch
