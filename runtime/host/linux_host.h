// The Linux host: the platform the console runtime runs on, put together from the parts in
// this folder (terminal modes and signals, the input thread, frames, the child hand-over,
// redirected standard streams, clocks, the printer destinations and sound).
//
// The one rule: the host only makes system calls and hands their results over; what a key,
// a frame or a program's end means is decided above it.
#pragma once

#include <memory>

#include "runtime/platform.h"

namespace rt::host {

// Settings the host reads from its environment once, at start-up.
struct HostSettings {
    bool trueColor = false;  // the terminal takes 24-bit colour
};

HostSettings settingsFromEnvironment();

std::unique_ptr<Platform> makeLinuxHost(const HostSettings& settings);

}  // namespace rt::host
