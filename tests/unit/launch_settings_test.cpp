// The settings read once at the front door: drawrun's thread count (--threads over
// DRAWRUN_THREADS over the CPUs), the printer's destination and time-out, the escape delay,
// the terminal's names and the menu mark; what is refused, and how.
#include <gtest/gtest.h>

#include <map>

#include "drawrun/options_table.h"
#include "numpick/options_table.h"
#include "runtime/launch/settings.h"

namespace rt::launch {
namespace {

// Bound by reference, so the loops below that take &Numpick and &Drawrun point at the programs'
// own tables and not at copies.
const ProgramInfo& Numpick = selector::NumpickProgram;
const ProgramInfo& Drawrun = simulation::DrawrunProgram;

using Env = std::map<std::string, std::string>;

// What the front door reads for the program with this environment and --threads option (0:
// not given).
SettingsRead read(const ProgramInfo& program, const Env& env, int option = 0, int cpus = 15) {
    // args holds views, so the digits need a named string that outlives both the parse and the
    // read. A temporary written inside the braces would leave the view dangling.
    const std::string threads = std::to_string(option);
    std::vector<std::string_view> args;
    if (option != 0) args = {"--threads", threads};
    const CommandLine line = parseCommandLine(program, args);
    // An EXPECT and not an ASSERT, because an ASSERT can't be used in a function that returns a
    // value. A bad command line is reported here with its own message, and the read goes on.
    EXPECT_EQ(line.action, CommandLine::Run) << line.error;
    // Variables come from the map alone through this lookup, so a DRAWRUN_THREADS set in the shell
    // that runs the tests can't reach a case by it. A missing name gives nullopt and an empty
    // value gives "", which lets the cases try the two apart.
    return readSettings(
        program, line,
        [&env](std::string_view name) -> std::optional<std::string> {
            auto it = env.find(std::string(name));
            if (it == env.end()) return std::nullopt;
            return it->second;
        },
        cpus);
}

// Each row goes through the whole path: command line, settings, then drawThreads. Two ceilings
// show in the rows: with 1000 CPUs and nothing asked for the answer is 16, while --threads 300
// gives 256. A number too big is lowered, even one of 23 digits, but text that isn't plain digits,
// or is zero, is refused. A CPU count of 0 still gives one thread.
TEST(LaunchSettings, ThreadsFromTheCommandLineThenTheEnvironmentThenTheCpus) {
    using OptEnv = std::optional<std::string>;
    struct Case {
        int option;  // --threads, 0 when not given
        OptEnv env;
        int cpus;
        // Rows with an error put 0 here, and it is not compared.
        int threads;        // when good
        const char* error;  // the start of the message, or nullptr
    } cases[] = {
        {0, std::nullopt, 15, 15, nullptr},
        {0, std::nullopt, 1, 1, nullptr},
        {0, std::nullopt, 0, 1, nullptr},
        // One per CPU up to 16 by default; more only when asked for.
        {0, std::nullopt, 16, 16, nullptr},
        {0, std::nullopt, 17, 16, nullptr},
        {0, std::nullopt, 1000, 16, nullptr},
        {0, "1000", 1000, 256, nullptr},
        {40, std::nullopt, 1000, 40, nullptr},
        {300, std::nullopt, 1000, 256, nullptr},
        {0, "4", 15, 4, nullptr},
        {0, "1", 15, 1, nullptr},
        {0, "08", 15, 8, nullptr},
        {0, "64", 15, 64, nullptr},
        {0, "256", 2, 256, nullptr},
        {0, "257", 2, 256, nullptr},
        {0, "99999999999999999999999", 2, 256, nullptr},
        {3, "7", 15, 3, nullptr},
        {5, std::nullopt, 1, 5, nullptr},
        // The environment is not looked at when the command line gives the count.
        {2, "abc", 15, 2, nullptr},
        {0, "0", 15, 0,
         "drawrun: DRAWRUN_THREADS must be a whole number of threads from 1 up, not \"0\"\n"
         "Try 'drawrun --help' for more information.\n"},
        {0, "-1", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {0, "abc", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {0, "1e9", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        // An empty value is the same as none.
        {0, "", 15, 15, nullptr},
        {0, " 4", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {0, "+4", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
        {0, "4.0", 15, 0, "drawrun: DRAWRUN_THREADS must be"},
    };
    for (const auto& c : cases) {
        Env env;
        // Set only when the row has a value, so that "unset" and "set but empty" stay two
        // different cases.
        if (c.env) env["DRAWRUN_THREADS"] = *c.env;
        SettingsRead got = read(Drawrun, env, c.option, c.cpus);
        std::string what = (c.env ? "env \"" + *c.env + "\"" : std::string("no env")) +
                           " --threads " + std::to_string(c.option);
        if (c.error) {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // refusal begins with the expected text. One row spells the message out to its end;
            // the others stop after "must be".
            EXPECT_EQ(got.refusal.rfind(c.error, 0), 0u) << what << ": " << got.refusal;
        } else {
            EXPECT_EQ(got.refusal, "") << what;
            EXPECT_EQ(simulation::drawThreads(got.settings), c.threads) << what;
        }
        // numpick checks the variable for the drawrun it starts: it takes what drawrun takes.
        if (c.env && c.option == 0) {
            // Rows with an option are left out because there the two may rightly differ: with
            // --threads 2 and "abc" drawrun never looks at the variable, while numpick, read here
            // without the option, would refuse it. Only acceptance is compared, not the wording,
            // since each message starts with its program's name.
            EXPECT_EQ(read(Numpick, env).refusal.empty(), got.refusal.empty()) << what;
        }
    }
    // numpick passes it on to the simulation of its menu, which would refuse a bad one over
    // the menu's screen: numpick refuses it at its own start, in one line.
    EXPECT_EQ(read(Numpick, {{"DRAWRUN_THREADS", "abc"}}).refusal,
              "numpick: DRAWRUN_THREADS must be a whole number of threads from 1 up, not "
              "\"abc\"\n");
    EXPECT_EQ(read(Numpick, {{"DRAWRUN_THREADS", "7"}}).refusal, "");
    EXPECT_EQ(read(Numpick, {{"DRAWRUN_THREADS", ""}}).refusal, "");
}

TEST(LaunchSettings, PrinterTimeoutWholeSecondsInRangeOnly) {
    const struct {
        const char* text;
        // Zero is free to mean refused, because the accepted range starts at 1. The limit is on
        // the value and not on the number of digits: "00002" is longer than "3600" and is still 2.
        int seconds;  // 0: refused
    } cases[] = {
        {"30", 30},
        {"1", 1},
        {"3600", 3600},
        {"0002", 2},
        {"00002", 2},
        {"", 30},
        {"0", 0},
        {"3601", 0},
        {"2.5", 0},
        {"-1", 0},
        {" 5", 0},
        {"5s", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        // Both programs must give the same verdict on the same text, and the refusal must carry
        // the name of the one that was asked.
        for (const ProgramInfo* program : {&Numpick, &Drawrun}) {
            SettingsRead got = read(*program, {{"LPT1_TIMEOUT", c.text}});
            if (c.seconds) {
                EXPECT_EQ(got.refusal, "") << c.text;
                EXPECT_EQ(got.settings.runtime.printer.timeoutSeconds, c.seconds) << c.text;
            } else {
                EXPECT_EQ(got.refusal, std::string(program->name) +
                                           ": LPT1_TIMEOUT must be a whole number of seconds "
                                           "from 1 to 3600, not \"" +
                                           c.text + "\"\n")
                    << c.text;
            }
        }
    }
    // Unset gives the same 30 seconds as the empty value in the table.
    EXPECT_EQ(read(Numpick, {}).settings.runtime.printer.timeoutSeconds, 30);
}

TEST(LaunchSettings, PrinterDestinationDefaultsToTheFileLpt1Prn) {
    const struct {
        std::optional<std::string> lpt1;
        // Compared character for character: the leading bar of a command stays in the destination,
        // and nothing is trimmed or split at this stage.
        std::string destination;
    } cases[] = {
        {std::nullopt, "lpt1.prn"},
        {"", "lpt1.prn"},
        {"/dev/usb/lp0", "/dev/usb/lp0"},
        {"|lp -d office", "|lp -d office"},
    };
    for (const auto& c : cases) {
        Env env;
        if (c.lpt1) env["LPT1"] = *c.lpt1;
        EXPECT_EQ(read(Numpick, env).settings.runtime.printer.destination, c.destination);
    }
}

TEST(LaunchSettings, EscDelayFromTheEnvironmentValue) {
    const struct {
        std::optional<std::string> value;
        // Zero is a legal delay, so the refused rows need -1 instead. Leading zeros don't make the
        // number octal: "025" is 25, where octal would give 21.
        int ms;  // -1: refused
    } cases[] = {
        {std::nullopt, 25}, {"", 25},      {"0", 0},   {"300", 300}, {"025", 25},  {"10000", 10000},
        {"10001", -1},      {"20000", -1}, {"-5", -1}, {"abc", -1},  {"12ms", -1}, {" 40", -1},
    };
    for (const auto& c : cases) {
        Env env;
        if (c.value) env["ESCDELAY"] = *c.value;
        for (const ProgramInfo* program : {&Numpick, &Drawrun}) {
            SettingsRead got = read(*program, env);
            if (c.ms >= 0) {
                EXPECT_EQ(got.refusal, "");
                EXPECT_EQ(got.settings.runtime.escDelayMs, c.ms) << c.value.value_or("unset");
            } else {
                // Reading *c.value is valid only because no row pairs an unset variable with a
                // refusal. A new row that did so would need its own branch.
                EXPECT_EQ(got.refusal,
                          std::string(program->name) +
                              ": ESCDELAY must be a whole number of milliseconds from 0 to "
                              "10000, not \"" +
                              *c.value + "\"\n");
            }
        }
    }
}

TEST(LaunchSettings, PrinterReserveAndSound) {
    // No reserve given and a reserve of 0 are different results: unset or empty leaves the
    // optional without a value, while "0" below fills it with 0. An empty optional doesn't compare
    // equal to 0u, so that check can't pass by accident.
    EXPECT_FALSE(read(Numpick, {}).settings.runtime.printer.reserve.has_value());
    EXPECT_FALSE(
        read(Numpick, {{"LPT1_RESERVE", ""}}).settings.runtime.printer.reserve.has_value());
    EXPECT_EQ(read(Drawrun, {{"LPT1_RESERVE", "1M"}}).settings.runtime.printer.reserve, 1u << 20);
    EXPECT_EQ(read(Drawrun, {{"LPT1_RESERVE", "0"}}).settings.runtime.printer.reserve, 0u);
    EXPECT_EQ(read(Drawrun, {{"LPT1_RESERVE", "1T"}}).refusal,
              "drawrun: LPT1_RESERVE must be a size in bytes, with K, M or G after it if wanted, "
              "or 0 for none, not \"1T\"\n");
    // The default file is never opened through a link; a path the user names is theirs.
    EXPECT_TRUE(read(Numpick, {}).settings.runtime.printer.defaultFile);
    EXPECT_TRUE(read(Numpick, {{"LPT1", ""}}).settings.runtime.printer.defaultFile);
    // The flag depends on whether LPT1 names something, not on the resulting path: the same name,
    // written out by the user, no longer counts as the default.
    EXPECT_FALSE(read(Numpick, {{"LPT1", "lpt1.prn"}}).settings.runtime.printer.defaultFile);
    // The tone: over ssh the bell by default, and what NUMPICK_SOUND says.
    EXPECT_EQ(read(Numpick, {}).settings.runtime.tones, ToneOutput::Speaker);
    EXPECT_EQ(read(Numpick, {{"SSH_CONNECTION", "1.2.3.4 5 6.7.8.9 22"}}).settings.runtime.tones,
              ToneOutput::Bell);
    // SSH_TTY stands in this environment too, and the explicit setting still decides.
    EXPECT_EQ(
        read(Numpick, {{"SSH_TTY", "/dev/pts/3"}, {"NUMPICK_SOUND", "off"}}).settings.runtime.tones,
        ToneOutput::Off);
    EXPECT_EQ(read(Numpick, {{"NUMPICK_SOUND", "loud"}}).refusal,
              "numpick: NUMPICK_SOUND must be speaker, bell or off, not \"loud\"\n");
}

TEST(LaunchSettings, PrinterReserveBytesOrKMGOrNoneAndNothingElse) {
    const struct {
        const char* text;
        // No value means refused. The bound applies after the suffix is multiplied in: 1048576G is
        // 2^20 times 2^30, or 2^50 bytes, and is accepted, while 1048577G is one G more and is
        // not. The long number without a suffix is also above 2^50.
        std::optional<uint64_t> bytes;
    } cases[] = {
        {"0", 0},
        {"0M", 0},
        {"1", 1},
        {"4096", 4096},
        {"1K", 1024},
        {"64k", 65536},
        {"1M", 1u << 20},
        {"500m", 500ull << 20},
        {"1G", 1ull << 30},
        {"2g", 2ull << 30},
        {"1048576G", 1ull << 50},
        {"1048577G", std::nullopt},
        {"99999999999999999", std::nullopt},
        {"M", std::nullopt},
        {"1.5G", std::nullopt},
        {"-1", std::nullopt},
        {" 1M", std::nullopt},
        {"1M ", std::nullopt},
        {"1MB", std::nullopt},
        {"1T", std::nullopt},
        {"none", std::nullopt},
    };
    for (const auto& c : cases) {
        const SettingsRead got = read(Drawrun, {{"LPT1_RESERVE", c.text}});
        // Checked for refused rows as well: a bad size must leave the reserve without a value, not
        // with a half-read number such as the 1 of "1MB".
        EXPECT_EQ(got.settings.runtime.printer.reserve, c.bytes) << c.text;
        EXPECT_EQ(got.refusal.empty(), c.bytes.has_value()) << c.text << ": " << got.refusal;
    }
}

TEST(LaunchSettings, TerminalNamesAndTheMenuMarkArePassedAsRead) {
    // With nothing set, the names stay without a value and no default is filled in.
    SettingsRead plain = read(Drawrun, {});
    EXPECT_FALSE(plain.settings.runtime.term.has_value());
    EXPECT_FALSE(plain.settings.runtime.colorTerm.has_value());
    EXPECT_FALSE(plain.settings.runtime.underMenu);

    SettingsRead set = read(
        Drawrun, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"NUMPICK_MENU", "1"}});
    EXPECT_EQ(set.settings.runtime.term, "xterm-256color");
    EXPECT_EQ(set.settings.runtime.colorTerm, "truecolor");
    EXPECT_TRUE(set.settings.runtime.underMenu);
    // numpick is the menu itself.
    EXPECT_FALSE(read(Numpick, {{"NUMPICK_MENU", "1"}}).settings.runtime.underMenu);
}

}  // namespace
}  // namespace rt::launch
