#include "simulation/threads.h"

namespace simulation {

const char* const UsageText =
    "Usage: drawrun [--threads N]\n"
    "  The Mirva*Zentola lottery simulation on the terminal: draws until Esc, a printed log\n"
    "  of the winners. Printer output goes to the destination named by the LPT1 environment\n"
    "  variable (default: the file lpt1.prn in the current directory; a path; or |command\n"
    "  to pipe it to a print command).\n"
    "  --threads N  draw on N threads (1: on the program's own thread alone); the default is\n"
    "               DRAWRUN_THREADS from the environment, else every CPU drawrun may run on\n"
    "  --help       show this text\n"
    "  --version    show the version\n";

std::optional<int> parseThreadCount(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > MaxThreads) value = MaxThreads + 1;
    }
    if (value < 1) return std::nullopt;
    return value > MaxThreads ? MaxThreads : static_cast<int>(value);
}

namespace {

std::string badValue(std::string_view where, std::string_view value) {
    return "drawrun: " + std::string(where) +
           " must be a whole number of threads from 1 up, not \"" + std::string(value) + "\"";
}

}  // namespace

ThreadChoice chooseThreads(const std::vector<std::string_view>& args,
                           std::optional<std::string_view> environment, int cpus) {
    ThreadChoice choice;
    choice.threads = cpus < 1 ? 1 : cpus > MaxThreads ? MaxThreads : cpus;
    std::optional<std::string_view> option;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "--threads") {
            if (i + 1 == args.size()) {
                choice.error = "drawrun: --threads needs a number of threads";
                return choice;
            }
            option = args[++i];
        } else if (a.substr(0, 10) == "--threads=") {
            option = a.substr(10);
        }
    }
    // The command line wins; the environment is not looked at then.
    std::optional<std::string_view> text = option ? option : environment;
    if (!text) return choice;
    if (std::optional<int> n = parseThreadCount(*text)) {
        choice.threads = *n;
    } else {
        choice.error = badValue(option ? "--threads" : "DRAWRUN_THREADS", *text);
    }
    return choice;
}

}  // namespace simulation
