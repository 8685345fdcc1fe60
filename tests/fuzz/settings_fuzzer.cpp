// Fuzzes the front door's reading of the command line and the environment by the programs'
// tables: whatever the arguments and variables, the reading ends in a refusal of the documented
// form or in settings within their ranges, and it agrees with a plain model of the types: a
// whole number is digits alone within its range (a count above its range is its top), a choice
// is one of its words, a text anything.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drawrun/options_table.h"
#include "numpick/options_table.h"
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

// What the model says of a value: taken (with its number), refused, or not known to it.
struct Verdict {
    enum { Taken, Refused, Unknown } kind = Unknown;
    int64_t number = 0;
};

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Verdict model(const Setting& entry, const std::string& text) {
    switch (entry.type) {
        case ValueType::Whole:
        case ValueType::Count: {
            if (!allDigits(text)) return {Verdict::Refused};
            // Leading zeros and numbers past 18 digits are the reader's own business.
            if (text.size() > 18 || (text.size() > 1 && text[0] == '0')) return {};
            const int64_t n = std::stoll(text);
            if (n < entry.min) return {Verdict::Refused};
            if (n > entry.max)
                return entry.type == ValueType::Count ? Verdict{Verdict::Taken, entry.max}
                                                      : Verdict{Verdict::Refused};
            return {Verdict::Taken, n};
        }
        case ValueType::Size:
            if (allDigits(text) && text.size() <= 12 && (text.size() == 1 || text[0] != '0'))
                return {Verdict::Taken, std::stoll(text)};
            return {};
        case ValueType::Choice:
            for (size_t i = 0; i < entry.choices.size(); ++i)
                if (!entry.choices[i].empty() && entry.choices[i] == text)
                    return {Verdict::Taken, static_cast<int64_t>(i)};
            return {};
        case ValueType::Text:
        case ValueType::Present:
            return {Verdict::Taken};
        default:
            return {};
    }
}

}  // namespace

// data[0]: the program (bit 0) and the CPUs (the rest). Then NUL-separated pieces: one that
// begins with '-' is an argument as it is; one that begins with 1 is an option of the program's
// table (the next byte chooses it) with the rest as its value, "--option=value"; any other is a
// variable of the tables, its first byte choosing which and the rest its value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ProgramInfo& program =
        data[0] & 1 ? simulation::DrawrunProgram : selector::NumpickProgram;
    const int cpus = data[0] >> 1;
    std::vector<const Setting*> options, variables;
    for (std::span<const Setting> table : {runtimeSettings(), program.settings}) {
        for (const Setting& entry : table) {
            if (!entry.option.empty()) options.push_back(&entry);
            // The variables the front door reads: not those the program asks for, nor one
            // not followed.
            if (!entry.variable.empty() && entry.type != ValueType::AskedByProgram &&
                entry.type != ValueType::NotFollowed && entry.type != ValueType::PassedOn)
                variables.push_back(&entry);
        }
    }

    std::vector<std::string> pieces(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    std::vector<std::string> argStore;
    std::map<std::string_view, std::string> environment;
    // The options given once in the form --option=value, and their value.
    std::map<const Setting*, std::optional<std::string>> optionValues;
    for (const std::string& p : pieces) {
        if (p.empty()) continue;
        if (p[0] == '-') {
            argStore.push_back(p);
        } else if (p[0] == 1 && p.size() >= 2 && !options.empty()) {
            const Setting* entry = options[static_cast<uint8_t>(p[1]) % options.size()];
            argStore.push_back(std::string(entry->option) + "=" + p.substr(2));
            auto [it, first] = optionValues.emplace(entry, p.substr(2));
            if (!first) it->second.reset();
        } else if (!variables.empty()) {
            environment[variables[static_cast<uint8_t>(p[0]) % variables.size()]->variable] =
                p.substr(1);
        }
    }
    // An argument that names an option by itself (or a prefix of it) takes the next one as its
    // value: the model knows only the --option=value form.
    const bool plainForm = std::none_of(argStore.begin(), argStore.end(), [](const std::string& a) {
        return a.find('=') == std::string::npos;
    });
    std::vector<std::string_view> args(argStore.begin(), argStore.end());

    const CommandLine line = parseCommandLine(program, args);
    if (line.action == CommandLine::Fail) {
        check(!line.error.empty());
        return 0;
    }
    if (line.action != CommandLine::Run) return 0;
    for (const auto& [entry, text] : optionValues) {
        if (!text || !plainForm || entry->own < 0) continue;
        const Verdict v = model(*entry, *text);
        check(v.kind != Verdict::Refused);
        if (v.kind == Verdict::Taken) check(line.own[static_cast<size_t>(entry->own)] == v.number);
    }

    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
    };
    const SettingsRead read = readSettings(program, line, lookup, cpus);

    // What the model expects of each variable that is read.
    bool refusalExpected = false, allKnown = true;
    std::vector<std::pair<const Setting*, Verdict>> taken;
    for (const Setting* entry : variables) {
        const std::optional<std::string> text = lookup(entry->variable);
        if (!text || (text->empty() && !entry->emptyIsValue)) continue;
        if (!entry->unlessOption.empty() && std::find(line.given.begin(), line.given.end(),
                                                      entry->unlessOption) != line.given.end())
            continue;
        const Verdict v = model(*entry, *text);
        refusalExpected = refusalExpected || v.kind == Verdict::Refused;
        allKnown = allKnown && v.kind != Verdict::Unknown;
        if (v.kind == Verdict::Taken) taken.push_back({entry, v});
    }

    if (!read.refusal.empty()) {
        check(read.refusal.starts_with(std::string(program.name) + ": "));
        check(read.refusal.back() == '\n');
        check(!(allKnown && !refusalExpected));
        return 0;
    }
    check(!refusalExpected);
    const Settings& s = read.settings;
    const RuntimeSettings& r = s.runtime;
    check(s.cpus >= 1);
    check(r.printer.timeoutSeconds >= 1 && r.printer.timeoutSeconds <= rt::host::MaxPrinterTimeout);
    check(r.escDelayMs >= 0 && r.escDelayMs <= rt::KeyDecoder::MaxEscDelayMs);
    for (const auto& [entry, v] : taken) {
        if (entry->own >= 0) check(s.own[static_cast<size_t>(entry->own)] == v.number);
        const std::string text = *lookup(entry->variable);
        const std::string_view name = entry->variable;
        if (name == "LPT1") check(r.printer.destination == text && !r.printer.defaultFile);
        if (name == "LPT1_TIMEOUT") check(r.printer.timeoutSeconds == v.number);
        if (name == "ESCDELAY") check(r.escDelayMs == v.number);
        if (name == "LPT1_RESERVE") check(r.printer.reserve == static_cast<uint64_t>(v.number));
        if (name == "TERM") check(r.term == text);
    }
    return 0;
}
