#include "numpick/options_table.h"

#include "lottery/threads.h"

namespace selector {

namespace {

using rt::launch::Setting;
using rt::launch::ValueType;

constexpr Setting NumpickSettings[] = {
    {
        .variable = "COMSPEC",
        .type = ValueType::AskedByProgram,
        .help = "the command interpreter for menu keys 3 and 4 (default: the\n"
                "cmdshell installed with numpick)",
    },
    // The simulation of the menu would refuse it over the menu's screen: refused before.
    {
        .variable = "DRAWRUN_THREADS",
        .type = ValueType::Count,
        .min = 1,
        .max = lottery::MaxThreads,
        .expects = "a whole number of threads from {min} up",
        .help = "threads the simulation of key 3 draws on (default: one per\n"
                "CPU, at most 16); passed on to drawrun",
    },
    {
        .variable = "NUMPICK_SOUND",
        .type = ValueType::Choice,
        .choices = {"speaker", "bell", "off"},
        .expects = "{choices}",
        .help = "where the title's tone goes: speaker (the sound device), bell\n"
                "(the terminal's) or off; default: the bell over ssh (SSH_TTY or\n"
                "SSH_CONNECTION set), else the speaker",
        .set = rt::launch::setToneSetting,
    },
};

}  // namespace

const rt::launch::ProgramInfo NumpickProgram{
    .name = "numpick",
    .moduleName = "NUMPICK",
    .summary = "Quick picks for the Mirva*Zentola lottery, on an 80x25 colour text screen.",
    .keys =
        "  any key   leaves the title screen\n"
        "  1         quick picks on the screen (1 to 20 dollars)\n"
        "  2         quick picks to the printer (1 to 1000 dollars; Esc stops it)\n"
        "  3         the simulation, drawrun (Esc ends it)\n"
        "  4         the date and time commands\n"
        "  5         exit\n",
    .pageNoun = "report",
    .settings = NumpickSettings,
    // drawrun's table reads it.
    .menuVariable = "NUMPICK_MENU",
    .keysWaitWhileHidden = true,
};

}  // namespace selector
