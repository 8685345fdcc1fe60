// The front door's command line, usage text and printed-output line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/launch/options.h"

namespace rt::launch {
namespace {

const ProgramInfo Numpick{"numpick", "NUMPICK", "Quick picks.", "  1  list\n", Program::Numpick};
const ProgramInfo Drawrun{"drawrun", "DRAWRUN", "Draws.", "  Esc  end\n", Program::Drawrun};

TEST(LaunchOptions, CommandLineTable) {
    struct Case {
        const ProgramInfo* program;
        std::vector<std::string_view> args;
        CommandLine::Action action;
        int threads;
        std::string error;  // for Fail
    };
    const Case cases[] = {
        {&Numpick, {}, CommandLine::Run, 0, ""},
        {&Numpick, {"-h"}, CommandLine::Help, 0, ""},
        {&Numpick, {"--help"}, CommandLine::Help, 0, ""},
        {&Numpick, {"--version"}, CommandLine::Version, 0, ""},
        {&Numpick, {"--bogus"}, CommandLine::Fail, 0, "unknown option '--bogus'"},
        {&Numpick, {"-x"}, CommandLine::Fail, 0, "unknown option '-x'"},
        {&Numpick, {"extra"}, CommandLine::Fail, 0, "unexpected argument 'extra'"},
        {&Numpick, {"-"}, CommandLine::Fail, 0, "unexpected argument '-'"},
        // Only drawrun takes --threads.
        {&Numpick, {"--threads", "4"}, CommandLine::Fail, 0, "unknown option '--threads'"},
        {&Drawrun, {"--threads", "4"}, CommandLine::Run, 4, ""},
        {&Drawrun, {"--threads=12"}, CommandLine::Run, 12, ""},
        {&Drawrun, {"--threads", "100000"}, CommandLine::Run, 256, ""},
        {&Drawrun, {"--threads", "08"}, CommandLine::Run, 8, ""},
        {&Drawrun, {"--threads", "2", "--threads", "6"}, CommandLine::Run, 6, ""},
        {&Drawrun,
         {"--threads", "1e9"},
         CommandLine::Fail,
         0,
         "option '--threads' needs a whole number from 1, not '1e9'"},
        {&Drawrun,
         {"--threads", " 4"},
         CommandLine::Fail,
         0,
         "option '--threads' needs a whole number from 1, not ' 4'"},
        {&Drawrun, {"--threads"}, CommandLine::Fail, 0, "option '--threads' needs a number"},
        {&Drawrun,
         {"--threads", "0"},
         CommandLine::Fail,
         0,
         "option '--threads' needs a whole number from 1, not '0'"},
        {&Drawrun,
         {"--threads=-3"},
         CommandLine::Fail,
         0,
         "option '--threads' needs a whole number from 1, not '-3'"},
        {&Drawrun,
         {"--threads", "2x"},
         CommandLine::Fail,
         0,
         "option '--threads' needs a whole number from 1, not '2x'"},
        {&Drawrun,
         {"--threads="},
         CommandLine::Fail,
         0,
         "option '--threads' needs a whole number from 1, not ''"},
        // The first thing that decides wins: help before a later bad argument, a bad argument
        // before a later help.
        {&Drawrun, {"--threads", "2", "--help"}, CommandLine::Help, 0, ""},
        {&Numpick, {"--bogus", "--help"}, CommandLine::Fail, 0, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        std::string label = std::string(c.program->name);
        for (auto a : c.args) label += " " + std::string(a);
        CommandLine got = parseCommandLine(*c.program, c.args);
        EXPECT_EQ(got.action, c.action) << label;
        if (c.action == CommandLine::Run) {
            EXPECT_EQ(got.threads, c.threads) << label;
        }
        if (c.action == CommandLine::Fail) {
            EXPECT_EQ(got.error, c.error) << label;
        }
    }
}

TEST(LaunchOptions, UsageNamesTheKeysTheEnvironmentAndTheExitStatuses) {
    const std::string n = usageText(Numpick);
    const std::string d = usageText(Drawrun);
    EXPECT_EQ(n.rfind("Usage: numpick [--help] [--version]\n", 0), 0u) << n;
    EXPECT_EQ(d.rfind("Usage: drawrun [--threads N] [--help] [--version]\n", 0), 0u) << d;
    for (const std::string* text : {&n, &d}) {
        for (const char* word : {"LPT1 ", "LPT1_TIMEOUT", "DRAWRUN_THREADS", "ESCDELAY", "lpt1.prn",
                                 "NO_COLOR", "Exit status", "  0  ", "  1  ", "  2  "})
            EXPECT_NE(text->find(word), std::string::npos) << word << " in\n" << *text;
    }
    EXPECT_NE(n.find("  1  list\n"), std::string::npos) << n;
    EXPECT_NE(d.find("  Esc  end\n"), std::string::npos) << d;
    // Only numpick starts other programs; its key 3 passes DRAWRUN_THREADS on.
    EXPECT_NE(n.find("COMSPEC"), std::string::npos) << n;
    EXPECT_EQ(d.find("COMSPEC"), std::string::npos) << d;
    EXPECT_NE(n.find("passed on to drawrun"), std::string::npos) << n;
    EXPECT_NE(d.find("when --threads is not given"), std::string::npos) << d;
    EXPECT_EQ(n.find("--threads"), std::string::npos);
}

TEST(LaunchOptions, FailureIsTheErrorAndAHint) {
    EXPECT_EQ(failureText(Numpick, "unknown option '--bogus'"),
              "numpick: unknown option '--bogus'\n"
              "Try 'numpick --help' for more information.\n");
}

TEST(LaunchOptions, PrintedLineTable) {
    struct Case {
        PrintedSummary printed;
        std::string line;
    };
    const Case cases[] = {
        {{0, 0, ""}, ""},
        {{0, 0, "lpt1.prn"}, ""},
        {{3174, 2, "lpt1.prn"}, "Printer output: lpt1.prn (2 reports, 3.1 KB)"},
        {{512, 1, "/tmp/out.txt"}, "Printer output: /tmp/out.txt (1 report, 512 bytes)"},
        {{1, 1, "lpt1.prn"}, "Printer output: lpt1.prn (1 report, 1 byte)"},
        {{5000, 2, "|lp -d office"}, "Printer output sent to |lp -d office (2 jobs)"},
        {{80, 1, "|lpr"}, "Printer output sent to |lpr (1 job)"},
    };
    for (const Case& c : cases) EXPECT_EQ(printedLine(c.printed), c.line) << c.printed.bytes;
}

TEST(LaunchOptions, SizeTextTable) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {1075, "1.0 KB"},
        {1126, "1.1 KB"},
        {1048575, "1.0 MB"},
        {1048576, "1.0 MB"},
        {5u << 20, "5.0 MB"},
        {3ull << 30, "3.0 GB"},
        {5000ull << 30, "5000.0 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace rt::launch
