// The front door. One rule: the command line is read here, once, before anything is taken
// over; the program then runs on the chosen host through the console runtime.
#include "runtime/launch/launch.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "project_version.h"
#include "runtime/console.h"
#include "runtime/host/linux_host.h"
#include "runtime/printer.h"

namespace rt::launch {

namespace {

const char* Usage =
    "Usage: %s\n"
    "  Runs on the terminal; reads no arguments. Printer output goes to the destination\n"
    "  named by the LPT1 environment variable (default: the file lpt1.prn in the current\n"
    "  directory; a path; or |command to pipe it to a print command).\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

}  // namespace

int runOnConsole(std::string_view moduleName, int argc, char** argv, std::function<void()> entry) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help") {
            std::printf(Usage, argv[0]);
            return 0;
        }
        if (a == "--version") {
            std::printf("%s %s\n", argv[0], ProgramVersion);
            return 0;
        }
    }
    // Settings are checked before anything is taken over, so a bad one leaves the terminal
    // untouched.
    if (const char* timeout = std::getenv("LPT1_TIMEOUT");
        timeout != nullptr && *timeout != '\0' && !parsePrinterTimeout(timeout)) {
        std::fprintf(
            stderr, "%s: LPT1_TIMEOUT must be a whole number of seconds from 1 to %d, not \"%s\"\n",
            argv[0], MaxPrinterTimeout, timeout);
        return 2;
    }
    std::unique_ptr<Platform> host;
    try {
        host = host::makeLinuxHost(host::settingsFromEnvironment());
    } catch (const std::bad_alloc&) {
        // Nothing is taken over yet: the start-up report alone.
        std::fputs("\r\nOut of memory\r\n", stdout);
        return 0;
    }
    return runProgram(*host, moduleName, entry);
}

}  // namespace rt::launch
