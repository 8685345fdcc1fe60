// What the programs started from a menu program printed, handed back to the menu for its
// closing line: a record in memory whose descriptor the programs inherit, named by the value of the
// variable that tells them they run under the menu. Each adds one line when it ends.
//
// The one rule: a program writes only to a descriptor that is such a record, so a stale or
// made-up value never reaches another file.
#pragma once

#include <string>
#include <string_view>

namespace rt::host {

// The menu: makes the record; the value for the variable ("1" when none can be made).
std::string openMenuTally();
// The menu, after its run: the lines its programs added.
std::string readMenuTally();
// A program under the menu: adds its line when value names a record.
void addToMenuTally(std::string_view value, std::string_view line);

}  // namespace rt::host
