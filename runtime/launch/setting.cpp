// The runtime's table and the reading of one value. Pure: strings in, values out.
#include "runtime/launch/setting.h"

#include "runtime/core/text.h"

namespace rt::launch {

namespace {

void setPrinterDestination(RuntimeSettings& s, const Value& v) {
    s.printer.destination = v.text;
    s.printer.defaultFile = false;
}

constexpr Setting RuntimeTable[] = {
    {
        .variable = "LPT1",
        .type = ValueType::Text,
        .help = "where printer output goes: a file or device path, or |command to\n"
                "pipe it to a print command. Default: the file lpt1.prn in the\n"
                "current directory, appended to.",
        .set = setPrinterDestination,
    },
    {
        .variable = "LPT1_TIMEOUT",
        .type = ValueType::Whole,
        .min = 1,
        .max = host::MaxPrinterTimeout,
        .byDefault = host::DefaultPrinterTimeout,
        .expects = "a whole number of seconds from {min} to {max}",
        .help = "whole seconds, {min} to {max} (default {default}), that a printer may take\n"
                "nothing before the program reports Device timeout",
        .set = [](RuntimeSettings& s,
                  const Value& v) { s.printer.timeoutSeconds = static_cast<int>(v.number); },
    },
    {
        .variable = "LPT1_RESERVE",
        .type = ValueType::Size,
        .expects = "a size in bytes, with K, M or G after it if wanted, or 0 for none",
        .help = "free space a file destination leaves on its file system, in bytes\n"
                "or with K, M or G; 0 for none. Default: 5% of the file system, at\n"
                "most 1G. Printing that would go below it is Out of paper",
        .set = [](RuntimeSettings& s,
                  const Value& v) { s.printer.reserve = static_cast<uint64_t>(v.number); },
    },
    {
        .variable = "ESCDELAY",
        .type = ValueType::Whole,
        .min = 0,
        .max = KeyDecoder::MaxEscDelayMs,
        .byDefault = KeyDecoder::DefaultEscDelayMs,
        .expects = "a whole number of milliseconds from {min} to {max}",
        .help = "milliseconds, {min} to {max} (default {default}), to wait after Esc for the\n"
                "rest of a key's sequence; not needed on terminals with the kitty\n"
                "keyboard protocol, where Esc is taken at once",
        .set = [](RuntimeSettings& s,
                  const Value& v) { s.escDelayMs = static_cast<int>(v.number); },
    },
    {
        .variable = "TERM",
        .type = ValueType::Text,
        .help = "the terminal's type, looked up in terminfo",
        .emptyIsValue = true,
        .set = [](RuntimeSettings& s, const Value& v) { s.term = v.text; },
    },
    {
        .variable = "COLORTERM",
        .type = ValueType::Text,
        .help = "truecolor or 24bit: the exact palette in 24-bit colour",
        .emptyIsValue = true,
        .set = [](RuntimeSettings& s, const Value& v) { s.colorTerm = v.text; },
    },
    // Over ssh a sound device would sound on the far machine.
    {
        .variable = "SSH_TTY",
        .type = ValueType::Present,
        .set = [](RuntimeSettings& s, const Value&) { s.remoteSession = true; },
    },
    {
        .variable = "SSH_CONNECTION",
        .type = ValueType::Present,
        .set = [](RuntimeSettings& s, const Value&) { s.remoteSession = true; },
    },
};

// The size of a count of bytes with an optional K, M or G after it; nullopt for anything else.
std::optional<uint64_t> parseSize(std::string_view text) {
    uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = uint64_t{1} << 10;
                break;
            case 'M':
            case 'm':
                unit = uint64_t{1} << 20;
                break;
            case 'G':
            case 'g':
                unit = uint64_t{1} << 30;
                break;
            default:
                break;
        }
    }
    if (unit != 1) text.remove_suffix(1);
    // Up to 2^50 (a petabyte) in any unit: beyond that no file system is that large.
    const long long limit = static_cast<long long>((uint64_t{1} << 50) / unit);
    const std::optional<long long> value = parseWholeNumber(text, limit);
    if (!value || *value > limit) return std::nullopt;
    return static_cast<uint64_t>(*value) * unit;
}

}  // namespace

std::span<const Setting> runtimeSettings() {
    return RuntimeTable;
}

void setToneSetting(RuntimeSettings& s, const Value& v) {
    s.toneSetting = v.text;
}

void setUnderMenu(RuntimeSettings& s, const Value& v) {
    s.underMenu = true;
    s.menuTally = v.text;
}

std::optional<ToneOutput> toneOutputFor(const char* setting, bool remoteSession) {
    const std::string_view value = setting == nullptr ? "" : setting;
    if (value.empty()) return remoteSession ? ToneOutput::Bell : ToneOutput::Speaker;
    if (value == "speaker") return ToneOutput::Speaker;
    if (value == "bell") return ToneOutput::Bell;
    if (value == "off") return ToneOutput::Off;
    return std::nullopt;
}

std::optional<Value> readValue(const Setting& setting, std::string_view text) {
    Value value{0, std::string(text)};
    switch (setting.type) {
        case ValueType::Whole: {
            const std::optional<long long> n = parseWholeNumber(text, setting.max);
            if (!n || *n < setting.min || *n > setting.max) return std::nullopt;
            value.number = *n;
            return value;
        }
        case ValueType::Count: {
            const std::optional<long long> n = parseWholeNumber(text, setting.max);
            if (!n || *n < setting.min) return std::nullopt;
            value.number = *n > setting.max ? setting.max : *n;
            return value;
        }
        case ValueType::Size: {
            const std::optional<uint64_t> bytes = parseSize(text);
            if (!bytes) return std::nullopt;
            value.number = static_cast<int64_t>(*bytes);
            return value;
        }
        case ValueType::Choice:
            for (size_t i = 0; i < setting.choices.size(); ++i) {
                if (!setting.choices[i].empty() && text == setting.choices[i]) {
                    value.number = static_cast<int64_t>(i);
                    return value;
                }
            }
            return std::nullopt;
        case ValueType::Text:
        case ValueType::Present:
        case ValueType::AskedByProgram:
            return value;
    }
    return std::nullopt;
}

std::string filledText(const Setting& setting, std::string_view text) {
    std::string choices;
    for (size_t i = 0; i < setting.choices.size() && !setting.choices[i].empty(); ++i) {
        const bool last = i + 1 == setting.choices.size() || setting.choices[i + 1].empty();
        if (i > 0) choices += last ? " or " : ", ";
        choices += setting.choices[i];
    }
    const std::pair<std::string_view, std::string> fields[] = {
        {"{min}", std::to_string(setting.min)},
        {"{max}", std::to_string(setting.max)},
        {"{default}", std::to_string(setting.byDefault)},
        {"{choices}", choices},
    };
    std::string out;
    while (!text.empty()) {
        bool filled = false;
        for (const auto& [name, with] : fields) {
            if (text.starts_with(name)) {
                out += with;
                text.remove_prefix(name.size());
                filled = true;
                break;
            }
        }
        if (!filled) {
            out += text.front();
            text.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace rt::launch
