// What the programs started from a menu program printed, handed back to the menu for its closing
// line: a record in memory whose descriptor the programs inherit, named by the value of the
// variable that tells them they run under the menu, with a token the menu drew for it at the
// record's start. Each adds one line when it ends.
//
// The one rule: a program writes only to the menu's own record: a descriptor that is a sealable
// memory file holding the value's token at its start, so a stale, made-up or copied value
// never reaches another file.
#pragma once

#include <string>
#include <string_view>

namespace rt::host {

// The value when the menu could make no record: its programs run under the menu all the same.
inline constexpr std::string_view NoMenuTally = "none";

// The menu: makes the record; the value for the variable ("<descriptor>:<token>", or
// NoMenuTally when none can be made).
std::string openMenuTally();
// The menu, after its run: the lines its programs added.
std::string readMenuTally();
// A program: whether value is the menu's (NoMenuTally, or it names the menu's record); any other
// value, empty or not, is as if the variable were not set.
bool namesMenuTally(std::string_view value);
// A program under the menu: adds its line when value names the menu's record.
void addToMenuTally(std::string_view value, std::string_view line);

}  // namespace rt::host
