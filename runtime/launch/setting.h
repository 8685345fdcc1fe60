// The master copy of what a program can be told at its start: each program declares, in its
// own folder, a table of its options and variables (name, type, range, default, help, what it
// sets), and the runtime's settings common to all (terminal, printer, escape delay) are one
// table here. The front door's one reader, its --help and the build's checks read these tables
// and nothing else, so a setting cannot be read, refused or documented in two ways.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/tone.h"
#include "runtime/host/lpt1.h"
#include "runtime/term/keydecoder.h"

namespace rt::launch {

// How a setting's text is read.
enum class ValueType {
    Whole,    // decimal digits only, from min to max
    Count,    // decimal digits only, from min; a larger count is max
    Size,     // bytes, or with K, M or G after it (1024-based), up to a petabyte; 0 for none
    Choice,   // one of the words of `choices`
    Text,     // any text
    Present,  // set or not; the value is kept as text
    // Read by the program itself through the runtime's environment, by the name it is given
    // (a command interpreter's, say): listed in the help, never read at the front door.
    AskedByProgram,
};

// A setting's value as read: the number of a Whole, Count or Size (a Choice: the index of its
// word), and the text as given.
struct Value {
    int64_t number = 0;
    std::string text;
};

// The runtime's settings, as the host and the console are given them.
struct RuntimeSettings {
    std::optional<std::string> term;                 // TERM, for the terminal's description
    std::optional<std::string> colorTerm;            // COLORTERM
    int escDelayMs = KeyDecoder::DefaultEscDelayMs;  // ESCDELAY
    host::PrinterSettings printer;                   // LPT1, LPT1_TIMEOUT, LPT1_RESERVE
    ToneOutput tones = ToneOutput::Speaker;
    std::optional<std::string> toneSetting;  // the program's sound variable, when set
    bool remoteSession = false;              // over ssh: a sound device would be far away
    bool underMenu = false;  // started from a menu program, which counts what it printed
    std::string menuTally;   // then: where it adds what it printed
};

// What a program's entry is handed: the runtime's settings, its own values (numbered by the
// program, see Setting::own) and the CPUs the process may run on.
inline constexpr int OwnValues = 4;
struct Settings {
    RuntimeSettings runtime;
    std::array<int64_t, OwnValues> own{};
    int cpus = 1;
};

// One entry of a table: an option of the command line, a variable of the environment, or both
// under one meaning. Texts may name {min}, {max}, {default} and {choices}.
struct Setting {
    std::string_view option = {};    // the long option, "--threads"; empty: none
    std::string_view variable = {};  // the environment variable; empty: none
    ValueType type = ValueType::Text;
    int64_t min = 0;
    int64_t max = 0;
    int64_t byDefault = 0;  // a program's own value when not given, and {default}
    std::array<std::string_view, 3> choices{};
    std::string_view valueName = {};  // the option's value in the usage line and help: "N"
    std::string_view expects = {};    // what a refusal says it must be: "a whole number from {min}"
    std::string_view help = {};       // the help's lines after the name, '\n' between them; empty:
                                      // not listed
    // A variable standing in for this option: not read when the option is given, and refused
    // as the option is, with the hint to the help.
    std::string_view unlessOption = {};
    bool emptyIsValue = false;  // an empty value is a value (else it is the same as unset)
    int own = -1;               // the program's own value it sets (Settings::own), or none
    void (*set)(RuntimeSettings&, const Value&) = nullptr;  // the runtime setting it sets
};

// What the front door knows of the program it starts.
struct ProgramInfo {
    std::string_view name = {};        // as typed, and the first word of its messages
    std::string_view moduleName = {};  // as in a run-time error report
    std::string_view summary = {};     // one line: what the program does
    std::string_view keys = {};        // the keys it takes, one "  key   meaning" line each
    std::string_view pageNoun = {};    // what a page it prints is called in the closing line
    std::span<const Setting> settings = {};
    // A menu program: the variable that tells the programs it starts that they run under it,
    // with where they add what they printed; empty for others.
    std::string_view menuVariable = {};
    // Its keys act on what its screen shows: they wait while a window too small hides it.
    bool keysWaitWhileHidden = false;
};

// The runtime's settings common to every program, in the order of the help.
std::span<const Setting> runtimeSettings();

// What a program's table names for the runtime's sound: its variable's value (speaker, bell or
// off), resolved at the end of the reading with the remote session.
void setToneSetting(RuntimeSettings& settings, const Value& value);
// What a program's table names for its menu's mark: it runs under the menu, which is told
// at the value what the program printed.
void setUnderMenu(RuntimeSettings& settings, const Value& value);

// Where the tone goes for a sound setting (null: unset): speaker, bell or off; unset or empty:
// the bell when the session is remote (over ssh), where a sound device would sound on the far
// machine, else the speaker. nullopt for any other value.
std::optional<ToneOutput> toneOutputFor(const char* setting, bool remoteSession);

// Reads a setting's text by its type and range: the value, or nullopt when it is refused.
std::optional<Value> readValue(const Setting& setting, std::string_view text);

// A setting's text with {min}, {max}, {default} and {choices} filled in.
std::string filledText(const Setting& setting, std::string_view text);

}  // namespace rt::launch
