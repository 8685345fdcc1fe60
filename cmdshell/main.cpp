// cmdshell: runs the one command given after /C, then ends with status 0; --help and
// --version alone show the help and the version; any other argument is refused (status 2).
#include <iostream>
#include <string>
#include <vector>

#include "cmdshell/cmdshell.h"
#include "project_version.h"
#include "runtime/posix/posix.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    cmdshell::Invocation inv = cmdshell::parseInvocation(args);
    switch (inv.action) {
        case cmdshell::Invocation::Usage:
            std::cout << cmdshell::usageLine() << '\n';
            return 0;
        case cmdshell::Invocation::Help:
            std::cout << cmdshell::helpText();
            return 0;
        case cmdshell::Invocation::Version:
            std::cout << "cmdshell " << rt::ProgramVersion << '\n';
            return 0;
        case cmdshell::Invocation::Fail:
            std::cerr << "cmdshell: " << inv.error
                      << "\nTry 'cmdshell --help' for more information.\n";
            return cmdshell::ExitBadArguments;
        case cmdshell::Invocation::Run:
            break;
    }
    rt::posix::stopWithFamily();
    cmdshell::RealClock clock;
    cmdshell::runCommandLine(inv.command, std::cin, std::cout, clock, cmdshell::searchDirectories(),
                             cmdshell::terminalInteraction());
    std::cout.flush();
    return 0;
}
