// The small command interpreter that numpick hands its command lines to: the invocation
// switch, the date and time dialogs, and the lookup and start of other programs.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cmdshell/dialogs.h"
#include "cmdshell/invocation.h"
#include "cmdshell/programs.h"
#include "cmdshell/words.h"

namespace cmdshell {

// Carries out one command line.
void runCommandLine(const std::string& command, std::istream& in, std::ostream& out,
                    SystemClock& clock, const std::vector<std::string>& dirs,
                    const Interaction& how = {});

}  // namespace cmdshell
