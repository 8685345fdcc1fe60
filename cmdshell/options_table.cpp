/*
 * Holds the constant table of the switch and environment variables cmdshell knows, and hands out a
 * view of it through settingsTable(). Each row carries a type and its help wording.
 */
#include "cmdshell/options_table.h"

namespace cmdshell {

namespace {

using rt::Setting;
using rt::ValueType;

// What the programs it runs read: handed on with the environment, unread here.
constexpr std::string_view PassedOnHelp = "passed on to the program run";
// The line break inside the raw string matters: a roff request such as .BR counts only at the
// start of a line.
constexpr std::string_view PassedOnManual = R"roff(Passed on to the program it runs; see
.BR drawrun (6).)roff";

// Designated initializers must follow the order in which Setting declares its members. A
// variable's row leaves .option out, because helpText lists every row with a non-empty option
// under Options.
constexpr Setting CmdshellSettings[] = {
    {
        .option = "/C",
        .type = ValueType::Text,
        .valueName = "command",
        .help = "run the command and end",
    },
    // Read where a program is looked for, by the POSIX helpers' search.
    {
        .variable = "PATH",
        .type = ValueType::AskedByProgram,
        .help = "where programs are looked for, after cmdshell's own directory\n"
                "and the games directory",
        .manual = R"roff(Where programs are looked for, after the directory of
.B cmdshell
and the games directory.)roff",
    },
    {.variable = "LPT1",
     .type = ValueType::PassedOn,
     .help = PassedOnHelp,
     .manual = PassedOnManual},
    {.variable = "LPT1_TIMEOUT",
     .type = ValueType::PassedOn,
     .help = PassedOnHelp,
     .manual = PassedOnManual},
    {.variable = "LPT1_RESERVE",
     .type = ValueType::PassedOn,
     .help = PassedOnHelp,
     .manual = PassedOnManual},
    {.variable = "ESCDELAY",
     .type = ValueType::PassedOn,
     .help = PassedOnHelp,
     .manual = PassedOnManual},
    {.variable = "DRAWRUN_THREADS",
     .type = ValueType::PassedOn,
     .help = PassedOnHelp,
     .manual = PassedOnManual},
    {.variable = "TERM",
     .type = ValueType::PassedOn,
     .help = PassedOnHelp,
     .manual = PassedOnManual},
    {.variable = "COLORTERM",
     .type = ValueType::PassedOn,
     .help = PassedOnHelp,
     .manual = PassedOnManual},
};

}  // namespace

// The span points into static storage, so it stays valid for the whole run, and it takes its
// length from the array.
std::span<const rt::Setting> settingsTable() {
    return CmdshellSettings;
}

}  // namespace cmdshell
