// Fuzzes the front door's reading of the command line and the environment: whatever the
// arguments and variables, the reading ends in settings within their ranges or in a refusal
// of the documented form, and a value that is a plain number in range is taken as it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/launch/options.h"
#include "runtime/launch/settings.h"

namespace {

using namespace rt::launch;

// A failed check names its line, since the optimised fuzzer's stack may not.
void check(bool ok, std::source_location where = std::source_location::current()) {
    if (ok) return;
    std::fprintf(stderr, "check failed at line %u\n", static_cast<unsigned>(where.line()));
    std::abort();
}

constexpr const char* Variables[] = {
    "LPT1",          "LPT1_TIMEOUT", "LPT1_RESERVE", "ESCDELAY",  "DRAWRUN_THREADS",
    "NUMPICK_SOUND", "SSH_TTY",      "TERM",         "COLORTERM", "NUMPICK_MENU",
};

// Digits alone, without a sign or a leading zero, of at most 9 (so they fit an int).
std::optional<long long> plainNumber(const std::string& text) {
    if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return {};
    for (char c : text)
        if (c < '0' || c > '9') return {};
    return std::stoll(text);
}

}  // namespace

// data[0]: the program (bit 0) and the CPUs (the rest). Then NUL-separated pieces: one that
// begins with '-' is an argument; any other is a variable, its first byte choosing which and
// the rest its value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool drawrun = data[0] & 1;
    const int cpus = data[0] >> 1;
    ProgramInfo program{drawrun ? "drawrun" : "numpick", drawrun ? "DRAWRUN" : "NUMPICK",
                        "a program", "", drawrun ? Program::Drawrun : Program::Numpick};

    std::vector<std::string> pieces;
    std::string piece;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += static_cast<char>(data[i]);
        }
    }
    pieces.push_back(piece);
    std::vector<std::string> argStore;
    std::map<std::string, std::string> environment;
    for (const std::string& p : pieces) {
        if (p.empty()) continue;
        if (p[0] == '-')
            argStore.push_back(p);
        else
            environment[Variables[static_cast<uint8_t>(p[0]) % std::size(Variables)]] = p.substr(1);
    }
    std::vector<std::string_view> args(argStore.begin(), argStore.end());

    const CommandLine line = parseCommandLine(program, args);
    if (line.action == CommandLine::Fail) {
        check(!line.error.empty());
        return 0;
    }
    check(line.threads >= 0 && line.draws >= 0 && line.draws <= MaxDraws);
    check(line.seed >= -1 && line.seed <= MaxSeed);
    if (!drawrun) check(line.threads == 0 && line.draws == 0 && line.seed == -1);

    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto it = environment.find(std::string(name));
        if (it == environment.end()) return std::nullopt;
        return it->second;
    };
    const SettingsRead read = readSettings(program, line, lookup, cpus);
    if (!read.refusal.empty()) {
        check(read.refusal.starts_with(std::string(program.name) + ": "));
        check(read.refusal.back() == '\n');
        return 0;
    }
    const Settings& s = read.settings;
    check(s.printer.timeoutSeconds >= 1 && s.printer.timeoutSeconds <= rt::MaxPrinterTimeout);
    check(s.escDelayMs >= 0 && s.escDelayMs <= rt::KeyDecoder::MaxEscDelayMs);
    check(s.threads >= 1 && s.threads <= MaxThreads);
    check(s.draws == line.draws && s.seed == line.seed);

    auto given = [&](const char* name) -> std::optional<std::string> {
        std::optional<std::string> v = lookup(name);
        if (v && v->empty()) return std::nullopt;
        return v;
    };
    if (auto v = given("LPT1"))
        check(s.printer.destination == *v && !s.printer.defaultFile);
    else
        check(s.printer.defaultFile);
    if (auto v = given("LPT1_TIMEOUT"); v && plainNumber(*v))
        check(s.printer.timeoutSeconds == *plainNumber(*v));
    if (auto v = given("ESCDELAY"); v && plainNumber(*v)) check(s.escDelayMs == *plainNumber(*v));
    check(given("LPT1_RESERVE").has_value() == s.printer.reserve.has_value());
    if (auto v = given("LPT1_RESERVE"); v && plainNumber(*v))
        check(*s.printer.reserve == static_cast<uint64_t>(*plainNumber(*v)));
    if (drawrun && line.threads == 0) {
        if (auto v = given("DRAWRUN_THREADS"); v && plainNumber(*v))
            check(s.threads == std::min<long long>(*plainNumber(*v), MaxThreads));
        else if (!given("DRAWRUN_THREADS"))
            check(s.threads == (cpus < 1                   ? 1
                                : cpus > DefaultMaxThreads ? DefaultMaxThreads
                                                           : cpus));
    }
    return 0;
}
