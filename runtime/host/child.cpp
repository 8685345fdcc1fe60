// Runs the command interpreter as a child process: the interpreter found, argv from the
// command tail, and whether it could be started (the rule: child.h).
#include "runtime/host/child.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/posix/posix.h"

namespace rt::host {
namespace {

using posix::isExecutableFile;
using posix::joinPath;

// A bare name is looked up beside the running executable, then on PATH; empty when absent.
std::string resolve(const std::string& path) {
    if (path.find('/') != std::string::npos) return path;
    if (path.empty()) return "";
    for (const std::string& entry : posix::programDirectories()) {
        std::string candidate = joinPath(entry, path);
        if (isExecutableFile(candidate)) return candidate;
    }
    return "";
}

// The command after the switch goes over as one argument; the interpreter takes it whole.
std::vector<std::string> argumentsFor(const std::string& path, std::string tail) {
    while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n')) tail.pop_back();
    std::vector<std::string> args{path};
    if (tail.empty()) return args;
    bool isSwitch = tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'C' || tail[1] == 'c') &&
                    (tail.size() == 2 || tail[2] == ' ');
    if (!isSwitch) {
        args.push_back(tail);
        return args;
    }
    args.push_back(tail.substr(0, 2));
    if (tail.size() > 3) args.push_back(tail.substr(3));
    return args;
}

InterpreterStart startFailure(int err) {
    return err == ENOMEM || err == E2BIG ? InterpreterStart::OutOfMemory : InterpreterStart::Failed;
}

}  // namespace

InterpreterStart runInterpreterProcess(const std::string& path, const std::string& tail,
                                       std::string& reason) {
    if (path.empty()) {
        reason = "no command interpreter";
        return InterpreterStart::Failed;
    }
    std::string program = resolve(path);
    if (program.empty()) {
        reason = path + ": not found";
        return InterpreterStart::Failed;
    }
    posix::ChildRun run = posix::runAndWait(argumentsFor(program, tail));
    if (!run.startError) return InterpreterStart::Ran;
    reason = program + ": " + std::strerror(run.startError);
    return startFailure(run.startError);
}

std::string defaultInterpreterPath(const std::string& name, const std::string& dirFromProgram) {
    if (name.empty()) return "";
    std::string dir = posix::executableDirectory();
    if (dir.empty()) return name;
    // Installed, it is in its own directory; in the build tree, beside the program.
    if (!dirFromProgram.empty()) {
        std::string installed = joinPath(joinPath(dir, dirFromProgram), name);
        char resolved[PATH_MAX];
        if (isExecutableFile(installed) && realpath(installed.c_str(), resolved)) return resolved;
    }
    return joinPath(dir, name);
}

}  // namespace rt::host
