// The front door's side of the tables (the table itself: runtime/core/setting_table.h): the
// runtime's settings common to every program (terminal, printer, sound, escape delay) as one
// table, what its entries set, and what the front door knows of the program it starts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/setting_table.h"
#include "runtime/core/tone.h"
#include "runtime/host/lpt1.h"
#include "runtime/term/keydecoder.h"

namespace rt::launch {

using rt::filledText;
using rt::ManualNote;
using rt::readValue;
using rt::Setting;
using rt::Value;
using rt::ValueType;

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

// What an entry of a table sets in the runtime's settings (Setting::sets).
enum RuntimeField {
    PrinterDestination,  // the printer's destination
    PrinterTimeout,      // how long a printer may take nothing
    PrinterReserve,      // the free space a file destination leaves
    EscDelay,            // the wait after a lone Esc
    TerminalType,        // the terminal's type, for its description
    ColourTerminal,      // what the terminal says of its colours
    RemoteSession,       // over ssh
    ToneSetting,         // the program's sound variable: speaker, bell or off, resolved at the
                         // end of the reading with the remote session
    UnderMenu,           // it runs under a menu, which is told at the value what it printed
};

// Sets a runtime setting from an entry's value.
void setRuntimeField(RuntimeSettings& settings, int field, const Value& value);

// What the front door knows of the program it starts.
struct ProgramInfo {
    std::string_view name = {};        // as typed, and the first word of its messages
    std::string_view moduleName = {};  // as in a run-time error report
    std::string_view summary = {};     // one line: what the program does
    std::string_view keys = {};        // the keys it takes, one "  key   meaning" line each
    std::string_view pageNoun = {};    // what a page it prints is called in the closing line
    std::span<const Setting> settings = {};
    // Its manual page's own words on variables of the runtime's table.
    std::span<const ManualNote> manualNotes = {};
    // A menu program: the variable that tells the programs it starts that they run under it,
    // with where they add what they printed; empty for others.
    std::string_view menuVariable = {};
    // Its keys act on what its screen shows: they wait while a window too small hides it.
    bool keysWaitWhileHidden = false;
    // The command interpreter installed with it, for its commands when COMSPEC is unset: the
    // file name, and its directory relative to the program's once installed (in a build
    // tree it stands beside the program). Empty: none.
    std::string_view interpreter = {};
    std::string_view interpreterDir = {};
};

// The runtime's settings common to every program, in the order of the help.
std::span<const Setting> runtimeSettings();

// Where the tone goes for a sound setting (null: unset): speaker, bell or off; unset or empty:
// the bell when the session is remote (over ssh), where a sound device would sound on the far
// machine, else the speaker. nullopt for any other value.
std::optional<ToneOutput> toneOutputFor(const char* setting, bool remoteSession);

}  // namespace rt::launch
