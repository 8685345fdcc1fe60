// One command line: the built-in date and time dialogs, or a program looked up and started.
#include "cmdshell/cmdshell.h"

#include <strings.h>

#include <ostream>

namespace cmdshell {
namespace {

bool equalsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

// The built-ins are matched first and in any letter case, so a program called date or time found
// in dirs is never started from here. A line without words does nothing.
void runCommandLine(const std::string& command, std::istream& in, std::ostream& out,
                    SystemClock& clock, const std::vector<std::string>& dirs,
                    const Interaction& how) {
    std::vector<std::string> words = splitWords(command);
    if (words.empty()) return;
    const std::string& name = words[0];
    if (equalsNoCase(name, "date")) {
        runDate(in, out, clock, join(words, 1), how);
        return;
    }
    if (equalsNoCase(name, "time")) {
        runTime(in, out, clock, join(words, 1), how);
        return;
    }
    std::string path = findProgram(name, dirs);
    if (path.empty()) {
        out << "Bad command or file name\n" << std::flush;
        return;
    }
    // Text still buffered in out has to leave before the program starts, or it could appear after
    // the program's own output.
    out << std::flush;
    std::vector<std::string> args(words.begin() + 1, words.end());
    // Only a negative result is reported; any other value is dropped.
    if (runExternal(path, args) < 0) out << "Cannot run " << name << '\n' << std::flush;
}

}  // namespace cmdshell
