// The settings read once. One rule for every number: parseWholeNumber, then the range; one
// rule for every variable: an empty value is the same as none.
#include "runtime/launch/settings.h"

#include "runtime/core/text.h"

namespace rt::launch {

namespace {

std::string threadsRefusal(std::string_view value) {
    return "DRAWRUN_THREADS must be a whole number of threads from 1 up, not \"" +
           std::string(value) + "\"";
}

// drawrun's thread count: --threads (already read with the command line) over DRAWRUN_THREADS
// (numpick reaches drawrun through the command interpreter, where only the environment passes)
// over the CPUs the process may run on, up to DefaultMaxThreads.
std::string readThreads(const CommandLine& line, const std::optional<std::string>& environment,
                        int cpus, int& threads) {
    threads = cpus < 1 ? 1 : cpus > DefaultMaxThreads ? DefaultMaxThreads : cpus;
    // The command line wins; the environment is not looked at then.
    if (line.threads > 0) {
        threads = line.threads > MaxThreads ? MaxThreads : line.threads;
        return {};
    }
    if (!environment) return {};
    const std::optional<int> count = parseCount(*environment, MaxThreads);
    if (!count) return threadsRefusal(*environment);
    threads = *count;
    return {};
}

}  // namespace

SettingsRead readSettings(const ProgramInfo& program, const CommandLine& line,
                          const EnvironmentLookup& environment, int cpus) {
    SettingsRead read;
    Settings& s = read.settings;
    const std::string name(program.name);
    // Unset and empty are one and the same.
    auto valueOf = [&](std::string_view variable) -> std::optional<std::string> {
        std::optional<std::string> v = environment ? environment(variable) : std::nullopt;
        if (v && v->empty()) return std::nullopt;
        return v;
    };
    auto refuse = [&](std::string text) {
        read.refusal = name + ": " + text + "\n";
        return read;
    };

    if (const std::optional<std::string> timeout = valueOf("LPT1_TIMEOUT")) {
        const std::optional<long long> seconds = parseWholeNumber(*timeout, MaxPrinterTimeout);
        if (!seconds || *seconds < 1 || *seconds > MaxPrinterTimeout)
            return refuse("LPT1_TIMEOUT must be a whole number of seconds from 1 to " +
                          std::to_string(MaxPrinterTimeout) + ", not \"" + *timeout + "\"");
        s.printer.timeoutSeconds = static_cast<int>(*seconds);
    }
    if (const std::optional<std::string> delay = valueOf("ESCDELAY")) {
        const std::optional<long long> ms = parseWholeNumber(*delay, KeyDecoder::MaxEscDelayMs);
        if (!ms || *ms > KeyDecoder::MaxEscDelayMs)
            return refuse("ESCDELAY must be a whole number of milliseconds from 0 to " +
                          std::to_string(KeyDecoder::MaxEscDelayMs) + ", not \"" + *delay + "\"");
        s.escDelayMs = static_cast<int>(*ms);
    }
    if (const std::optional<std::string> lpt1 = valueOf("LPT1")) {
        s.printer.destination = *lpt1;
        s.printer.defaultFile = false;
    }
    if (const std::optional<std::string> reserve = valueOf("LPT1_RESERVE")) {
        s.printer.reserve = parsePrinterReserve(*reserve);
        if (!s.printer.reserve)
            return refuse(
                "LPT1_RESERVE must be a size in bytes, with K, M or G after it if "
                "wanted, or 0 for none, not \"" +
                *reserve + "\"");
    }

    if (program.program == Program::Numpick) {
        // The simulation of the menu would refuse it over the menu's screen: refused before.
        if (const std::optional<std::string> threads = valueOf("DRAWRUN_THREADS");
            threads && !parseCount(*threads, MaxThreads))
            return refuse(threadsRefusal(*threads));
        const std::optional<std::string> sound = valueOf(SoundVariable);
        const bool remote = valueOf("SSH_TTY") || valueOf("SSH_CONNECTION");
        const std::optional<ToneOutput> tones = toneOutputFor(sound ? sound->c_str() : "", remote);
        if (!tones)
            return refuse(std::string(SoundVariable) + " must be speaker, bell or off, not \"" +
                          *sound + "\"");
        s.tones = *tones;
    } else {
        const std::string problem = readThreads(line, valueOf("DRAWRUN_THREADS"), cpus, s.threads);
        if (!problem.empty()) {
            read.refusal = failureText(program, problem);
            return read;
        }
        s.draws = line.draws;
        s.seed = line.seed;
        // Present, even empty, it says drawrun runs under the menu.
        if (const std::optional<std::string> menu =
                environment ? environment(UnderMenuVariable) : std::nullopt) {
            s.underMenu = true;
            s.menuTally = *menu;
        }
    }

    s.term = environment ? environment("TERM") : std::nullopt;
    s.colorTerm = environment ? environment("COLORTERM") : std::nullopt;
    return read;
}

}  // namespace rt::launch
