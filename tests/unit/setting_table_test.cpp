// Tests of the tables' texts: the help's and the manual page's entries for the variables, as
// the programs' --help and their pages are written from them.
#include "runtime/core/setting_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cmdshell/invocation.h"
#include "cmdshell/options_table.h"
#include "drawrun/options_table.h"
#include "lottery/threads.h"
#include "numpick/options_table.h"
#include "runtime/launch/options.h"
#include "runtime/launch/setting.h"

namespace rt {
namespace {

constexpr Setting Sample[] = {
    {.option = "--level", .type = ValueType::Whole, .min = 2, .max = 9, .help = "the level"},
    {.variable = "ALPHA",
     .type = ValueType::Whole,
     .min = 1,
     .max = 40,
     .byDefault = 7,
     .cap = 12,
     .help = "alpha, {min} to {max}",
     .manual = "Alpha, from {min} to {max}; {default} when unset, at most {cap} by itself."},
    {.variable = "HIDDEN", .type = ValueType::Present},
    {.variable = "BETA", .type = ValueType::PassedOn, .help = "handed on", .manual = "Handed on."},
    {.variable = "GAMMA", .type = ValueType::PassedOn, .help = "handed on", .manual = "Handed on."},
    {.variable = "DELTA",
     .type = ValueType::NotFollowed,
     .help = "is ignored.",
     .manual = "Ignored."},
    {.variable = "EPSILON", .type = ValueType::Text, .help = "epsilon", .manual = "Epsilon."},
};

TEST(SettingTable, TheHelpListsTheVariablesInOrderNeighboursOfOneMeaningTogether) {
    EXPECT_EQ(environmentHelp({Sample}, "  (note)\n"),
              "  ALPHA          alpha, 1 to 40\n"
              "  BETA, GAMMA    handed on\n"
              "  EPSILON        epsilon\n"
              "  (note)\n"
              "  DELTA is ignored.\n");
}

// Every help's entries: the text from column 18, its later lines under its first; a name too
// long for it sits beside it when the first line still fits in 80 columns, else on a line of
// its own.
TEST(SettingTable, AHelpEntrysTextStandsInItsColumnAndALongNameTakesALineOfItsOwn) {
    const std::string longNames = "LPT1, LPT1_TIMEOUT, LPT1_RESERVE, ESCDELAY, DRAWRUN_THREADS";
    struct Case {
        std::string name, text, entry;
    } cases[] = {
        {"/C command", "run it", "  /C command     run it\n"},
        {"ESCDELAY", "one\ntwo", "  ESCDELAY       one\n                 two\n"},
        {"DRAWRUN_THREADS", "threads", "  DRAWRUN_THREADS  threads\n"},
        {longNames, "handed on", "  " + longNames + "  handed on\n"},
        {longNames + ", TERM", "passed on to the program run",
         "  " + longNames + ", TERM\n                 passed on to the program run\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(helpEntry(c.name, c.text), c.entry) << c.name;
}

TEST(SettingTable, TheManualListsTheSameEntriesWithTheirFilledTextAndNotes) {
    constexpr ManualNote Notes[] = {{"GAMMA", ".IP\nA note."}};
    const ManualEntries m = manualEnvironment({Sample}, Notes);
    EXPECT_EQ(m.problem, "");
    EXPECT_EQ(m.text,
              ".TP\n.B ALPHA\nAlpha, from 1 to 40; 7 when unset, at most 12 by itself.\n"
              ".TP\n.BR BETA \", \" GAMMA\nHanded on.\n.IP\nA note.\n"
              ".TP\n.B EPSILON\nEpsilon.\n"
              ".TP\n.B DELTA\nIgnored.\n");
}

// A variable a table lists, or a note, that the page cannot be written from is named, and no
// page text is given.
TEST(SettingTable, AnEntryThePageCannotHoldIsNamed) {
    struct Case {
        Setting entry;
        std::string problem;
    };
    const Case cases[] = {
        {{.variable = "NEW", .help = "new"}, "NEW has no manual text"},
        {{.variable = "NEW", .help = "new", .manual = "One.\n\nTwo."}, "NEW has an empty line"},
        {{.variable = "NEW", .help = "new", .manual = "One.\n"}, "NEW has an empty line"},
        {{.variable = "NEW", .help = "new", .manual = "One.\n.SH OTHER"}, "NEW has a line"},
        {{.variable = "NEW", .help = "new", .manual = "'br"}, "NEW has a line"},
    };
    for (const Case& c : cases) {
        const Setting table[] = {Sample[1], c.entry};
        const ManualEntries m = manualEnvironment({table}, {});
        EXPECT_TRUE(m.problem.starts_with(c.problem)) << m.problem;
        EXPECT_EQ(m.text, "") << c.problem;
    }
    // Not listed (no help): no manual text needed.
    const Setting unlisted[] = {Sample[1], {.variable = "QUIET", .type = ValueType::Present}};
    EXPECT_EQ(manualEnvironment({unlisted}, {}).problem, "");
    constexpr ManualNote Stray[] = {{"HIDDEN", ".IP\nOn a variable not listed."}};
    EXPECT_EQ(manualEnvironment({Sample}, Stray).problem,
              "a note on HIDDEN, which the tables do not list");
}

// The programs' own tables: every variable listed has its page text, every note lands.
TEST(SettingTable, EveryProgramsPageCanBeWrittenFromItsTables) {
    for (const launch::ProgramInfo* p : {&selector::NumpickProgram, &simulation::DrawrunProgram}) {
        const ManualEntries m =
            manualEnvironment({launch::runtimeSettings(), p->settings}, p->manualNotes);
        EXPECT_EQ(m.problem, "") << p->name;
    }
    EXPECT_EQ(manualEnvironment({cmdshell::settingsTable()}, {}).problem, "");
}

// cmdshell's help is its table's: its switch and every variable, and what it hands on is what
// the program it runs reads.
TEST(SettingTable, CmdshellsHelpAndWhatItHandsOnComeFromItsTable) {
    const std::string help = cmdshell::helpText();
    const std::string drawrun = launch::usageText(simulation::DrawrunProgram);
    int passedOn = 0;
    for (const Setting& s : cmdshell::settingsTable()) {
        const std::string name(s.option.empty() ? s.variable : s.option);
        SCOPED_TRACE(name);
        EXPECT_NE(help.find(name), std::string::npos);
        // Each line of its text, the later ones under the first.
        for (size_t at = 0, end; at <= s.help.size(); at = end + 1) {
            end = std::min(s.help.find('\n', at), s.help.size());
            const std::string line(s.help.substr(at, end - at));
            EXPECT_NE(help.find((at == 0 ? "" : std::string(17, ' ')) + line + "\n"),
                      std::string::npos)
                << line;
        }
        if (s.type != ValueType::PassedOn) continue;
        ++passedOn;
        EXPECT_NE(drawrun.find("  " + name + " "), std::string::npos);
    }
    EXPECT_GT(passedOn, 0);
}

// The thread counts the help quotes are the draw core's constants, in both programs' help.
TEST(SettingTable, TheHelpsThreadFiguresAreTheDrawCoresConstants) {
    const std::string figure = "at most " + std::to_string(lottery::DefaultMaxThreads) + ")";
    for (const launch::ProgramInfo* p : {&selector::NumpickProgram, &simulation::DrawrunProgram}) {
        const std::string help = launch::usageText(*p);
        EXPECT_NE(help.find(figure), std::string::npos) << help;
    }
}

}  // namespace
}  // namespace rt
