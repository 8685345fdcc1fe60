// The Linux host: the controlling terminal in raw mode, a reader thread that decodes keys and
// ticks frames, the diff renderer, signals that always give the terminal back, real clocks,
// the LPT1 destinations and child processes.
#pragma once

#include <string_view>

namespace rt::host {

// Runs a program's entry on the Linux console; returns the exit status (0). Handles --help and
// --version; every other argument is ignored.
int runOnLinux(std::string_view moduleName, int argc, char** argv, void (*entry)());

}  // namespace rt::host
