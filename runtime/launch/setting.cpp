// The runtime's table and what its entries set. Pure: strings in, values out.
#include "runtime/launch/setting.h"

namespace rt::launch {

namespace {

// Each entry ties a variable to the field its value sets, a number that setRuntimeField switches
// on; NO_COLOR sets none and is there for its text. Limits and defaults are written once, as
// values, and the texts refer to them as {min}, {max} and {default}, so a changed limit cannot
// leave the help behind. An entry with expects also appears under exit status 2 in usageText. TERM
// and COLORTERM alone count an empty value as a value. LPT1_RESERVE has no default number, because
// its default depends on the size of the file system.
constexpr Setting RuntimeTable[] = {
    {
        .variable = "LPT1",
        .type = ValueType::Text,
        .help = "where printer output goes: a file or device path, or |command to\n"
                "pipe it to a print command. Default: the file lpt1.prn in the\n"
                "current directory, appended to.",
        .manual = R"roff(Where printer output goes:
.RS
.TP 4
.I unset or empty
the file
.I lpt1.prn
in the current directory, created when missing and appended to;
.TP
.I path
a file (appended to) or a device node such as
.I /dev/usb/lp0
or
.IR /dev/lp0 ,
which must exist;
.TP
.BI | command
a pipe into
.IR command ,
run by
.BR /bin/sh ,
for example
.B LPT1=\(aq|lp \-d office\(aq
to send it to a CUPS queue.
.RE
.IP
A file or a device is opened at its first byte and stays open until the
program ends.
A command is started at the first byte of each print job, which its page
eject ends: the pipe is closed then and the command's exit status taken.
What the command writes never reaches the screen.)roff",
        .sets = PrinterDestination,
    },
    {
        .variable = "LPT1_TIMEOUT",
        .type = ValueType::Whole,
        .min = 1,
        .max = host::MaxPrinterTimeout,
        .byDefault = host::DefaultPrinterTimeout,
        .expects = "a whole number of seconds from {min} to {max}",
        .help = "whole seconds, {min} to {max} (default {default}), that a printer may take\n"
                "nothing before the program reports Device timeout",
        .manual =
            R"roff(How long, in whole seconds from {min} to {max}, the printer may take nothing before
the program ends with
.IR "Device timeout" ;
{default} when unset or empty.
A print command that has not ended as long after the page eject of its job
is left to finish on its own and reported the same way, since whether the job
was printed is not known; at the end of the program a command that is still
running is waited for as long, then left to finish, and the program says so.
Any other value is refused at start with a message on standard error and exit
status 2, before the terminal is touched.)roff",
        .sets = PrinterTimeout,
    },
    {
        .variable = "LPT1_RESERVE",
        .type = ValueType::Size,
        .expects = "a size in bytes, with K, M or G after it if wanted, or 0 for none",
        .help = "free space a file destination leaves on its file system, in bytes\n"
                "or with K, M or G; 0 for none. Default: 5% of the file system, at\n"
                "most 1G. Printing that would go below it is Out of paper",
        .manual =
            R"roff(The free space a file destination leaves on its file system: a size in bytes,
or with
.BR K ,
.B M
or
.B G
after it (1024-based), or 0 for none; unset or empty, 5 % of the file
system's size, at most 1G.
Printing that would leave less free ends the program with
.IR "Out of paper" ,
under a line such as
.IR "lpt1.prn: 1.0 GB free-space reserve reached (LPT1_RESERVE)" ;
a file system already below it refuses the first byte.
The free space is read again after every few megabytes written.
Devices and print commands keep no reserve.
Any other value is refused at start as
.B LPT1_TIMEOUT
is.)roff",
        .sets = PrinterReserve,
    },
    {
        .variable = "ESCDELAY",
        .type = ValueType::Whole,
        .min = 0,
        .max = KeyDecoder::MaxEscDelayMs,
        .byDefault = KeyDecoder::DefaultEscDelayMs,
        .expects = "a whole number of milliseconds from {min} to {max}",
        .help = "milliseconds, {min} to {max} (default {default}), to wait after Esc for the\n"
                "rest of a key's sequence; not needed on terminals with the kitty\n"
                "keyboard protocol, where Esc is taken at once",
        .manual =
            R"roff(Milliseconds to wait after an Esc for the rest of a key's sequence, from {min} to
{max}; {default} when unset or empty.
A larger value keeps the keys of a slow connection whole, a smaller one takes a
lone Esc sooner.
Not needed where the kitty keyboard protocol is in use.
Any other value is refused at start as
.B LPT1_TIMEOUT
is.)roff",
        .sets = EscDelay,
    },
    {
        .variable = "TERM",
        .type = ValueType::Text,
        .help = "the terminal's type, looked up in terminfo",
        .manual =
            R"roff(The terminal's type, looked up in terminfo; without cursor addressing, or with
another than ANSI terminals have (such as
.BR vt52 ),
the program exits with status 1.)roff",
        .emptyIsValue = true,
        .sets = TerminalType,
    },
    {
        .variable = "COLORTERM",
        .type = ValueType::Text,
        .help = "truecolor or 24bit: the exact palette in 24-bit colour",
        .manual = R"roff(When it is
.B truecolor
or
.BR 24bit ,
and terminfo agrees, the sixteen colours are sent as exact RGB values of the PC
palette; otherwise as the terminal's own sixteen colours, or eight with bold.)roff",
        .emptyIsValue = true,
        .sets = ColourTerminal,
    },
    // Over ssh a sound device would sound on the far machine.
    {
        .variable = "SSH_TTY",
        .type = ValueType::Present,
        .sets = RemoteSession,
    },
    {
        .variable = "SSH_CONNECTION",
        .type = ValueType::Present,
        .sets = RemoteSession,
    },
    {
        .variable = "NO_COLOR",
        .type = ValueType::NotFollowed,
        .help = "is not followed: the screen is a replica of a colour console.",
        .manual =
            R"roff(Not followed: the screen is a replica of a colour console, whose colours are
part of what it shows.)roff",
    },
};

}  // namespace

// The span covers an array that lives as long as the program, so callers may keep it or pointers
// into it. Its length comes from the array, so a new entry needs no count changed.
std::span<const Setting> runtimeSettings() {
    return RuntimeTable;
}

// Stores one value that has already been read and checked: nothing here tests a range, and the
// casts to int rely on the limits in the table. Which half of v counts, text or number, follows
// from the entry's type, so an entry whose type and field disagree would store the wrong half.
void setRuntimeField(RuntimeSettings& s, int field, const Value& v) {
    switch (field) {
        case PrinterDestination:
            s.printer.destination = v.text;
            // Cleared even when the text is lpt1.prn itself: what counts is that a destination was
            // named.
            s.printer.defaultFile = false;
            break;
        case PrinterTimeout:
            s.printer.timeoutSeconds = static_cast<int>(v.number);
            break;
        case PrinterReserve:
            // A 0 that was given means no reserve, which is not the same as an unset variable,
            // where the share of the file system applies.
            s.printer.reserve = static_cast<uint64_t>(v.number);
            break;
        case EscDelay:
            s.escDelayMs = static_cast<int>(v.number);
            break;
        case TerminalType:
            // An empty TERM is stored too, so an empty optional still means that the variable was
            // not set. runOnConsole's work relies on this when it passes either the text or a null
            // pointer on to the terminal check.
            s.term = v.text;
            break;
        case ColourTerminal:
            s.colorTerm = v.text;
            break;
        case RemoteSession:
            // Two variables lead here and either is enough. The value is not looked at, and
            // nothing sets the flag back, so their order does not matter.
            s.remoteSession = true;
            break;
        case ToneSetting:
            // Kept as typed, since what an empty setting means depends on remoteSession, which
            // another entry may set later. toneOutputFor decides once both are known. No entry of
            // RuntimeTable sets this field.
            s.toneSetting = v.text;
            break;
        case UnderMenu:
            // Being set is not yet proof of a menu: the text is kept beside the flag, and the
            // front door counts the program as under a menu only if host::namesMenuTally accepts
            // it. This field has no entry in RuntimeTable either.
            s.underMenu = true;
            s.menuTally = v.text;
            break;
        // A field without a case is passed over in silence, so a new one needs its case here or
        // its value is lost.
        default:
            break;
    }
}

// Turns the tone setting and the kind of session into an output. A word that is given outweighs
// the session: "speaker" stays the speaker over ssh too.
std::optional<ToneOutput> toneOutputFor(const char* setting, bool remoteSession) {
    // A null pointer and an empty text are treated alike; the test comes first because a
    // string_view must not be built from null.
    const std::string_view value = setting == nullptr ? "" : setting;
    if (value.empty()) return remoteSession ? ToneOutput::Bell : ToneOutput::Speaker;
    if (value == "speaker") return ToneOutput::Speaker;
    if (value == "bell") return ToneOutput::Bell;
    if (value == "off") return ToneOutput::Off;
    // The words are matched exactly, so "Bell" or "on" ends here. The empty result means a setting
    // that was not understood, which the caller must keep apart from Off.
    return std::nullopt;
}

}  // namespace rt::launch
