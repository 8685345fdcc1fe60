// The front door's texts and the reading of the command line by the tables. Strings in,
// strings out; the command line is read by the C library's getopt_long, whose only state is
// its own.
#include "runtime/launch/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>

#include "runtime/core/text.h"

namespace rt::launch {

namespace {

// A failed result carries only the message; failureText puts the program's name before it. The
// option defaults a caller had already filled in are not carried over, so own holds zeros here.
CommandLine failed(std::string message) {
    CommandLine c;
    c.action = CommandLine::Fail;
    c.error = std::move(message);
    return c;
}

// getopt_long's codes for the options that are not short ones.
// --help's is not 'h', so that "--help=x" is told from "-h" in a refusal.
constexpr int HelpCode = 256;
// Kept above 255 like HelpCode, so that no single character's code can be mistaken for a long
// option's.
constexpr int VersionCode = 257;
// The setting at index i of optionsOf gets code 258 + i, so this must stay the highest of the
// fixed codes: one added above it would collide with a setting's.
constexpr int FirstSettingCode = 258;

// The program's settings that are options.
std::vector<const Setting*> optionsOf(const ProgramInfo& program) {
    // The pointers lead into the program's own table, which must outlive them. Table order is
    // kept, since parseCommandLine turns a position in this list into a getopt code and back.
    std::vector<const Setting*> options;
    for (const Setting& s : program.settings)
        if (!s.option.empty()) options.push_back(&s);
    return options;
}

// "a, b or c".
std::string listed(const std::vector<std::string_view>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name but the first. With three names, i = 1 gives a comma
        // and i = 2, the last, gives " or "; a single name gets neither.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// Words laid out up to the 80th column, the lines after the first indented.
std::string wrapped(std::string_view first, std::string_view words, size_t indent) {
    constexpr size_t Width = 80;
    // text gathers the whole result, while line repeats only the row being filled, so that its
    // size is the column reached.
    std::string text(first), line(first);
    while (!words.empty()) {
        const size_t space = words.find(' ');
        const std::string_view word = words.substr(0, space);
        words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
        // The 1 is for the space before the word. On a row of 76 characters a word of 3 still fits
        // (80), while one of 4 (81) starts a new row. A word longer than a row is not split.
        if (line.size() + 1 + word.size() > Width) {
            text += "\n" + std::string(indent, ' ');
            line = std::string(indent, ' ');
        } else if (!line.empty() && line.back() != ' ') {
            // After a break the row ends in the indent's own spaces, so no further space is added
            // and the word lands exactly at the indent.
            text += ' ';
            line += ' ';
        }
        text += word;
        line += word;
    }
    return text;
}

}  // namespace

CommandLine parseCommandLine(const ProgramInfo& program,
                             const std::vector<std::string_view>& args) {
    CommandLine result;
    // Defaults go in first, so an option that is not given leaves its slot at the table's value. A
    // negative own marks a setting without a slot here.
    for (const Setting& s : program.settings)
        if (s.own >= 0) result.own[static_cast<size_t>(s.own)] = s.byDefault;
    const std::vector<const Setting*> settings = optionsOf(program);

    std::vector<option> longOptions;
    // getopt_long wants names without the leading dashes, so "--threads" is handed over as
    // "threads". It reads them as C strings: each option in the table must begin with two dashes
    // and end with a null character.
    for (size_t i = 0; i < settings.size(); ++i)
        longOptions.push_back({settings[i]->option.data() + 2, required_argument, nullptr,
                               FirstSettingCode + static_cast<int>(i)});
    longOptions.push_back({"help", no_argument, nullptr, HelpCode});
    longOptions.push_back({"version", no_argument, nullptr, VersionCode});
    // The entry of zeros ends the list for getopt_long, which is given no count.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    std::string name(program.name);
    // getopt takes writable, null-terminated strings, which the views in args need not be, so they
    // are copied. storage must not grow once argv points into it.
    std::vector<std::string> storage(args.begin(), args.end());
    std::vector<char*> argv{name.data()};
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The closing null pointer is not counted: for "--threads 4" argv holds the name, two
    // arguments and the null, and argc is 3.
    const int argc = static_cast<int>(argv.size()) - 1;

    // "+": the options end at the first argument that is none, which is then refused; ":":
    // a missing value is told apart from an unknown option. Nothing is printed by getopt.
    opterr = 0;
    // In the GNU library 0, unlike 1, makes getopt start afresh, so a second call in the same
    // process does not go on from where an earlier one stopped.
    optind = 0;
    int code;
    // Arguments are taken from left to right and the first that decides returns at once: "--help
    // --bogus" shows the help, "--bogus --help" fails.
    while ((code = getopt_long(argc, argv.data(), "+:h", longOptions.data(), nullptr)) != -1) {
        if (code == 'h' || code == HelpCode) {
            result.action = CommandLine::Help;
            return result;
        }
        if (code == VersionCode) {
            result.action = CommandLine::Version;
            return result;
        }
        // Inside a bundle such as "-xh" optind has not yet moved past the argument, so only optopt
        // names the culprit. For "--help=x" optopt is HelpCode, which fails the test below, and
        // the argument is quoted whole.
        if (code == '?') {
            // A short option by its letter; a long one as typed.
            const std::string typed = optopt > 0 && optopt < HelpCode
                                          ? std::string("-") + static_cast<char>(optopt)
                                          : std::string(argv[optind - 1]);
            return failed("unknown option '" + typed + "'");
        }
        // Only the settings take a value, so optopt is a setting's code here and the index is
        // within the list.
        if (code == ':') {
            const Setting& s = *settings[static_cast<size_t>(optopt - FirstSettingCode)];
            return failed("option '" + std::string(s.option) + "' needs a number");
        }
        // Keeps the index below within the list, whatever code comes back.
        if (code < FirstSettingCode || code >= FirstSettingCode + static_cast<int>(settings.size()))
            return failed("unknown option '" + std::string(argv[optind - 1]) + "'");
        const Setting& s = *settings[static_cast<size_t>(code - FirstSettingCode)];
        // optarg is not null here: each setting is declared with required_argument, and a missing
        // value came back as ':' above.
        const std::optional<Value> value = readValue(s, optarg);
        if (!value)
            return failed("option '" + std::string(s.option) + "' needs " +
                          filledText(s, s.expects) + ", not '" + optarg + "'");
        // An option given twice keeps its last value, while given lists it twice. The names in
        // given are views of the table's text, so the table must outlive the result.
        if (s.own >= 0) result.own[static_cast<size_t>(s.own)] = value->number;
        result.given.push_back(s.option);
    }
    // Whatever the scan stopped at, or what follows "--", is refused, as no program here takes
    // plain arguments. A lone "--" leaves optind equal to argc and passes.
    if (optind < argc) return failed("unexpected argument '" + std::string(argv[optind]) + "'");
    return result;
}

std::string usageText(const ProgramInfo& p) {
    const std::vector<const Setting*> options = optionsOf(p);
    std::string t = "Usage: " + std::string(p.name);
    for (const Setting* s : options)
        t += " [" + std::string(s->option) + " " + std::string(s->valueName) + "]";
    t += " [-h | --help] [--version]\n";
    t += std::string(p.summary) + "\n\n";
    t += "Keys:\n";
    t += p.keys;
    t += "\nOptions:\n";
    for (const Setting* s : options)
        t += helpEntry(std::string(s->option) + " " + std::string(s->valueName),
                       filledText(*s, s->help));
    t += "  -h, --help     show this text and exit\n";
    t += "  --version      show the version and exit\n";
    t += "\nEnvironment:\n";
    t += environmentHelp(
        {runtimeSettings(), p.settings},
        "  A variable set to an empty value is taken as not set: its default applies.\n");
    // Gathers the variables whose bad value ends the program with status 2, which are those that
    // say what they expect. The runtime's come first (LPT1_TIMEOUT, LPT1_RESERVE, ESCDELAY), then
    // the program's, and a name found in both tables is listed once.
    std::vector<std::string_view> refused;
    for (std::span<const Setting> table : {runtimeSettings(), p.settings})
        for (const Setting& s : table)
            if (!s.variable.empty() && !s.expects.empty() &&
                std::find(refused.begin(), refused.end(), s.variable) == refused.end())
                refused.push_back(s.variable);
    t += "\nExit status:\n";
    t += "  0  once the program has started, on every way out (run-time errors too)\n";
    t += "  1  the terminal cannot show the screen (TERM unset, or it cannot place the cursor)\n";
    // The indent of 5 is the width of "  2  ", so continued rows line up with the text after the
    // status number.
    t += wrapped("  2  a command-line argument it does not take, or a bad", listed(refused), 5) +
         "\n";
    return t;
}

std::string failureText(const ProgramInfo& program, std::string_view error) {
    const std::string name(program.name);
    // The error quotes what was typed, which must not drive the terminal.
    return name + ": " + controlsShown(error) + "\nTry '" + name +
           " --help' for more information.\n";
}

namespace {

// Only nouns with a plain s in the plural fit: 1 gives "1 job", 0 and 2 give "0 jobs" and "2
// jobs".
std::string counted(unsigned n, std::string_view noun) {
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// One destination's line, from the parts that printed to it.
std::string destinationLine(const std::vector<const PrintedPart*>& parts) {
    // parts must not be empty and must share one destination, as printedLine groups them; the
    // first then speaks for all in its name and in whether it is a file.
    const host::PrintedFigures& first = parts.front()->figures;
    uint64_t bytes = 0;
    unsigned pages = 0, failed = 0;
    const host::PrintedFigures* stopped = nullptr;
    // A vector, not a map, so that the nouns appear in the order in which they were first printed.
    std::vector<std::pair<std::string, unsigned>> byNoun;
    for (const PrintedPart* p : parts) {
        const host::PrintedFigures& f = p->figures;
        bytes += f.bytes;
        pages += f.pages;
        failed += f.failedJobs;
        if (f.stoppedByReserve) stopped = &f;
        // A part without a finished page still counts in the bytes above but adds no noun, which
        // would read "0 reports".
        if (f.pages == 0) continue;
        auto it = std::find_if(byNoun.begin(), byNoun.end(),
                               [&](const auto& n) { return n.first == p->noun; });
        if (it == byNoun.end())
            byNoun.emplace_back(p->noun, f.pages);
        else
            it->second += f.pages;
    }
    if (bytes == 0 && pages == 0 && stopped == nullptr) return {};
    std::string line;
    // A leading bar means a print command, where each page counts as one job.
    if (!first.destination.empty() && first.destination[0] == '|') {
        line = "Printer output sent to " + first.destination + " (";
        // The failed jobs are among the pages. With 3 pages and 1 failed the line says "2 jobs, 1
        // job failed"; min keeps the unsigned difference from wrapping when more jobs failed than
        // pages were counted.
        const unsigned sent = pages - std::min(pages, failed);
        if (sent > 0 || failed == 0) line += counted(sent, "job");
        if (failed > 0)
            line += std::string(sent > 0 ? ", " : "") + counted(failed, "job") + " failed";
        line += ")";
    } else {
        // The plus sign is for a file, which is appended to, so the size is what this run added
        // and not the file's whole length.
        line = "Printer output: " + first.destination + " (" +
               (bytes == 0 ? std::string("nothing")
                           : (first.file ? "+" : "") + host::sizeText(bytes)) +
               " this run";
        for (size_t i = 0; i < byNoun.size(); ++i) {
            line += i == 0 ? ": " : ", ";
            line += counted(byNoun[i].second, byNoun[i].first);
        }
        line += ")";
    }
    if (stopped != nullptr)
        line += ", stopped at the " + host::sizeText(stopped->reserve) +
                " free-space reserve (LPT1_RESERVE)";
    return line;
}

}  // namespace

std::string printedLine(const std::vector<PrintedPart>& parts) {
    // Groups keep the order in which their destinations first appear. Each is created with one
    // part in it, so front() has an element to return.
    std::vector<std::vector<const PrintedPart*>> byDestination;
    for (const PrintedPart& p : parts) {
        if (p.figures.destination.empty()) continue;
        auto it = std::find_if(byDestination.begin(), byDestination.end(), [&](const auto& d) {
            return d.front()->figures.destination == p.figures.destination;
        });
        if (it == byDestination.end())
            byDestination.push_back({&p});
        else
            it->push_back(&p);
    }
    std::string text;
    for (const auto& d : byDestination) {
        std::string line = destinationLine(d);
        if (line.empty()) continue;
        if (!text.empty()) text += "\n";
        // A destination as set, or a record forged, cannot drive the terminal.
        text += controlsShown(line);
    }
    return text;
}

// Nine fields parted by tabs, for example printed, report, 1, 2048, 3, 0, 0, 0, lpt1.prn. The
// destination comes last because it may hold tabs itself; a newline in it would split the record
// in two, so it becomes a space. The noun must hold neither. A change of order here needs the same
// change in parsePrintedRecord.
std::string printedRecord(const PrintedPart& part) {
    const host::PrintedFigures& f = part.figures;
    std::string destination = f.destination;
    std::replace(destination.begin(), destination.end(), '\n', ' ');
    return "printed\t" + part.noun + "\t" + std::to_string(f.file ? 1 : 0) + "\t" +
           std::to_string(f.bytes) + "\t" + std::to_string(f.pages) + "\t" +
           std::to_string(f.failedJobs) + "\t" + std::to_string(f.stoppedByReserve ? 1 : 0) + "\t" +
           std::to_string(f.reserve) + "\t" + destination + "\n";
}

std::optional<PrintedPart> parsePrintedRecord(std::string_view line) {
    // One below the largest value, so that a number just over the limit can still be represented
    // and told apart by the comparison below.
    constexpr long long MaxRecorded = INT64_MAX - 1;
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::vector<std::string_view> fields;
    // Eight tabs are required; what remains after them is the destination, with any tabs of its
    // own left in.
    for (int i = 0; i < 8; ++i) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    if (fields[0] != "printed" || fields[8].empty()) return std::nullopt;
    uint64_t numbers[6];
    for (int i = 0; i < 6; ++i) {
        // The numbers are fields 2 to 7, between the noun and the destination: i = 0 reads the
        // file flag, i = 5 the reserve.
        const std::string_view t = fields[static_cast<size_t>(i) + 2];
        const std::optional<long long> v = parseWholeNumber(t, MaxRecorded);
        if (!v || *v > MaxRecorded) return std::nullopt;
        numbers[i] = static_cast<uint64_t>(*v);
    }
    PrintedPart part;
    part.noun = std::string(fields[1]);
    part.figures.file = numbers[0] != 0;
    part.figures.bytes = numbers[1];
    part.figures.pages = static_cast<unsigned>(numbers[2]);
    part.figures.failedJobs = static_cast<unsigned>(numbers[3]);
    part.figures.stoppedByReserve = numbers[4] != 0;
    part.figures.reserve = numbers[5];
    part.figures.destination = std::string(fields[8]);
    return part;
}

}  // namespace rt::launch
