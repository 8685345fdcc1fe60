// The front door's command line, usage text and printed-output line.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drawrun/options_table.h"
#include "numpick/options_table.h"
#include "runtime/launch/options.h"

namespace rt::launch {
namespace {

// Checks the launch code shared by two programs: reading the command line, choosing the tone
// output, and building the usage, failure and printed-output texts. Each program is described by a
// ProgramInfo, so the same functions give different answers for numpick and drawrun.
// parseCommandLine returns an action plus an error text or option values, and the values sit in an
// array indexed by constants from drawrun's table. Another test walks the setting tables
// themselves, because the parser and the help rely on their entries being complete and consistent.
const ProgramInfo& Numpick = selector::NumpickProgram;
const ProgramInfo& Drawrun = simulation::DrawrunProgram;
using simulation::MaxDraws;
using simulation::MaxSeed;

// This and the two readers below index the value array with drawrun's constants, so they are used
// on lines parsed for drawrun.
int64_t threadsOf(const CommandLine& line) {
    return line.own[simulation::ThreadsValue];
}
int64_t drawsOf(const CommandLine& line) {
    return line.own[simulation::DrawsValue];
}
int64_t seedOf(const CommandLine& line) {
    return line.own[simulation::SeedValue];
}

TEST(LaunchOptions, CommandLineTable) {
    struct Case {
        const ProgramInfo* program;
        std::vector<std::string_view> args;
        CommandLine::Action action;
        // Compared for drawrun rows that end in Run; 0 there means the option was not given.
        int threads;
        std::string error;  // for Fail
    };
    // Numbers must be plain decimal digits: "08" is 8, while "1e9", " 4" and "2x" are refused. Too
    // many threads is not an error but is cut to 256, whereas a draw count or seed out of range is
    // refused. When an option is repeated the last value wins. A shortened option is reported by
    // its full name, so "--thr=x" complains about '--threads', but an unknown one is echoed as
    // typed, value included.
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
        // Scripted runs: only drawrun takes them; malformed values are refused like --threads'.
        {&Numpick, {"--draws", "5"}, CommandLine::Fail, 0, "unknown option '--draws'"},
        {&Numpick, {"--seed=5"}, CommandLine::Fail, 0, "unknown option '--seed=5'"},
        {&Drawrun, {"--draws"}, CommandLine::Fail, 0, "option '--draws' needs a number"},
        {&Drawrun, {"--seed"}, CommandLine::Fail, 0, "option '--seed' needs a number"},
        {&Drawrun,
         {"--draws", "0"},
         CommandLine::Fail,
         0,
         "option '--draws' needs a whole number of draws from 1, not '0'"},
        {&Drawrun,
         {"--draws=1e6"},
         CommandLine::Fail,
         0,
         "option '--draws' needs a whole number of draws from 1, not '1e6'"},
        {&Drawrun,
         {"--draws", "9223372036854775807"},
         CommandLine::Fail,
         0,
         "option '--draws' needs a whole number of draws from 1, not '9223372036854775807'"},
        {&Drawrun,
         {"--draws", "99999999999999999999999"},
         CommandLine::Fail,
         0,
         "option '--draws' needs a whole number of draws from 1, not '99999999999999999999999'"},
        {&Drawrun,
         {"--seed", "16777216"},
         CommandLine::Fail,
         0,
         "option '--seed' needs a whole number from 0 to 16777215, not '16777216'"},
        {&Drawrun,
         {"--seed", "-1"},
         CommandLine::Fail,
         0,
         "option '--seed' needs a whole number from 0 to 16777215, not '-1'"},
        {&Drawrun,
         {"--seed="},
         CommandLine::Fail,
         0,
         "option '--seed' needs a whole number from 0 to 16777215, not ''"},
        {&Drawrun, {"--drawsx=3"}, CommandLine::Fail, 0, "unknown option '--drawsx=3'"},
        // The GNU way: a long option by a prefix that names only it, "--" ends the options,
        // short options bundled; a value where an option takes none is no such option.
        {&Drawrun, {"--thr", "4"}, CommandLine::Run, 4, ""},
        {&Drawrun, {"--t=5"}, CommandLine::Run, 5, ""},
        {&Numpick, {"--he"}, CommandLine::Help, 0, ""},
        {&Numpick, {"--vers"}, CommandLine::Version, 0, ""},
        {&Drawrun, {"--thr"}, CommandLine::Fail, 0, "option '--threads' needs a number"},
        {&Drawrun,
         {"--thr=x"},
         CommandLine::Fail,
         0,
         "option '--threads' needs a whole number from 1, not 'x'"},
        {&Drawrun, {"--threads", "3", "--"}, CommandLine::Run, 3, ""},
        {&Drawrun, {"--", "--help"}, CommandLine::Fail, 0, "unexpected argument '--help'"},
        {&Numpick, {"--", "-h"}, CommandLine::Fail, 0, "unexpected argument '-h'"},
        {&Numpick, {"--"}, CommandLine::Run, 0, ""},
        {&Numpick, {"-hx"}, CommandLine::Help, 0, ""},
        {&Numpick, {"-xh"}, CommandLine::Fail, 0, "unknown option '-x'"},
        {&Numpick, {"--help=x"}, CommandLine::Fail, 0, "unknown option '--help=x'"},
        {&Numpick, {"--version=2"}, CommandLine::Fail, 0, "unknown option '--version=2'"},
        {&Drawrun, {"--threads=4", "extra"}, CommandLine::Fail, 0, "unexpected argument 'extra'"},
        {&Drawrun, {"--threadsx", "4"}, CommandLine::Fail, 0, "unknown option '--threadsx'"},
        // The first thing that decides wins: help before a later bad argument, a bad argument
        // before a later help.
        {&Drawrun, {"--threads", "2", "--help"}, CommandLine::Help, 0, ""},
        {&Numpick, {"--bogus", "--help"}, CommandLine::Fail, 0, "unknown option '--bogus'"},
        {&Numpick, {"extra", "--help"}, CommandLine::Fail, 0, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        // The label rebuilds the command line, so a failed row can be told from its neighbours in
        // the output.
        std::string label = std::string(c.program->name);
        for (auto a : c.args) label += " " + std::string(a);
        CommandLine got = parseCommandLine(*c.program, c.args);
        EXPECT_EQ(got.action, c.action) << label;
        // The rows that run drawrun give no draws or seed, so both must hold their not-given
        // values. For the seed that is -1, because 0 is a seed a user may ask for.
        if (c.action == CommandLine::Run && c.program == &Drawrun) {
            EXPECT_EQ(threadsOf(got), c.threads) << label;
            EXPECT_EQ(drawsOf(got), 0) << label;
            EXPECT_EQ(seedOf(got), -1) << label;
        }
        if (c.action == CommandLine::Fail) {
            EXPECT_EQ(got.error, c.error) << label;
        }
    }
}

TEST(LaunchOptions, ScriptedRunValuesAreRead) {
    struct Case {
        std::vector<std::string_view> args;
        // 0 when --draws is absent, which cannot be mistaken for a request because the parser
        // refuses 0.
        int64_t draws;
        int32_t seed;
    };
    // The limits are accepted here and refused one step further in the table above:
    // 9223372036854775806 is MaxDraws, one below the largest int64_t, and 16777215 is MaxSeed.
    // Leading zeros do not switch to octal, so "007" is 7.
    const Case cases[] = {
        {{"--draws", "1"}, 1, -1},
        {{"--draws=1000000000"}, 1'000'000'000, -1},
        {{"--draws", "9223372036854775806"}, MaxDraws, -1},
        {{"--seed", "0"}, 0, 0},
        {{"--seed=16777215"}, 0, MaxSeed},
        {{"--seed", "007", "--draws", "12", "--threads", "3"}, 12, 7},
        {{"--draws", "5", "--draws", "6"}, 6, -1},
        // Prefixes that name one option each.
        {{"--dr", "5", "--se=3"}, 5, 3},
    };
    for (const Case& c : cases) {
        CommandLine got = parseCommandLine(Drawrun, c.args);
        // A refused line ends the test here with the parser's message, before its values are read.
        ASSERT_EQ(got.action, CommandLine::Run) << got.error;
        EXPECT_EQ(drawsOf(got), c.draws);
        EXPECT_EQ(seedOf(got), c.seed);
    }
}

TEST(LaunchOptions, UsageNamesTheKeysTheEnvironmentAndTheExitStatuses) {
    const std::string n = usageText(Numpick);
    const std::string d = usageText(Drawrun);
    // rfind with position 0 can match at the very start or not at all, so a result of 0 means the
    // text begins with this synopsis. The newline in the pattern also proves that nothing follows
    // the last option.
    EXPECT_EQ(n.rfind("Usage: numpick [-h | --help] [--version]\n", 0), 0u) << n;
    EXPECT_EQ(
        d.rfind("Usage: drawrun [--threads N] [--draws N] [--seed S] [-h | --help] [--version]\n",
                0),
        0u)
        << d;
    EXPECT_NE(d.find("  --draws N "), std::string::npos) << d;
    EXPECT_NE(d.find("  --seed S "), std::string::npos) << d;
    for (const std::string* text : {&n, &d}) {
        // The blank in "LPT1 " matters: without it, LPT1_TIMEOUT would satisfy the search even if
        // the entry for LPT1 itself were gone.
        for (const char* word :
             {"LPT1 ", "LPT1_TIMEOUT", "LPT1_RESERVE", "DRAWRUN_THREADS", "ESCDELAY", "lpt1.prn",
              "TERM ", "COLORTERM", "NO_COLOR", "Exit status", "  0  ", "  1  ", "  2  "})
            EXPECT_NE(text->find(word), std::string::npos) << word << " in\n" << *text;
    }
    EXPECT_NE(n.find("  5         exit\n"), std::string::npos) << n;
    EXPECT_NE(d.find("  Esc       ends the draws"), std::string::npos) << d;
    // Only numpick starts other programs; its key 3 passes DRAWRUN_THREADS on.
    EXPECT_NE(n.find("COMSPEC"), std::string::npos) << n;
    // The help is built per program, so what must be absent is checked as well as what must be
    // present.
    EXPECT_EQ(d.find("COMSPEC"), std::string::npos) << d;
    EXPECT_NE(n.find("passed on to drawrun"), std::string::npos) << n;
    EXPECT_NE(d.find("when --threads is not given"), std::string::npos) << d;
    // numpick mentions DRAWRUN_THREADS but has no such option of its own, and its help must not
    // suggest one.
    EXPECT_EQ(n.find("--threads"), std::string::npos);
    EXPECT_EQ(n.find("--draws"), std::string::npos);
    // Every setting a program refuses at start is named with the status, and one rule for an
    // empty value.
    for (const std::string* text : {&n, &d}) {
        EXPECT_NE(text->find("0 to 10000 (default 25)"), std::string::npos) << *text;
        EXPECT_NE(text->find("empty value is taken as not set"), std::string::npos) << *text;
    }
    // The line break and indent are part of the pattern, so a change in how the help wraps fails
    // here too. The newline after the last name pins the end of the list: drawrun's stops at
    // DRAWRUN_THREADS, while numpick's goes on to NUMPICK_SOUND.
    EXPECT_NE(d.find("bad LPT1_TIMEOUT,\n     LPT1_RESERVE, ESCDELAY or DRAWRUN_THREADS\n"),
              std::string::npos)
        << d;
    EXPECT_NE(
        n.find(
            "bad LPT1_TIMEOUT,\n     LPT1_RESERVE, ESCDELAY, DRAWRUN_THREADS or NUMPICK_SOUND\n"),
        std::string::npos)
        << n;
}

TEST(LaunchOptions, ToneOutputTable) {
    struct Case {
        // nullptr stands for a variable that is not set; an empty string must give the same
        // result.
        const char* setting;
        bool remote;
        // nullopt means the setting is refused, which differs from ToneOutput::Off, a valid choice
        // of silence.
        std::optional<ToneOutput> output;
    };
    // The remote flag decides only when there is no setting: Bell if remote, Speaker if not. A
    // given value wins over it, so "speaker" stays Speaker on a remote session. Matching is exact,
    // so "Bell" with a capital and "speaker " with a trailing blank are refused.
    const Case cases[] = {
        {nullptr, false, ToneOutput::Speaker},  {nullptr, true, ToneOutput::Bell},
        {"", false, ToneOutput::Speaker},       {"", true, ToneOutput::Bell},
        {"speaker", true, ToneOutput::Speaker}, {"bell", false, ToneOutput::Bell},
        {"off", true, ToneOutput::Off},         {"off", false, ToneOutput::Off},
        {"Bell", false, std::nullopt},          {"speaker ", false, std::nullopt},
        {"none", true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toneOutputFor(c.setting, c.remote), c.output)
            << (c.setting ? c.setting : "unset") << " remote " << c.remote;
    // Only a program that sounds a tone names the setting.
    const std::string t = usageText(Numpick);
    EXPECT_NE(t.find("NUMPICK_SOUND"), std::string::npos) << t;
    EXPECT_NE(t.find("DRAWRUN_THREADS or NUMPICK_SOUND"), std::string::npos) << t;
    EXPECT_EQ(usageText(Drawrun).find("NUMPICK_SOUND"), std::string::npos);
}

// Every table's entries say what they are, how they are refused and what they set, so the
// reader, the help and the checks have what they need from each.
TEST(LaunchTables, EveryEntryIsComplete) {
    for (const ProgramInfo* program : {&Numpick, &Drawrun}) {
        const std::string help = usageText(*program);
        // Shared across both tables of one program, so a program setting that repeats a runtime
        // setting's name is caught as well as a repeat within one table.
        std::vector<std::string_view> names;
        for (std::span<const Setting> table : {runtimeSettings(), program->settings}) {
            for (const Setting& s : table) {
                const std::string name(s.option.empty() ? s.variable : s.option);
                SCOPED_TRACE(std::string(program->name) + " " + name);
                // Together with the next check this demands exactly one of option and variable: a
                // nonempty name rules out neither, and the next line rules out both.
                EXPECT_FALSE(name.empty());
                EXPECT_TRUE(s.option.empty() || s.variable.empty());
                // Counted before the name is added, so 0 is right for a first appearance.
                EXPECT_EQ(std::count(names.begin(), names.end(), name), 0);
                // Stores the table's own view and not the local string, which is gone at the end
                // of this pass and would leave the list dangling.
                names.push_back(s.option.empty() ? s.variable : s.option);
                const bool refusable = s.type == ValueType::Whole || s.type == ValueType::Count ||
                                       s.type == ValueType::Size || s.type == ValueType::Choice;
                // Works in both directions: a type that can refuse a value needs the text saying
                // what it expects, and a type that cannot refuse must not carry one.
                EXPECT_EQ(!s.expects.empty(), refusable);
                if (s.type == ValueType::Whole || s.type == ValueType::Count) {
                    EXPECT_LE(s.min, s.max);
                }
                if (s.type == ValueType::Choice) {
                    // A choice setting needs at least a first choice, or no value could ever
                    // match.
                    EXPECT_FALSE(s.choices[0].empty());
                }
                // The slot is an index into the array of option values, so it must stay below that
                // array's size. -1 marks an entry with no slot.
                EXPECT_LT(s.own, OwnValues);
                if (!s.option.empty()) {
                    EXPECT_TRUE(s.option.starts_with("--"));
                    EXPECT_FALSE(s.valueName.empty());
                    // An option must have a slot, since that is where callers find its value; a
                    // variable may do without.
                    EXPECT_GE(s.own, 0);
                    // Looks for the bracketed form in the synopsis, such as " [--draws N]", which
                    // ties the usage line to the table entry.
                    EXPECT_NE(help.find(" [" + name + " " + std::string(s.valueName) + "]"),
                              std::string::npos);
                }
                if (!s.help.empty()) {
                    EXPECT_NE(help.find("  " + name + " "), std::string::npos);
                }
                if (s.type == ValueType::AskedByProgram) {
                    // The program reads such a setting itself, so the entry may name neither a
                    // slot nor a target to set and exists for its help text.
                    EXPECT_EQ(s.own, -1);
                    EXPECT_EQ(s.sets, -1);
                    EXPECT_FALSE(s.help.empty());
                }
                if (!s.unlessOption.empty()) {
                    const auto& own = program->settings;
                    // The option that overrides this setting is looked up in the program's own
                    // table, even for a runtime setting. A misspelt name would otherwise go
                    // unnoticed.
                    EXPECT_TRUE(std::any_of(own.begin(), own.end(), [&](const Setting& o) {
                        return o.option == s.unlessOption;
                    }));
                }
            }
        }
    }
}

TEST(LaunchOptions, FailureIsTheErrorAndAHint) {
    EXPECT_EQ(failureText(Numpick, "unknown option '--bogus'"),
              "numpick: unknown option '--bogus'\n"
              "Try 'numpick --help' for more information.\n");
    // An argument's control characters, an escape sequence among them, are shown as '?'.
    EXPECT_EQ(failureText(Drawrun, "unexpected argument '\x1b]2;x\x07\x1b[2J\x9b'"),
              "drawrun: unexpected argument '?]2;x??[2J?'\n"
              "Try 'drawrun --help' for more information.\n");
}

// Builds one program's share of the printed output for the tables below. A reserveStop other than
// 0 sets both the reserve and the flag that it stopped the run; 0 leaves the flag clear and fills
// in a reserve of 1 GB.
PrintedPart part(std::string noun, std::string destination, bool file, uint64_t bytes,
                 unsigned pages, unsigned failed = 0, uint64_t reserveStop = 0) {
    PrintedPart p;
    p.noun = std::move(noun);
    p.figures.destination = std::move(destination);
    p.figures.file = file;
    p.figures.bytes = bytes;
    p.figures.pages = pages;
    p.figures.failedJobs = failed;
    p.figures.reserve = reserveStop != 0 ? reserveStop : 1u << 30;
    p.figures.stoppedByReserve = reserveStop != 0;
    return p;
}

TEST(LaunchOptions, PrintedLineTable) {
    struct Case {
        std::vector<PrintedPart> parts;
        std::string line;
    };
    // Parts with the same destination are added up, and equal nouns share one count: 2048 and 1024
    // bytes from two logs give "+3.0 KB" and "2 simulation logs". For a file or device the page
    // count is shown as a number of reports or logs. For a destination starting with '|' it is a
    // number of jobs, no size is shown, and failures are taken off first: 2 jobs with 1 failed
    // read "1 job, 1 job failed". A part that printed nothing adds no text unless a job failed or
    // the reserve stopped it.
    const Case cases[] = {
        {{}, ""},
        {{part("report", "", false, 0, 0)}, ""},
        {{part("report", "lpt1.prn", true, 0, 0)}, ""},
        {{part("report", "lpt1.prn", true, 3174, 2)},
         "Printer output: lpt1.prn (+3.1 KB this run: 2 reports)"},
        {{part("report", "/tmp/out.txt", true, 512, 1)},
         "Printer output: /tmp/out.txt (+512 bytes this run: 1 report)"},
        {{part("report", "lpt1.prn", true, 1, 1)},
         "Printer output: lpt1.prn (+1 byte this run: 1 report)"},
        // A device is not added to: no plus.
        {{part("simulation log", "/dev/null", false, 5u << 20, 1)},
         "Printer output: /dev/null (5.0 MB this run: 1 simulation log)"},
        // numpick's own report and the log of the drawrun its menu started, in one line.
        {{part("report", "lpt1.prn", true, 303, 1),
          part("simulation log", "lpt1.prn", true, (41u << 20) + 700 * 1024, 1)},
         "Printer output: lpt1.prn (+41.7 MB this run: 1 report, 1 simulation log)"},
        {{part("report", "", false, 0, 0), part("simulation log", "lpt1.prn", true, 2048, 1),
          part("simulation log", "lpt1.prn", true, 1024, 1)},
         "Printer output: lpt1.prn (+3.0 KB this run: 2 simulation logs)"},
        {{part("report", "|lp -d office", false, 5000, 2)},
         "Printer output sent to |lp -d office (2 jobs)"},
        {{part("report", "|lpr", false, 80, 1)}, "Printer output sent to |lpr (1 job)"},
        // A failed job is never counted as sent.
        {{part("report", "|lpr", false, 80, 1, 1)}, "Printer output sent to |lpr (1 job failed)"},
        {{part("report", "|lpr", false, 80, 1), part("simulation log", "|lpr", false, 80, 1, 1)},
         "Printer output sent to |lpr (1 job, 1 job failed)"},
        {{part("report", "|lpr", false, 0, 1, 1)}, "Printer output sent to |lpr (1 job failed)"},
        // The reserve that stopped a run is named, with the setting that moves it, even when it
        // refused the first byte.
        {{part("simulation log", "lpt1.prn", true, 3u << 20, 1, 0, 1u << 20)},
         "Printer output: lpt1.prn (+3.0 MB this run: 1 simulation log), stopped at the 1.0 MB "
         "free-space reserve (LPT1_RESERVE)"},
        {{part("report", "lpt1.prn", true, 0, 0, 0, 1u << 30)},
         "Printer output: lpt1.prn (nothing this run), stopped at the 1.0 GB free-space "
         "reserve (LPT1_RESERVE)"},
        // A destination, or a record forged, shows its control characters as '?': they
        // cannot set the window's title or clear the screen.
        {{part("simulation log", "\x1b]2;owned\x07\x1b[2J", true, 512, 1)},
         "Printer output: ?]2;owned??[2J (+512 bytes this run: 1 simulation log)"},
        {{part("log\x1b[2J", "|lpr\r", false, 80, 1)}, "Printer output sent to |lpr? (1 job)"},
        // Another destination gets a line of its own.
        {{part("report", "lpt1.prn", true, 100, 1),
          part("simulation log", "/dev/null", false, 9, 1)},
         "Printer output: lpt1.prn (+100 bytes this run: 1 report)\n"
         "Printer output: /dev/null (9 bytes this run: 1 simulation log)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // An exact comparison, so the absence of a final newline is checked too, and no output at
        // all must give an empty string.
        EXPECT_EQ(printedLine(c.parts), c.line);
    }
}

TEST(LaunchOptions, PrintedRecordsRoundTripAndOddLinesAreNone) {
    // The first part has a reserve stop and the second has failed jobs and a tab in its
    // destination. Fields are separated by tabs, so that tab survives only if the destination is
    // the last field and is taken whole.
    for (const PrintedPart& p :
         {part("simulation log", "lpt1.prn", true, 43'725'824, 1, 0, 1u << 20),
          part("report", "|lp -d 'a\tb'", false, 80, 3, 2)}) {
        const std::string record = printedRecord(p);
        EXPECT_EQ(record.back(), '\n');
        // One newline, at the end, keeps a record to a single line, so several can follow one
        // another and still be told apart.
        EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
        const std::optional<PrintedPart> back = parsePrintedRecord(record);
        // Stops before the pointer-style reads below, which need a value to be present.
        ASSERT_TRUE(back) << record;
        EXPECT_EQ(back->noun, p.noun);
        EXPECT_EQ(back->figures.destination, p.figures.destination);
        EXPECT_EQ(back->figures.file, p.figures.file);
        EXPECT_EQ(back->figures.bytes, p.figures.bytes);
        EXPECT_EQ(back->figures.pages, p.figures.pages);
        EXPECT_EQ(back->figures.failedJobs, p.figures.failedJobs);
        EXPECT_EQ(back->figures.reserve, p.figures.reserve);
        EXPECT_EQ(back->figures.stoppedByReserve, p.figures.stoppedByReserve);
    }
    // In order: nothing, a tag without fields, an empty destination, a letter where a number
    // belongs, and a wrong tag. Each must give no record at all rather than one that is partly
    // filled.
    for (const char* odd : {"", "printed", "printed\treport\t1\t2\t3\t4\t5\t6\t",
                            "printed\treport\t1\tx\t3\t4\t5\t6\tlpt1.prn",
                            "other\treport\t1\t2\t3\t4\t5\t6\tlpt1.prn"})
        EXPECT_FALSE(parsePrintedRecord(odd)) << odd;
}

TEST(LaunchOptions, SizeTextTable) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    // Sizes go up in steps of 1024 with one decimal, except plain bytes: 1075 is 1.0498 KB and
    // shows as 1.0, while 1126 is 1.0996 KB and shows as 1.1. The unit is settled after rounding,
    // so 1048575, which would read "1024.0 KB", becomes "1.0 MB". PB is the last unit, so the
    // largest count runs on to 16384.0 there. The ull suffixes keep shifts such as 1023 << 30 from
    // overflowing 32 bits.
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
        {1023ull << 30, "1023.0 GB"},
        {5000ull << 30, "4.9 TB"},
        // The largest reserve that can be set, and the largest count.
        {1ull << 50, "1.0 PB"},
        {UINT64_MAX, "16384.0 PB"},
    };
    for (const Case& c : cases) EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace rt::launch
