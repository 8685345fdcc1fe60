// cmdshell's own command line: the invocation switch (/C and the command, --help, --version)
// and the texts it answers with. Pure: strings in, strings out.
#pragma once

#include <string>
#include <vector>

namespace cmdshell {

// What the command line asked for: run a command, show the usage line (nothing given), the
// help or the version, or fail on an argument it does not take.
struct Invocation {
    enum Action { Usage, Run, Help, Version, Fail };
    Action action = Usage;
    std::string command;
    std::string error;  // Fail: the one-line message, without the program name
};

// args are argv[1..]: "/C" (or "/c") followed by the command words, joined by one blank; a
// single "/C command" argument is accepted too. Alone, -h or --help and --version.
Invocation parseInvocation(const std::vector<std::string>& args);

std::string usageLine();
// The text of --help.
std::string helpText();
// Exit status for an argument it does not take.
inline constexpr int ExitBadArguments = 2;

}  // namespace cmdshell
