// Runs the command interpreter as a child process: the interpreter found, argv from the
// command tail, and whether it could be started (the rule: child.h).
#include "runtime/host/child.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/posix/posix.h"

// The build names the command interpreter installed with the programs, and where it lives
// relative to the program's directory.
#if !defined(INTERPRETER_NAME) || !defined(INTERPRETER_DIR_FROM_PROGRAM)
#error "the build defines INTERPRETER_NAME and INTERPRETER_DIR_FROM_PROGRAM"
#endif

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

std::string defaultInterpreterPath() {
    std::string dir = posix::executableDirectory();
    if (dir.empty()) return INTERPRETER_NAME;
    // Installed, it is in the helper directory; in the build tree, beside the program.
    std::string installed = joinPath(joinPath(dir, INTERPRETER_DIR_FROM_PROGRAM), INTERPRETER_NAME);
    char resolved[PATH_MAX];
    if (isExecutableFile(installed) && realpath(installed.c_str(), resolved)) return resolved;
    return joinPath(dir, INTERPRETER_NAME);
}

}  // namespace rt::host
