// Starting the command interpreter as a child process and waiting for it (the process side
// of the child hand-over).
//
// The one rule: only whether the interpreter could be started matters; its exit status is
// its own affair.
#pragma once

#include <string>

namespace rt {

// Runs the interpreter at path with the command tail ("/C command" or empty) and waits for it;
// the child inherits the environment and the terminal, and its exit status is ignored.
// Returns 0 when the interpreter ran, 7 when it could not be started for lack of memory, 5 for
// any other start failure (missing file, no permission, bad format).
int runInterpreterProcess(const std::string& path, const std::string& tail);

// The cmdshell installed with the running executable: in its helper directory, or beside it.
std::string defaultInterpreterPath();

}  // namespace rt
