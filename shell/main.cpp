// cmdshell: runs the one command given after /C, then ends with status 0; --version alone
// shows the version.
#include <iostream>
#include <string>
#include <vector>

#include "project_version.h"
#include "runtime/host/posix.h"
#include "shell/cmdshell.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << (argc > 0 ? argv[0] : "cmdshell") << ' ' << rt::ProgramVersion << '\n';
        return 0;
    }
    cmdshell::Invocation inv = cmdshell::parseInvocation(args);
    if (!inv.run) {
        std::cout << cmdshell::usageLine() << '\n';
        return 0;
    }
    rt::posix::stopWithFamily();
    cmdshell::RealClock clock;
    cmdshell::runCommandLine(inv.command, std::cin, std::cout, clock, cmdshell::searchDirectories(),
                             cmdshell::terminalInteraction());
    std::cout.flush();
    return 0;
}
