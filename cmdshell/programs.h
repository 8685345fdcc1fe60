// What cmdshell asks of the system: the real clock, the program lookup and the program start.
//
// The one rule: the clock is set only here, and only at a dialog's request.
#pragma once

#include <string>
#include <vector>

#include "cmdshell/dialogs.h"

namespace cmdshell {

// The real clock: clock_gettime/localtime_r to read, clock_settime(CLOCK_REALTIME) to set.
class RealClock : public SystemClock {
public:
    LocalTime now() override;
    int setLocal(const LocalTime& t) override;
};

// Whether standard input is a terminal, and a wait for one key on it (no echo, no Enter
// needed); the wait is empty when standard input or output is not a terminal.
Interaction terminalInteraction();

// The first executable regular file in dirs whose name matches `name` without regard to case
// (an exact match wins within a directory); a name with a slash is taken as a path. Empty
// when nothing fits.
std::string findProgram(const std::string& name, const std::vector<std::string>& dirs);

// Starts the program at path with argv = {path, args...}, without a shell, and waits for it.
// Returns its exit status, or -1 when it could not be started.
int runExternal(const std::string& path, const std::vector<std::string>& args);

// Where programs are looked for: cmdshell's own directory (the build tree), the games
// directory where it is installed as numpick's helper, then PATH.
std::vector<std::string> searchDirectories();

}  // namespace cmdshell
