// Tests of the command interpreter: invocation switch, date and time dialogs against a fake
// clock, and the case-blind program lookup and start.
#include "cmdshell/cmdshell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir_support.h"

namespace cmdshell {
namespace {

namespace fs = std::filesystem;

// Stands in for the machine's clock and keeps the time in memory. Each setLocal call is recorded
// before the refusal is looked at, so a test can tell a try that was refused from no try at all; a
// refused one leaves current as it was.
class FakeClock : public SystemClock {
public:
    LocalTime current;
    std::vector<LocalTime> sets;
    int refusal = 0;

    LocalTime now() override { return current; }
    int setLocal(const LocalTime& t) override {
        sets.push_back(t);
        if (refusal != 0) return refusal;
        current = t;
        return 0;
    }
};

// Tuesday, 5 March 2024, 13:45:10.50.
LocalTime sampleTime() {
    LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 13;
    t.minute = 45;
    t.second = 10;
    t.hundredths = 50;
    return t;
}

bool sameTime(const LocalTime& a, const LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.hundredths == b.hundredths;
}

using rt::testsupport::readFile;
using rt::testsupport::TempDir;

// The arguments come without the program's own name. The switch is matched in either case and may
// share one word with the command, as when "/C prog a" and "b" are joined by a blank into "prog a
// b". /C with nothing after it is a run of the empty command, while no arguments at all ask for
// the usage text.
TEST(CmdShellInvocation, SwitchAndCommandWords) {
    struct Case {
        std::vector<std::string> args;
        Invocation::Action action;
        std::string command;  // Run: the command; Fail: the error
    };
    const Case cases[] = {
        {{}, Invocation::Usage, ""},
        {{"/C", "date"}, Invocation::Run, "date"},
        {{"/c", "DRAWRUN"}, Invocation::Run, "DRAWRUN"},
        {{"/C", "prog", "a", "b"}, Invocation::Run, "prog a b"},
        {{"/C date"}, Invocation::Run, "date"},
        {{"/C prog a", "b"}, Invocation::Run, "prog a b"},
        {{"/C"}, Invocation::Run, ""},
        // The options stand alone; a command's own words are never options.
        {{"--help"}, Invocation::Help, ""},
        {{"-h"}, Invocation::Help, ""},
        {{"--version"}, Invocation::Version, ""},
        {{"/C", "prog", "--help"}, Invocation::Run, "prog --help"},
        {{"--help", "x"}, Invocation::Fail, "unexpected argument 'x'"},
        {{"date"}, Invocation::Fail, "unexpected argument 'date'"},
        {{"/X", "date"}, Invocation::Fail, "unknown option '/X'"},
        {{"--bogus"}, Invocation::Fail, "unknown option '--bogus'"},
        {{"-"}, Invocation::Fail, "unexpected argument '-'"},
    };
    for (const Case& c : cases) {
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        Invocation inv = parseInvocation(c.args);
        EXPECT_EQ(inv.action, c.action) << label;
        // A failed parse is judged by its error text and the others by their command, which has to
        // stay empty for Usage, Help and Version.
        EXPECT_EQ(c.action == Invocation::Fail ? inv.error : inv.command, c.command) << label;
    }
}

TEST(CmdShellDate, WeekdayNames) {
    struct Case {
        int y, m, d;
        const char* name;
    };
    const Case cases[] = {
        {2024, 3, 5, "Tue"},  {2000, 1, 1, "Sat"},   {1980, 1, 1, "Tue"}, {2099, 12, 31, "Thu"},
        {2024, 2, 29, "Thu"}, {1999, 12, 25, "Sat"}, {2023, 1, 1, "Sun"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(weekdayName(c.y, c.m, c.d), c.name) << c.y << "-" << c.m << "-" << c.d;
    }
}

// Two-digit years turn at 80: 80 to 99 fall in the 1900s and 00 to 79 in the 2000s, so "01-01-80"
// is 1980 and "12-31-79" is 2079. Hyphens, slashes and dots separate, one-digit months and days
// pass, and blanks around the date are dropped.
TEST(CmdShellDate, ParsesAcceptedFormsAndKeepsTimeOfDay) {
    struct Case {
        const char* text;
        int y, m, d;
    };
    const Case cases[] = {
        {"12-25-99", 1999, 12, 25},    {"01-01-80", 1980, 1, 1},    {"12-31-79", 2079, 12, 31},
        {"1-2-00", 2000, 1, 2},        {"02/29/2024", 2024, 2, 29}, {"7.4.2031", 2031, 7, 4},
        {"  03-05-2024 ", 2024, 3, 5},
    };
    for (const Case& c : cases) {
        std::optional<LocalTime> t = parseDate(c.text, sampleTime());
        ASSERT_TRUE(t.has_value()) << c.text;
        // The expected value starts from the same base that was handed to the parser, so
        // 13:45:10.50 must come through untouched.
        LocalTime want = sampleTime();
        want.year = c.y;
        want.month = c.m;
        want.day = c.d;
        EXPECT_TRUE(sameTime(*t, want)) << c.text;
    }
}

// Each text breaks a rule: months and days must exist in that year (29 February 2023 does not),
// years lie within 1980 to 2099 and have two or four digits, and three non-empty numeric fields
// are needed with nothing after them. The empty text fails here too, though the dialogs take an
// empty line as keeping the current value and print no error.
TEST(CmdShellDate, RejectsBadDates) {
    const char* cases[] = {"",         "13-01-2024", "00-10-2024", "02-30-2024", "02-29-2023",
                           "04-31-24", "1-1-1979",   "1-1-2100",   "1-1-202",    "1-1-12345",
                           "123-1-24", "1-1",        "1-1-24x",    "a-b-cc",     "1--1-24"};
    for (const char* text : cases) {
        EXPECT_FALSE(parseDate(text, sampleTime()).has_value()) << text;
    }
}

// Fields left out become zero and are not taken from the base time: "7" gives 07:00:00.00 although
// the base reads 13:45:10.50. The fraction is read as decimal digits, so ".5" is 50 hundredths,
// not 5.
TEST(CmdShellTime, ParsesAcceptedFormsAndKeepsDate) {
    struct Case {
        const char* text;
        int h, min, s, hh;
    };
    const Case cases[] = {
        {"7", 7, 0, 0, 0},
        {"13:5", 13, 5, 0, 0},
        {"0:00:00", 0, 0, 0, 0},
        {"23:59:59.99", 23, 59, 59, 99},
        {"8:30:15.5", 8, 30, 15, 50},
        {" 12:00 ", 12, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<LocalTime> t = parseTime(c.text, sampleTime());
        ASSERT_TRUE(t.has_value()) << c.text;
        LocalTime want = sampleTime();
        want.hour = c.h;
        want.minute = c.min;
        want.second = c.s;
        want.hundredths = c.hh;
        EXPECT_TRUE(sameTime(*t, want)) << c.text;
    }
}

// Hours end at 23, minutes and seconds at 59. A fraction has at most two digits and needs the
// seconds before it, so "12:00.5" fails, as do an empty field, a sign and a fourth colon-separated
// field.
TEST(CmdShellTime, RejectsBadTimes) {
    const char* cases[] = {"",    "24",      "12:60",  "12:00:60", "12:00:00.100", "123",
                           "12:", "12:00.5", "12::00", "noon",     "-1:00",        "1:2:3:4"};
    for (const char* text : cases) {
        EXPECT_FALSE(parseTime(text, sampleTime()).has_value()) << text;
    }
}

// Scripted dialogs: the whole output and what was handed to the clock.
struct DialogCase {
    const char* name;
    bool isDate;
    const char* input;
    int refusal;
    const char* output;
    int setsTried;
};

// An invalid answer repeats the prompt without the Current line; a refused set ends the dialog
// after its one try instead of asking again. End of input also ends it, with a newline to close
// the prompt's line and the clock left alone, whereas an empty line leaves the clock alone without
// that newline.
TEST(CmdShellDialog, ScriptedAnswers) {
    const DialogCase cases[] = {
        {"date kept on empty line", true, "\n", 0,
         "Current date is Tue 03-05-2024\nEnter new date (mm-dd-yy): ", 0},
        {"date set", true, "12-25-99\n", 0,
         "Current date is Tue 03-05-2024\nEnter new date (mm-dd-yy): ", 1},
        {"date invalid twice then valid", true, "13-01-2024\r\n02-30-2024\n02-29-2024\n", 0,
         "Current date is Tue 03-05-2024\nEnter new date (mm-dd-yy): Invalid date\n"
         "Enter new date (mm-dd-yy): Invalid date\nEnter new date (mm-dd-yy): ",
         1},
        {"date refused", true, "01-01-2025\n", EPERM,
         "Current date is Tue 03-05-2024\nEnter new date (mm-dd-yy): "
         "Cannot set the date: Operation not permitted\n",
         1},
        {"date end of input", true, "", 0,
         "Current date is Tue 03-05-2024\nEnter new date (mm-dd-yy): \n", 0},
        {"date invalid then end of input", true, "99\n", 0,
         "Current date is Tue 03-05-2024\nEnter new date (mm-dd-yy): Invalid date\n"
         "Enter new date (mm-dd-yy): \n",
         0},
        {"time kept on empty line", false, "\n", 0,
         "Current time is 13:45:10.50\nEnter new time: ", 0},
        {"time set", false, "7:05\n", 0, "Current time is 13:45:10.50\nEnter new time: ", 1},
        {"time invalid then valid", false, "24:00\n23:59:59.99\n", 0,
         "Current time is 13:45:10.50\nEnter new time: Invalid time\nEnter new time: ", 1},
        {"time refused", false, "8\n", EPERM,
         "Current time is 13:45:10.50\nEnter new time: "
         "Cannot set the time: Operation not permitted\n",
         1},
    };
    for (const DialogCase& c : cases) {
        FakeClock clock;
        clock.current = sampleTime();
        clock.refusal = c.refusal;
        std::istringstream in(c.input);
        std::ostringstream out;
        if (c.isDate) {
            // The defaults for the argument and the Interaction apply here: an empty argument
            // makes the dialog prompt, the answer counts as typed at a terminal, and no key is
            // waited for after a refusal.
            runDate(in, out, clock);
        } else {
            runTime(in, out, clock);
        }
        EXPECT_EQ(out.str(), c.output) << c.name;
        EXPECT_EQ(static_cast<int>(clock.sets.size()), c.setsTried) << c.name;
    }
}

// The answers are valid, so what stops the set is fromTerminal alone. It governs an argument as
// well as a typed line; with an argument the current value and the prompt are not printed.
TEST(CmdShellDialog, AnswersNotFromATerminalNeverSetTheClock) {
    const struct {
        const char* name;
        bool isDate;
        const char* input;
        const char* argument;
        const char* output;
    } cases[] = {
        {"date typed", true, "12-25-99\n", "",
         "Current date is Tue 03-05-2024\nEnter new date (mm-dd-yy): "
         "The date is not set: the answer did not come from a terminal\n"},
        {"time typed", false, "7:05\n", "",
         "Current time is 13:45:10.50\nEnter new time: "
         "The time is not set: the answer did not come from a terminal\n"},
        {"time as argument", false, "", "7:05",
         "The time is not set: the answer did not come from a terminal\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        clock.current = sampleTime();
        std::istringstream in(c.input);
        std::ostringstream out;
        Interaction how;
        how.fromTerminal = false;
        int keyWaits = 0;
        how.waitForKey = [&] { ++keyWaits; };
        if (c.isDate)
            runDate(in, out, clock, c.argument, how);
        else
            runTime(in, out, clock, c.argument, how);
        EXPECT_EQ(out.str(), c.output);
        EXPECT_TRUE(clock.sets.empty());
        EXPECT_EQ(keyWaits, 0);
    }
}

TEST(CmdShellDialog, RefusalWaitsForAKeyBeforeReturning) {
    const struct {
        const char* name;
        int refusal;
        bool canWait;
        const char* output;
        int keyWaits;
    } cases[] = {
        {"refused", EPERM, true,
         "Enter new time: Cannot set the time: Operation not permitted\n"
         "Press any key to continue\n",
         1},
        {"refused, nobody to read it", EPERM, false,
         "Enter new time: Cannot set the time: Operation not permitted\n", 0},
        {"set", 0, true, "Enter new time: ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        clock.current = sampleTime();
        clock.refusal = c.refusal;
        std::istringstream in("8\n");
        std::ostringstream out;
        Interaction how;
        int keyWaits = 0;
        // The key is waited for after the message is out, and the dialog then returns.
        std::string shownAtWait;
        if (c.canWait)
            how.waitForKey = [&] {
                ++keyWaits;
                // Captures the output at the moment of the wait, since the finished text could not
                // show whether the message came before it or after.
                shownAtWait = out.str();
            };
        runTime(in, out, clock, "", how);
        std::string output = out.str();
        EXPECT_EQ(output.substr(output.find("Enter")), c.output);
        EXPECT_EQ(keyWaits, c.keyWaits);
        if (keyWaits) {
            // No newline yet at this point; the one in the expected output is written after the
            // key.
            EXPECT_TRUE(shownAtWait.ends_with("Press any key to continue"));
        }
        EXPECT_EQ(clock.sets.size(), 1u);
    }
}

TEST(CmdShellDialog, SettingTheDateKeepsTheTimeOfDayAndViceVersa) {
    using Dialog = void (*)(std::istream&, std::ostream&, SystemClock&, const std::string&,
                            const Interaction&);
    struct Case {
        const char* name;
        Dialog dialog;
        const char* typed;
        void (*change)(LocalTime&);  // what the answer changes of the sample time
    } cases[] = {
        {"date", runDate, "12-25-99\n",
         [](LocalTime& t) {
             t.year = 1999;
             t.month = 12;
             t.day = 25;
         }},
        {"time", runTime, "7:05\n",
         [](LocalTime& t) {
             t.hour = 7;
             t.minute = 5;
             // Seconds and hundredths were not typed, so they go to zero rather than staying at
             // 10.50.
             t.second = 0;
             t.hundredths = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        clock.current = sampleTime();
        std::istringstream in(c.typed);
        std::ostringstream out;
        // Default arguments are not part of a function pointer's type, so the empty argument and
        // Interaction are spelled out.
        c.dialog(in, out, clock, "", {});
        ASSERT_EQ(clock.sets.size(), 1u);
        LocalTime want = sampleTime();
        c.change(want);
        EXPECT_TRUE(sameTime(clock.sets[0], want));
    }
}

TEST(CmdShellDialog, CurrentValuesArePaddedToTwoDigits) {
    FakeClock clock;
    clock.current = LocalTime{2001, 1, 2, 3, 4, 5, 6};
    // One empty line for each dialog: runDate must take just its own and leave the second for
    // runTime.
    std::istringstream in("\n\n");
    std::ostringstream out;
    runDate(in, out, clock);
    runTime(in, out, clock);
    EXPECT_EQ(out.str(),
              "Current date is Tue 01-02-2001\nEnter new date (mm-dd-yy): "
              "Current time is 03:04:05.06\nEnter new time: ");
}

// A valid argument is applied without a word, blanks around it aside. An invalid one, such as hour
// 25, is reported and turns into the prompt, again without the Current line, and the empty answer
// then keeps the time.
TEST(CmdShellCommandLine, DateAndTimeNamesIgnoreCaseAndTakeAnArgument) {
    struct Case {
        const char* command;
        const char* input;
        const char* output;
        int sets;
    };
    const Case cases[] = {
        {"DATE", "\n", "Current date is Tue 03-05-2024\nEnter new date (mm-dd-yy): ", 0},
        {"Time", "\n", "Current time is 13:45:10.50\nEnter new time: ", 0},
        {"date 01-02-2024", "", "", 1},
        {"TIME 25", "\n", "Invalid time\nEnter new time: ", 0},
        {"  time   9:15  ", "", "", 1},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        clock.current = sampleTime();
        std::istringstream in(c.input);
        std::ostringstream out;
        runCommandLine(c.command, in, out, clock, {});
        EXPECT_EQ(out.str(), c.output) << c.command;
        EXPECT_EQ(static_cast<int>(clock.sets.size()), c.sets) << c.command;
    }
}

TEST(CmdShellCommandLine, UnknownNameAndEmptyCommand) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.file("notes", "text\n", 0644);
    struct Case {
        const char* command;
        const char* output;
    };
    const Case cases[] = {
        {"NOSUCHPROGRAM", "Bad command or file name\n"},
        {"notes", "Bad command or file name\n"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        std::istringstream in;
        std::ostringstream out;
        runCommandLine(c.command, in, out, clock, {dir.path()});
        EXPECT_EQ(out.str(), c.output) << "'" << c.command << "'";
    }
}

TEST(CmdShellCommandLine, StartsTheProgramWithBlankSeparatedArguments) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string record = dir.path() + "/argv.txt";
    // The script writes its argument count and then each argument on its own line. It records to a
    // file because the program's standard output is not the out stream given to runCommandLine.
    dir.file("recorder", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + "'\n", 0755);
    FakeClock clock;
    std::istringstream in;
    std::ostringstream out;
    // Two blanks make no empty argument, and the semicolon stays part of "two;rm" because no shell
    // reads the line; the record therefore counts 2.
    runCommandLine("RECORDER one  two;rm", in, out, clock, {dir.path()});
    EXPECT_EQ(out.str(), "");
    // Reading the record right away relies on runCommandLine returning after the program has
    // ended.
    EXPECT_EQ(readFile(record), "2\none\ntwo;rm\n");
}

TEST(CmdShellLookup, FindsExecutablesWithoutRegardToCase) {
    TempDir first, second;
    ASSERT_FALSE(first.path().empty());
    ASSERT_FALSE(second.path().empty());
    std::string drawrun = first.file("drawrun", "#!/bin/sh\n", 0755);
    first.file("notes", "", 0644);
    // Shares its name with an executable in the second directory, so the search must go on past it
    // even though it comes first.
    fs::create_directory(first.path() + "/subdir");
    std::string tool = second.file("Tool", "#!/bin/sh\n", 0755);
    // Matches "DRAWRUN" letter for letter, yet the first directory's drawrun is expected for that
    // name: directory order counts before an exact match of case.
    std::string secondDrawrun = second.file("DRAWRUN", "#!/bin/sh\n", 0755);
    second.file("subdir", "#!/bin/sh\n", 0755);

    std::vector<std::string> dirs{first.path() + "/missing", first.path(), second.path()};
    struct Case {
        const char* name;
        std::string found;
    };
    const Case cases[] = {
        {"DRAWRUN", drawrun},  // first directory wins, case ignored
        {"drawrun", drawrun},
        {"tool", tool},
        {"TOOL", tool},
        {"notes", ""},                          // not executable
        {"subdir", second.path() + "/subdir"},  // a directory is skipped
        {"nothere", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findProgram(c.name, dirs), c.found) << c.name;
    }
    EXPECT_EQ(findProgram("DRAWRUN", {second.path()}), secondDrawrun);
    EXPECT_EQ(findProgram(drawrun, {}), "") << "a path is not a command name";
    EXPECT_EQ(findProgram(first.path() + "/notes", {}), "");
}

TEST(CmdShellLookup, SearchesBesideItselfThenTheInstalledProgramsThenPath) {
    const char* old = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv gave; old serves afterwards
    // only to tell an unset PATH from an empty one.
    std::string saved = old ? old : "";
    // The empty entry between the two colons stands for the current directory and comes out as
    // "."; the trailing slash of /second/ is kept.
    setenv("PATH", "/first::/second/", 1);
    std::vector<std::string> dirs = searchDirectories();
    // Put back before the checks, so that a failure leaves the other tests in this process with
    // their own PATH.
    if (old) {
        setenv("PATH", saved.c_str(), 1);
    } else {
        unsetenv("PATH");
    }
    // Linux's link to the running executable: here the test program's own directory plays the part
    // of cmdshell's.
    std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
    // Installed, cmdshell is in numpick's helper directory and drawrun in the games directory.
    const std::string games = self + "/" + PROGRAMS_DIR_FROM_CMDSHELL;
    ASSERT_NE(std::string(PROGRAMS_DIR_FROM_CMDSHELL), ".");
    EXPECT_EQ(dirs, (std::vector<std::string>{self, games, "/first", ".", "/second/"}));
}

}  // namespace
}  // namespace cmdshell
