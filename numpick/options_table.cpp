/*
 * Describes numpick to the launcher as constant data: which environment settings it takes, what
 * values they accept and what the help and manual say of them. One table holds the settings and
 * another the notes on the runtime's own variables, both private to this file. NumpickProgram ties
 * them to the program's name, key list and helper interpreter, and main passes that one object to
 * runOnConsole. The thread setting starts from the constant in lottery/threads.h, so its limits
 * are kept in one place. The build must supply the interpreter's directory, or compilation stops.
 */
#include "numpick/options_table.h"

#include "lottery/threads.h"

#ifndef CMDSHELL_DIR_FROM_NUMPICK
#error "the build defines CMDSHELL_DIR_FROM_NUMPICK, where cmdshell is installed"
#endif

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
        .manual = R"roff(The command interpreter that runs the simulation and the date and time
dialogs.
When unset it is
.BR cmdshell (6),
installed with
.B numpick
in a directory of its own, off
.BR PATH :
.I /usr/lib/games/numpick
for a
.B numpick
in
.I /usr/games
(in a build tree, beside
.BR numpick ).
A bare name is looked for beside the
.B numpick
executable and then on
.BR PATH .)roff",
    },
    [] {
        // Copying the shared constant brings over the variable's name, type, range of 1 to 256 and
        // cap of 16; only the texts are set here. The array is constexpr, so this lambda runs at
        // compile time and may use nothing but constant expressions.
        Setting s = lottery::ThreadsVariable;
        s.help =
            "threads the simulation of key 3 draws on (default: one per\n"
            "CPU, at most {cap}); passed on to drawrun";
        // Line breaks and leading dots are part of a raw string. roff takes a line that starts
        // with a dot as a request, so indenting these lines would break the page.
        s.manual =
            R"roff(The number of threads the simulation of menu entry 3 draws on, passed on to
.BR drawrun (6)
through the command interpreter; every CPU, at most {cap}, when unset or empty.
A value that is not a whole number from {min} up is refused at start as
.B LPT1_TIMEOUT
is, rather than by the simulation over the menu.)roff";
        return s;
    }(),
    {
        .variable = "NUMPICK_SOUND",
        .type = ValueType::Choice,
        .choices = {"speaker", "bell", "off"},
        .expects = "{choices}",
        .help = "where the title's tone goes: speaker (the sound device), bell\n"
                "(the terminal's) or off; default: the bell over ssh (SSH_TTY or\n"
                "SSH_CONNECTION set), else the speaker",
        .manual = R"roff(Where the title screen's tone goes:
.B speaker
(the sound device, through ALSA's default device; the terminal's bell when
there is none),
.B bell
(the terminal's bell) or
.B off
(no sound).
When unset or empty: the bell when the session is remote
.RB ( SSH_TTY
or
.B SSH_CONNECTION
is set), where a sound device would sound on the far machine; else the speaker.
Any other value is refused at start with a message on standard error and exit
status 2, before the terminal is touched.)roff",
        .sets = rt::launch::ToneSetting,
    },
};

// numpick's page on the runtime's variables, in its own terms.
constexpr rt::launch::ManualNote NumpickManualNotes[] = {
    {"LPT1", R"roff(.IP
.B "Printing on a printer"
above tells when
.B "\-o raw"
is right and how to avoid the blank page a PDF printer ends with.)roff"},
    {"LPT1_RESERVE", R"roff(.IP
The simulation's log grows by 4.7 to 51 GB a minute at full speed, so that the
default reserve of 1 GB is some 1 to 13 seconds of it (see
.BR drawrun (6));
.B LPT1=/dev/null
keeps none.)roff"},
    {"TERM", R"roff(.IP
See
.B TERMINAL
for the terminals it takes and the colours it sends to each.)roff"},
};

}  // namespace

// The key list repeats by hand the five keys menuLoop tests and the bounds of 20 and 1000 dollars
// in listToScreen and listToPrinter, so a change there needs one here.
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
    .manualNotes = NumpickManualNotes,
    // drawrun's table reads it.
    .menuVariable = "NUMPICK_MENU",
    .keysWaitWhileHidden = true,
    // The build says where the helper is installed beside the games directory.
    .interpreter = "cmdshell",
    .interpreterDir = CMDSHELL_DIR_FROM_NUMPICK,
};

}  // namespace selector
