// How many threads the draws may take, for drawrun's --threads and DRAWRUN_THREADS and for
// numpick, which checks the variable it passes on to the simulation of its menu.
#pragma once

namespace lottery {

// Threads beyond this count gain nothing and only cost memory.
inline constexpr int MaxThreads = 256;
// The default is one thread per CPU up to this many: past it the program's own thread, which
// takes every draw the workers make and prints every winner line, is the limit, and more
// workers only wait (and cost memory).
inline constexpr int DefaultMaxThreads = 16;

}  // namespace lottery
