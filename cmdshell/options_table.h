// cmdshell's table: its switch and the variables it reads or hands on to the program it runs.
// The master copy: its --help, its manual page and the checks read it.
#pragma once

#include <span>

#include "runtime/core/setting_table.h"

namespace cmdshell {

std::span<const rt::Setting> settingsTable();

}  // namespace cmdshell
