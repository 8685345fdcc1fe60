// Small POSIX helpers shared by the host's child hand-over and by the command interpreter: where
// the running executable sits, the PATH walk, starting a program and waiting for it, and the local
// time.
//
// The one rule: between fork and exec only async-signal-safe calls; while a child runs, the
// terminal's interrupt and quit keys are the child's, and the waiting parent ignores them;
// signals sent to the parent reach the child, and the family ends together.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "runtime/core/calendar.h"

namespace rt::posix {

// The directory of the running executable; empty when it cannot be told.
std::string executableDirectory();
// A regular file this process may execute.
bool isExecutableFile(const std::string& path);
// dir/name, without doubling a slash; name alone for an empty dir.
std::string joinPath(const std::string& dir, const std::string& name);
// The entries of PATH in order, an empty entry as "."; none when PATH is unset.
std::vector<std::string> pathDirectories();
// Where a program named without a directory is looked for: beside the running executable
// (the three programs are installed side by side), then on PATH.
std::vector<std::string> programDirectories();

struct ChildRun {
    bool forked = false;  // a child process was created
    int startError = 0;   // errno of the failed fork or exec; 0 when the program ran
    int status = -1;      // its exit status, or 128 + the signal that ended it
};

// Runs argv[0] (a path; no shell, no search) with argv and the inherited environment, and
// waits for it to end, and for what it left running in this process group with the terminal
// as its input (a program it started, ending with it); what it left in the background is not
// waited for, only reaped once it has ended. The child ends with this process (it gets
// SIGTERM when this one dies). A SIGTERM, SIGHUP or SIGINT sent to this process meanwhile is
// passed on to the child; once the family has ended, this process ends by that signal (or by
// its own handler for it).
ChildRun runAndWait(const std::vector<std::string>& argv);

// For a program without a terminal of its own to give back (the command interpreter): a stop
// (Ctrl-Z, or SIGTSTP sent to it alone) stops the whole process group, and a continue sent to it
// alone continues the group, so that the family stops and goes on together.
void stopWithFamily();

// A stop of this process group can be continued: up the line of parents within the group, the
// first one outside it is of the same session (a job-control shell). False for an orphaned
// group, where nobody could continue it. Async-signal-safe.
bool stopCanBeContinued();

// The family's stop and continue, kept here once for every stop handler (the command
// interpreter's and the host's). stopFamily: a stop sent to this process alone (alone) stops the
// whole process group and is remembered; the keyboard's stop, which reaches the whole group by
// itself, stops only this process. continueFamily: after a remembered stop, the group goes on too.
// Async-signal-safe.
void stopFamily(bool alone);
void continueFamily();

// For a process about to die by a signal: the child being waited for is continued, so that
// the signal it gets when its parent dies can end it even if it was stopped.
// Async-signal-safe.
void continueWaitedChild();

// The local calendar time of a moment of the system's clock.
SystemTime localCalendarTime(std::time_t seconds, long nanoseconds);

}  // namespace rt::posix
