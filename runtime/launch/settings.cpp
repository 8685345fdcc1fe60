// The settings read once, by the tables (the rules: settings.h).
#include "runtime/launch/settings.h"

#include <algorithm>

#include "runtime/core/text.h"

namespace rt::launch {

// Walks the runtime's table and then the program's, turning each variable that is set into a
// checked value for a program slot, a runtime field or both. The first bad value ends the walk, so
// a caller must test the refusal before using the settings, which are then only partly filled. The
// sound output is settled last, from what the walk stored.
SettingsRead readSettings(const ProgramInfo& program, const CommandLine& line,
                          const EnvironmentLookup& environment, int cpus) {
    SettingsRead read;
    Settings& s = read.settings;
    // Copied before the walk, so a variable replaces a slot's starting value unless its option was
    // given.
    s.own = line.own;
    s.cpus = cpus < 1 ? 1 : cpus;
    for (std::span<const Setting> table : {runtimeSettings(), program.settings}) {
        for (const Setting& entry : table) {
            if (entry.variable.empty() || entry.type == ValueType::AskedByProgram ||
                entry.type == ValueType::PassedOn || entry.type == ValueType::NotFollowed)
                continue;
            // The command line wins: the environment is not looked at then.
            if (!entry.unlessOption.empty() && std::find(line.given.begin(), line.given.end(),
                                                         entry.unlessOption) != line.given.end())
                continue;
            // Calling an empty std::function throws, so without a lookup every variable counts as
            // unset.
            const std::optional<std::string> text =
                environment ? environment(entry.variable) : std::nullopt;
            if (!text || (text->empty() && !entry.emptyIsValue)) continue;
            const std::optional<Value> value = readValue(entry, *text);
            if (!value) {
                const std::string problem = std::string(entry.variable) + " must be " +
                                            filledText(entry, entry.expects) + ", not \"" +
                                            controlsShown(*text) + "\"";
                read.refusal = entry.unlessOption.empty()
                                   ? std::string(program.name) + ": " + problem + "\n"
                                   : failureText(program, problem);
                return read;
            }
            // A negative index means no slot; others must stay below OwnValues.
            if (entry.own >= 0) s.own[static_cast<size_t>(entry.own)] = value->number;
            if (entry.sets >= 0) setRuntimeField(s.runtime, entry.sets, *value);
        }
    }
    RuntimeSettings& r = s.runtime;
    // Waits for both tables because the answer needs two fields: unset sound with a remote session
    // gives the bell.
    r.tones = toneOutputFor(r.toneSetting ? r.toneSetting->c_str() : nullptr, r.remoteSession)
                  .value_or(ToneOutput::Speaker);
    return read;
}

}  // namespace rt::launch
