// The reading of one value, the help's entries and the manual page's, by the tables (the rule:
// setting_table.h).
#include "runtime/core/setting_table.h"

#include <utility>
#include <vector>

#include "runtime/core/text.h"

namespace rt {

namespace {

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
    // A unit other than 1 means a suffix was seen and is cut off here. A lone "K" leaves an empty
    // text, which parseWholeNumber refuses.
    if (unit != 1) text.remove_suffix(1);
    // Up to 2^50 (a petabyte) in any unit: beyond that no file system is that large.
    const long long limit = static_cast<long long>((uint64_t{1} << 50) / unit);
    // The limit is counted in units, so "64K" is held against 2^40 and gives 64 * 1024 = 65536.
    const std::optional<long long> value = parseWholeNumber(text, limit);
    // A number that is too large comes back as limit + 1, not as nullopt, so it needs this test of
    // its own. It also keeps the product below at 2^50 or less, where it cannot overflow.
    if (!value || *value > limit) return std::nullopt;
    return static_cast<uint64_t>(*value) * unit;
}

// An entry that is only an option, or has no help, stays out of both the help and the manual page.
bool listed(const Setting& s) {
    return !s.variable.empty() && !s.help.empty();
}

// The listed variables of the tables in order, neighbours of one meaning (the same help and
// manual text) together.
std::vector<std::vector<const Setting*>> groups(Tables tables, bool notFollowed) {
    std::vector<std::vector<const Setting*>> out;
    for (std::span<const Setting> table : tables) {
        for (const Setting& s : table) {
            // One call gives either the followed variables or the not followed ones, never both,
            // so callers ask twice to put the second kind last.
            if (!listed(s) || (s.type == ValueType::NotFollowed) != notFollowed) continue;
            if (!out.empty()) {
                const Setting& last = *out.back().back();
                // Only the last group is compared, so equal texts with another listed variable
                // between them make two entries. Skipped entries do not part neighbours, nor does
                // the end of a table. The texts are compared as written, before their fields are
                // filled in.
                if (last.help == s.help && last.manual == s.manual) {
                    out.back().push_back(&s);
                    continue;
                }
            }
            out.push_back({&s});
        }
    }
    return out;
}

// Why a manual paragraph cannot stand in a section of its own, or empty.
std::string_view unsafeInRoff(std::string_view text) {
    if (text.empty()) return "has no manual text";
    // With these cases gone every line has at least one character, which line.front() below relies
    // on.
    if (text.front() == '\n' || text.back() == '\n' || text.find("\n\n") != std::string_view::npos)
        return "has an empty line in its manual text";
    size_t at = 0;
    while (at < text.size()) {
        // On the last line find gives npos; the count is then huge and substr stops at the end of
        // the text.
        const std::string_view line = text.substr(at, text.find('\n', at) - at);
        if (line.front() == '\'' || line.starts_with(".SH") || line.starts_with(".SS") ||
            line.starts_with(".TH"))
            return "has a line its manual text cannot hold (a heading, or a ' request)";
        // Steps over the line and its '\n'. After the last line this lands one past the size,
        // which ends the loop.
        at += line.size() + 1;
    }
    return {};
}

}  // namespace

std::optional<Value> readValue(const Setting& setting, std::string_view text) {
    Value value{0, std::string(text)};
    switch (setting.type) {
        case ValueType::Whole: {
            const std::optional<long long> n = parseWholeNumber(text, setting.max);
            // A number above max was read as max + 1, so the upper test refuses it however many
            // digits it had.
            if (!n || *n < setting.min || *n > setting.max) return std::nullopt;
            value.number = *n;
            return value;
        }
        case ValueType::Count: {
            const std::optional<long long> n = parseWholeNumber(text, setting.max);
            if (!n || *n < setting.min) return std::nullopt;
            // Here a number too large is lowered, not refused: with max 64, "1000" is read as 65
            // and becomes 64.
            value.number = *n > setting.max ? setting.max : *n;
            return value;
        }
        case ValueType::Size: {
            const std::optional<uint64_t> bytes = parseSize(text);
            if (!bytes) return std::nullopt;
            // parseSize gives at most 2^50, so the cast keeps the value. The entry's min and max
            // play no part for a size.
            value.number = static_cast<int64_t>(*bytes);
            return value;
        }
        case ValueType::Choice:
            for (size_t i = 0; i < setting.choices.size(); ++i) {
                // Unused places in the array are empty; without the first test an empty text would
                // match one of them. The comparison is exact, upper and lower case included.
                if (!setting.choices[i].empty() && text == setting.choices[i]) {
                    value.number = static_cast<int64_t>(i);
                    return value;
                }
            }
            return std::nullopt;
        // These types accept any text, the empty one too, and leave the number at 0.
        case ValueType::Text:
        case ValueType::Present:
        case ValueType::AskedByProgram:
        case ValueType::PassedOn:
        case ValueType::NotFollowed:
            return value;
    }
    // Every enumerator returns above, so only a value outside the enumeration gets here.
    return std::nullopt;
}

std::string filledText(const Setting& setting, std::string_view text) {
    std::string choices;
    // The words end at the first empty place. Three of them read "a, b or c", two read "a or b".
    for (size_t i = 0; i < setting.choices.size() && !setting.choices[i].empty(); ++i) {
        const bool last = i + 1 == setting.choices.size() || setting.choices[i + 1].empty();
        if (i > 0) choices += last ? " or " : ", ";
        choices += setting.choices[i];
    }
    const std::pair<std::string_view, std::string> fields[] = {
        {"{min}", std::to_string(setting.min)},
        {"{max}", std::to_string(setting.max)},
        {"{default}", std::to_string(setting.byDefault)},
        {"{cap}", std::to_string(setting.cap)},
        {"{choices}", choices},
    };
    std::string out;
    // One pass from left to right: what is filled in goes straight to the output and is not
    // searched again, and a brace that starts no known field is copied as it is.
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

std::string helpEntry(std::string_view name, const std::string& text) {
    constexpr size_t TextColumn = 17;
    constexpr size_t Width = 80;
    std::string entry = "  " + std::string(name);
    const size_t firstLine = text.find('\n') == std::string::npos ? text.size() : text.find('\n');
    // A name of up to 13 characters leaves room for two blanks before column 17. A longer one
    // keeps its text beside it only if the first line fits: a name of 20 takes 24 columns with its
    // blanks, so 56 characters stay and 57 move to the next line. Sizes are in bytes.
    if (entry.size() + 2 > TextColumn && entry.size() + 2 + firstLine > Width)
        entry += "\n" + std::string(TextColumn, ' ');  // names too long for the text beside them
    else
        entry += entry.size() + 2 > TextColumn ? std::string(2, ' ')
                                               : std::string(TextColumn - entry.size(), ' ');
    for (char c : text) {
        entry += c;
        // The indent follows every '\n', so a text that ended in one would leave a line of blanks.
        if (c == '\n') entry += std::string(TextColumn, ' ');
    }
    return entry + "\n";
}

std::string environmentHelp(Tables tables, std::string_view note) {
    std::string t;
    for (const auto& group : groups(tables, false)) {
        std::string names;
        for (const Setting* s : group) {
            if (!names.empty()) names += ", ";
            names += s->variable;
        }
        // The whole group is described with the range and default of its first variable.
        t += helpEntry(names, filledText(*group.front(), group.front()->help));
    }
    // The note is added as it stands, so it must bring its own line ends.
    t += note;
    // Grouping is undone here: each variable gets its own line, even where neighbours share a
    // text.
    for (const auto& group : groups(tables, true))
        for (const Setting* s : group)
            t += "  " + std::string(s->variable) + " " + filledText(*s, s->help) + "\n";
    return t;
}

ManualEntries manualEnvironment(Tables tables, std::span<const ManualNote> notes) {
    ManualEntries out;
    // One mark for each note, set when a listed variable takes it, so that leftovers can be found
    // at the end.
    std::vector<bool> noted(notes.size(), false);
    std::vector<std::vector<const Setting*>> all = groups(tables, false);
    for (auto& g : groups(tables, true)) all.push_back(std::move(g));
    for (const auto& group : all) {
        for (const Setting* s : group) {
            // The text is checked before its fields are filled in. The first problem ends the work
            // with the text cleared, so a caller never gets half a list.
            if (const std::string_view why = unsafeInRoff(s->manual); !why.empty()) {
                out.problem = std::string(s->variable) + " " + std::string(why);
                out.text.clear();
                return out;
            }
        }
        out.text += ".TP\n";
        if (group.size() == 1) {
            out.text += ".B " + std::string(group.front()->variable) + "\n";
        } else {
            // .BR sets its arguments in bold and roman by turns, so the names come out bold and
            // the quoted ", " between them roman.
            out.text += ".BR";
            for (size_t i = 0; i < group.size(); ++i) {
                out.text += i > 0 ? " \", \" " : " ";
                out.text += group[i]->variable;
            }
            out.text += "\n";
        }
        out.text += filledText(*group.front(), group.front()->manual) + "\n";
        // Notes follow the shared paragraph in the order they were given, and several on one
        // variable are all kept. Their text is copied without filling in fields.
        for (size_t i = 0; i < notes.size(); ++i) {
            for (const Setting* s : group) {
                if (notes[i].variable != s->variable) continue;
                if (const std::string_view why = unsafeInRoff(notes[i].text); !why.empty()) {
                    out.problem =
                        "the note on " + std::string(s->variable) + " " + std::string(why);
                    out.text.clear();
                    return out;
                }
                out.text += std::string(notes[i].text) + "\n";
                noted[i] = true;
            }
        }
    }
    // A note that matched nothing would otherwise be missing from the page without a word, for
    // instance after its variable was renamed or lost its help text.
    for (size_t i = 0; i < notes.size(); ++i) {
        if (!noted[i]) {
            out.problem =
                "a note on " + std::string(notes[i].variable) + ", which the tables do not list";
            out.text.clear();
            return out;
        }
    }
    return out;
}

}  // namespace rt
