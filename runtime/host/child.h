// Starting the command interpreter as a child process and waiting for it (the process side
// of the child hand-over).
//
// The one rule: only whether the interpreter could be started matters; its exit status is
// its own affair.
#pragma once

#include <string>

#include "runtime/platform.h"

namespace rt::host {

// Runs the interpreter at path with the command tail ("/C command" or empty) and waits for it;
// the child inherits the environment and the terminal, and its exit status is ignored.
// Ran, OutOfMemory when it could not be started for lack of memory (or room for the
// arguments), Failed for any other start failure (missing file, no permission, bad format,
// no descriptor or process to be had); then reason names the interpreter and why.
InterpreterStart runInterpreterProcess(const std::string& path, const std::string& tail,
                                       std::string& reason);

// The command interpreter `name` installed with the running executable: in `dirFromProgram`
// (relative to the executable's directory), or beside the executable. Empty for no name.
std::string defaultInterpreterPath(const std::string& name, const std::string& dirFromProgram);

}  // namespace rt::host
