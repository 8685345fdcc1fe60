// The front door's texts and the reading of the command line. Pure: strings in, strings out.
#include "runtime/launch/options.h"

#include <cstdio>

#include "runtime/core/text.h"

namespace rt::launch {

namespace {

CommandLine failed(std::string message) {
    CommandLine c;
    c.action = CommandLine::Fail;
    c.error = std::move(message);
    return c;
}

}  // namespace

CommandLine parseCommandLine(const ProgramInfo& program,
                             const std::vector<std::string_view>& args) {
    CommandLine result;
    const bool takesThreads = program.program == Program::Drawrun;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "-h" || a == "--help") {
            result.action = CommandLine::Help;
            return result;
        }
        if (a == "--version") {
            result.action = CommandLine::Version;
            return result;
        }
        if (takesThreads && (a == "--threads" || a.starts_with("--threads="))) {
            std::string_view value;
            if (a == "--threads") {
                if (i + 1 >= args.size()) return failed("option '--threads' needs a number");
                value = args[++i];
            } else {
                value = a.substr(sizeof "--threads=" - 1);
            }
            result.threads = parseCount(value, MaxThreads).value_or(0);
            if (result.threads == 0)
                return failed("option '--threads' needs a whole number from 1, not '" +
                              std::string(value) + "'");
            continue;
        }
        if (a.size() > 1 && a[0] == '-') return failed("unknown option '" + std::string(a) + "'");
        return failed("unexpected argument '" + std::string(a) + "'");
    }
    return result;
}

std::string usageText(const ProgramInfo& p) {
    const std::string name(p.name);
    const bool takesThreads = p.program == Program::Drawrun;
    std::string t;
    t += "Usage: " + name + (takesThreads ? " [--threads N]" : "") + " [--help] [--version]\n";
    t += std::string(p.summary) + "\n\n";
    t += "Keys:\n";
    t += p.keys;
    t += "\nOptions:\n";
    if (takesThreads)
        t += "  --threads N    draw on N threads (default: DRAWRUN_THREADS, else one per CPU)\n";
    t += "  -h, --help     show this text and exit\n";
    t += "  --version      show the version and exit\n";
    t += "\nEnvironment:\n";
    t += "  LPT1           where printer output goes: a file or device path, or |command to\n"
         "                 pipe it to a print command. Default: the file lpt1.prn in the\n"
         "                 current directory, appended to.\n";
    t += "  LPT1_TIMEOUT   whole seconds, 1 to 3600 (default 30), that a printer may take\n"
         "                 nothing before the program reports Device timeout\n";
    if (p.program == Program::Numpick) {
        t += "  COMSPEC        the command interpreter for menu keys 3 and 4 (default: the\n"
             "                 cmdshell installed beside the program)\n";
        t += "  DRAWRUN_THREADS  threads the simulation of key 3 draws on (default: one per\n"
             "                 CPU); passed on to drawrun\n";
    }
    if (takesThreads) t += "  DRAWRUN_THREADS  threads to draw on, when --threads is not given\n";
    t += "  ESCDELAY       milliseconds to wait after Esc for the rest of a key's sequence\n"
         "                 (default 25); not needed on terminals with the kitty keyboard\n"
         "                 protocol, where Esc is taken at once\n";
    t += "  COLORTERM      truecolor or 24bit: the exact palette in 24-bit colour\n";
    t += "  NO_COLOR is not followed: the screen is a replica of a colour console.\n";
    t += "\nExit status:\n";
    t += "  0  once the program has started, on every way out (run-time errors too)\n";
    t += "  1  the terminal cannot show the screen (TERM unset, or it cannot place the cursor)\n";
    t += takesThreads ? "  2  a command-line argument it does not take, or a bad LPT1_TIMEOUT or\n"
                        "     DRAWRUN_THREADS\n"
                      : "  2  a command-line argument it does not take, or a bad LPT1_TIMEOUT\n";
    return t;
}

std::string failureText(const ProgramInfo& program, std::string_view error) {
    const std::string name(program.name);
    return name + ": " + std::string(error) + "\nTry '" + name + " --help' for more information.\n";
}

std::string sizeText(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // 1023.96 KB would read 1024.0 KB: that is 1.0 MB.
    while (value >= 1023.95 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, units[unit]);
    return buf;
}

std::string printedLine(const PrintedSummary& printed) {
    if (printed.bytes == 0) return {};
    const unsigned n = printed.reports;
    if (!printed.destination.empty() && printed.destination[0] == '|')
        return "Printer output sent to " + printed.destination + " (" + std::to_string(n) +
               (n == 1 ? " job)" : " jobs)");
    return "Printer output: " + printed.destination + " (" + std::to_string(n) +
           (n == 1 ? " report, " : " reports, ") + sizeText(printed.bytes) + ")";
}

}  // namespace rt::launch
