// The master copy of what a program can be told at its start: each program declares, in its
// own folder, a table of its options and variables (name, type, range, default, help, manual
// text, what it sets). The readers of the tables (the front door's, a helper's own), the help
// texts, the manual pages' variable lists and the build's checks read these tables and
// nothing else, so a setting cannot be read, refused or documented in two ways.
//
// The rule: pure, strings in and strings out; what an entry sets is a number the reader of
// the table gives its meaning, so the table needs nothing of the layer that reads it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rt {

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
    // Not read at all, only handed on with the environment to the programs this one starts:
    // listed in the help for what it means to them.
    PassedOn,
    // Deliberately not followed (NO_COLOR): listed after the others, with why.
    NotFollowed,
};

// A setting's value as read: the number of a Whole, Count or Size (a Choice: the index of its
// word), and the text as given.
struct Value {
    int64_t number = 0;
    std::string text;
};

// One entry of a table: an option of the command line, a variable of the environment, or both
// under one meaning. Texts may name {min}, {max}, {default}, {cap} and {choices}.
struct Setting {
    std::string_view option = {};    // the long option, "--threads"; empty: none
    std::string_view variable = {};  // the environment variable; empty: none
    ValueType type = ValueType::Text;
    int64_t min = 0;
    int64_t max = 0;
    int64_t byDefault = 0;  // a program's own value when not given, and {default}
    int64_t cap = 0;        // a default found at run time stays within it: {cap}
    std::array<std::string_view, 3> choices{};
    std::string_view valueName = {};  // the option's value in the usage line and help: "N"
    std::string_view expects = {};    // what a refusal says it must be: "a whole number from {min}"
    std::string_view help = {};       // the help's lines after the name, '\n' between them; empty:
                                      // not listed
    // The manual page's paragraph on a listed variable, in roff: requests on lines of their
    // own, no empty line and no section heading. Every listed variable has one.
    std::string_view manual = {};
    // A variable standing in for this option: not read when the option is given, and refused
    // as the option is, with the hint to the help.
    std::string_view unlessOption = {};
    bool emptyIsValue = false;  // an empty value is a value (else it is the same as unset)
    int own = -1;               // the program's own value it sets (numbered by the program)
    int sets = -1;              // what else it sets, numbered by the table's reader; -1: nothing
};

// A program's own words, in roff, on a variable another table declares (the runtime's): its
// manual page gives them after that table's paragraph.
struct ManualNote {
    std::string_view variable = {};
    std::string_view text = {};
};

// Reads a setting's text by its type and range: the value, or nullopt when it is refused.
std::optional<Value> readValue(const Setting& setting, std::string_view text);

// A setting's text with {min}, {max}, {default}, {cap} and {choices} filled in.
std::string filledText(const Setting& setting, std::string_view text);

// "  name   first line" and the other lines under the first, the way every --help lays it out.
std::string helpEntry(std::string_view name, const std::string& text);

using Tables = std::initializer_list<std::span<const Setting>>;

// The help's lines for the variables of the tables, in their order; neighbours with the same
// help share one entry ("A, B  text"). Then `note` (whole lines), and those not followed last,
// each "  NAME text".
std::string environmentHelp(Tables tables, std::string_view note = {});

// The manual page's entries for the same variables, in the same order and grouping: ".TP", the
// name (".B NAME", or ".BR A \", \" B"), its manual paragraph filled in and the program's
// notes on it. `problem` names an entry the page cannot be written from (no manual text, text
// that is not safe in a section of its own, a note on no listed variable); the text is then
// empty.
struct ManualEntries {
    std::string text;
    std::string problem;
};
ManualEntries manualEnvironment(Tables tables, std::span<const ManualNote> notes);

}  // namespace rt
