// The settings read once. One rule for every number: parseWholeNumber, then the range.
#include "runtime/launch/settings.h"

#include "runtime/core/text.h"

namespace rt::launch {

namespace {

// drawrun's thread count: --threads (already read with the command line) over DRAWRUN_THREADS
// (numpick reaches drawrun through the command interpreter, where only the environment passes)
// over the CPUs the process may run on.
std::string readThreads(const CommandLine& line, const std::optional<std::string>& environment,
                        int cpus, int& threads) {
    threads = cpus < 1 ? 1 : cpus > MaxThreads ? MaxThreads : cpus;
    // The command line wins; the environment is not looked at then.
    if (line.threads > 0) {
        threads = line.threads;
        return {};
    }
    if (!environment) return {};
    const std::optional<int> count = parseCount(*environment, MaxThreads);
    if (!count)
        return "DRAWRUN_THREADS must be a whole number of threads from 1 up, not \"" +
               *environment + "\"";
    threads = *count;
    return {};
}

}  // namespace

SettingsRead readSettings(const ProgramInfo& program, const CommandLine& line,
                          const EnvironmentLookup& environment, int cpus) {
    SettingsRead read;
    Settings& s = read.settings;
    const std::string name(program.name);
    auto valueOf = [&](std::string_view variable) {
        return environment ? environment(variable) : std::nullopt;
    };

    if (const std::optional<std::string> timeout = valueOf("LPT1_TIMEOUT");
        timeout && !timeout->empty()) {
        const std::optional<long long> seconds = parseWholeNumber(*timeout, MaxPrinterTimeout);
        if (!seconds || *seconds < 1 || *seconds > MaxPrinterTimeout) {
            read.refusal = name + ": LPT1_TIMEOUT must be a whole number of seconds from 1 to " +
                           std::to_string(MaxPrinterTimeout) + ", not \"" + *timeout + "\"\n";
            return read;
        }
        s.printer.timeoutSeconds = static_cast<int>(*seconds);
    }
    if (const std::optional<std::string> lpt1 = valueOf("LPT1"); lpt1 && !lpt1->empty())
        s.printer.destination = *lpt1;

    if (program.program == Program::Drawrun) {
        const std::string problem = readThreads(line, valueOf("DRAWRUN_THREADS"), cpus, s.threads);
        if (!problem.empty()) {
            read.refusal = failureText(program, problem);
            return read;
        }
        s.underMenu = valueOf(UnderMenuVariable).has_value();
    }

    // A value out of range leaves the default wait.
    if (const std::optional<std::string> delay = valueOf("ESCDELAY")) {
        const std::optional<long long> ms = parseWholeNumber(*delay, KeyDecoder::MaxEscDelayMs);
        if (ms && *ms <= KeyDecoder::MaxEscDelayMs) s.escDelayMs = static_cast<int>(*ms);
    }
    s.term = valueOf("TERM");
    s.colorTerm = valueOf("COLORTERM");
    return read;
}

}  // namespace rt::launch
