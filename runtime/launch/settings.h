// Every setting a program starts with, read once here from the command line and the
// environment by the program's table and the runtime's, and checked, before anything is taken
// over. Below the front door nothing reads a setting: the host gets its part at construction,
// the program's entry its own (scripts/check-settings keeps it so, from the same tables).
//
// The rules: every value is read by its type and range (readValue), and a variable set to an
// empty value is the same as an unset one, unless its entry says the empty value is a value.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/launch/options.h"
#include "runtime/launch/setting.h"

namespace rt::launch {

// Looks up an environment variable; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct SettingsRead {
    Settings settings;
    // Empty when every setting is good; else what standard error is told (status 2).
    std::string refusal;
};

// cpus: the CPUs the process may run on. A variable set to an empty value is taken as unset
// unless its entry keeps it.
SettingsRead readSettings(const ProgramInfo& program, const CommandLine& line,
                          const EnvironmentLookup& environment, int cpus);

}  // namespace rt::launch
