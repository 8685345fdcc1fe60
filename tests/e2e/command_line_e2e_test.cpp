// The programs' command lines: --help and --version on standard output with status 0, any
// other argument one error line and a hint on standard error with status 2, and none of them
// touches the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"

namespace e2e {
namespace {

struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string outStart;  // standard output starts with it ("" : standard output is empty)
    std::string err;       // standard error, whole
};

TEST(CommandLine, OptionsTable) {
    const std::string version = PROJECT_VERSION;
    const Case cases[] = {
        {"numpick", {"--version"}, 0, "numpick " + version + "\n", ""},
        {"drawrun", {"--version"}, 0, "drawrun " + version + "\n", ""},
        {"cmdshell", {"--version"}, 0, "cmdshell " + version + "\n", ""},
        {"numpick", {"--help"}, 0, "Usage: numpick [-h | --help] [--version]\n", ""},
        {"numpick", {"-h"}, 0, "Usage: numpick [-h | --help] [--version]\n", ""},
        {"drawrun",
         {"--help"},
         0,
         "Usage: drawrun [--threads N] [--draws N] [--seed S] [-h | --help] [--version]\n",
         ""},
        {"drawrun",
         {"--seed", "16777216"},
         2,
         "",
         "drawrun: option '--seed' needs a whole number from 0 to 16777215, not '16777216'\n"
         "Try 'drawrun --help' for more information.\n"},
        {"drawrun",
         {"--draws", "x"},
         2,
         "",
         "drawrun: option '--draws' needs a whole number of draws from 1, not 'x'\n"
         "Try 'drawrun --help' for more information.\n"},
        {"cmdshell", {"--help"}, 0, "Usage: cmdshell /C command\n", ""},
        {"cmdshell", {"-h"}, 0, "Usage: cmdshell /C command\n", ""},
        {"numpick",
         {"--bogus"},
         2,
         "",
         "numpick: unknown option '--bogus'\nTry 'numpick --help' for more information.\n"},
        {"numpick",
         {"extra"},
         2,
         "",
         "numpick: unexpected argument 'extra'\nTry 'numpick --help' for more information.\n"},
        {"drawrun",
         {"--threads", "0"},
         2,
         "",
         "drawrun: option '--threads' needs a whole number from 1, not '0'\n"
         "Try 'drawrun --help' for more information.\n"},
        {"drawrun",
         {"--threads"},
         2,
         "",
         "drawrun: option '--threads' needs a number\nTry 'drawrun --help' for more "
         "information.\n"},
        {"numpick",
         {"--threads", "2"},
         2,
         "",
         "numpick: unknown option '--threads'\nTry 'numpick --help' for more information.\n"},
        {"cmdshell",
         {"--bogus"},
         2,
         "",
         "cmdshell: unknown option '--bogus'\nTry 'cmdshell --help' for more information.\n"},
        {"cmdshell",
         {"date"},
         2,
         "",
         "cmdshell: unexpected argument 'date'\nTry 'cmdshell --help' for more information.\n"},
        // /C as before: the command runs.
        {"cmdshell", {"/C", "nosuchprogram"}, 0, "Bad command or file name\n", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string label = c.program;
        for (const auto& a : c.args) label += " " + a;
        Options options;
        options.args = c.args;
        RunResult r = runRedirected(c.program, "", std::nullopt, dir, options);
        EXPECT_EQ(r.status, c.status) << label;
        if (c.outStart.empty()) {
            EXPECT_EQ(r.out, "") << label;
        } else {
            EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << label << ":\n" << r.out;
        }
        EXPECT_EQ(r.err, c.err) << label;
        // Nothing for a terminal: no escape sequence on either stream.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << label;
    }
}

// The help of each program names what a user needs to know.
TEST(CommandLine, HelpNamesTheKeysTheEnvironmentAndTheExitStatuses) {
    TempDir dir;
    for (const char* name : {"numpick", "drawrun"}) {
        Options options;
        options.args = {"--help"};
        RunResult r = runRedirected(name, "", std::nullopt, dir, options);
        for (const char* word : {"LPT1 ", "LPT1_TIMEOUT", "default 30", "DRAWRUN_THREADS",
                                 "ESCDELAY", "lpt1.prn", "NO_COLOR", "Exit status", "Esc"})
            EXPECT_NE(r.out.find(word), std::string::npos) << name << ": " << word;
    }
    Options options;
    options.args = {"--help"};
    std::string numpick = runRedirected("numpick", "", std::nullopt, dir, options).out;
    std::string drawrun = runRedirected("drawrun", "", std::nullopt, dir, options).out;
    EXPECT_NE(numpick.find("  5  "), std::string::npos);
    // Only numpick starts other programs.
    EXPECT_NE(numpick.find("COMSPEC"), std::string::npos);
    EXPECT_EQ(drawrun.find("COMSPEC"), std::string::npos);
}

// Help and version on a terminal write no escape sequence either, and leave its modes alone.
TEST(CommandLine, HelpOnATerminalTakesNothingOver) {
    Options options;
    options.args = {"--help"};
    PtyProgram p("numpick", options);
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_EQ(p.transcript().find('\x1b'), std::string::npos);
    EXPECT_NE(p.transcript().find("Usage: numpick"), std::string::npos);
}

}  // namespace
}  // namespace e2e
