// The front door's texts and the reading of the command line. Pure: strings in, strings out.
#include "runtime/launch/options.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "runtime/core/text.h"

namespace rt::launch {

namespace {

// Every argument error leaves through here, so the fields other than action and error keep their
// defaults. The message carries neither program name nor newline; failureText adds both.
CommandLine failed(std::string message) {
    CommandLine c;
    c.action = CommandLine::Fail;
    c.error = std::move(message);
    return c;
}

// A whole number from min to max, decimal digits only; nullopt for anything else.
std::optional<int64_t> parseWhole(std::string_view text, int64_t min, int64_t max) {
    // Refused here because the loop would not run for an empty text, and with min 0 it would then
    // count as the number 0, as in "--seed=".
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before the multiplication, so value never passes max and cannot overflow even for
        // MaxDraws. With max 16777215, the last digit of "16777216" meets value 1677721 against
        // (16777215 - 6) / 10 = 1677720 and is refused, while the 5 of "16777215" gives 1677721
        // and passes. The test needs a max of at least 9.
        if (value > (max - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < min) return std::nullopt;
    return value;
}

// The value of option `name` at args[i]: the next argument, or what follows '='. False when
// the argument is not that option.
bool optionValue(std::string_view name, const std::vector<std::string_view>& args, size_t& i,
                 std::optional<std::string_view>& value) {
    // True with an empty value means the option came last with nothing after it, which the caller
    // reports differently from a malformed number.
    const std::string_view a = args[i];
    if (a == name) {
        // Moves i onto the value, so the caller's ++i then steps past both. The next argument is
        // taken whatever it looks like: "--draws --seed" makes "--seed" the value, which
        // parseWhole then refuses.
        value = i + 1 < args.size() ? std::optional(args[++i]) : std::nullopt;
        return true;
    }
    // The size test comes first so that a[name.size()] exists. Requiring '=' there keeps
    // "--drawsX" from passing as "--draws"; it ends up as an unknown option.
    if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

// Goes through the arguments once from left to right, and the first one that fails, or that asks
// for help or the version, decides the result. An option given twice keeps its last value.
CommandLine parseCommandLine(const ProgramInfo& program,
                             const std::vector<std::string_view>& args) {
    CommandLine result;
    const bool takesThreads = program.program == Program::Drawrun;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Returns at once, so later arguments are not checked: "--help foo" shows the help, but
        // "foo --help" fails on foo.
        if (a == "-h" || a == "--help") {
            result.action = CommandLine::Help;
            return result;
        }
        if (a == "--version") {
            result.action = CommandLine::Version;
            return result;
        }
        // For a program without threads this is skipped, as are the two options below, so
        // "--threads" falls through to the unknown-option message.
        if (takesThreads && (a == "--threads" || a.starts_with("--threads="))) {
            std::string_view value;
            if (a == "--threads") {
                if (i + 1 >= args.size()) return failed("option '--threads' needs a number");
                value = args[++i];
            } else {
                // sizeof counts the terminating null as well, so 11 - 1 = 10 characters are cut
                // off. "--threads=" alone leaves an empty value.
                value = a.substr(sizeof "--threads=" - 1);
            }
            result.threads = parseCount(value, MaxThreads).value_or(0);
            // 0 means "not given" in CommandLine, so it cannot also stand for a count; a value
            // that parseCount refuses is folded into the same case.
            if (result.threads == 0)
                return failed("option '--threads' needs a whole number from 1, not '" +
                              std::string(value) + "'");
            continue;
        }
        std::optional<std::string_view> value;
        // takesThreads has to be tested first: optionValue may move i, which must not happen for a
        // program that does not take the option.
        if (takesThreads && optionValue("--draws", args, i, value)) {
            if (!value) return failed("option '--draws' needs a number");
            std::optional<int64_t> n = parseWhole(*value, 1, MaxDraws);
            if (!n)
                return failed("option '--draws' needs a whole number of draws from 1, not '" +
                              std::string(*value) + "'");
            result.draws = *n;
            continue;
        }
        if (takesThreads && optionValue("--seed", args, i, value)) {
            if (!value) return failed("option '--seed' needs a number");
            // 0 is a real seed, which is why a seed not given is -1 and not 0 as for the other two
            // options.
            std::optional<int64_t> n = parseWhole(*value, 0, MaxSeed);
            if (!n)
                return failed("option '--seed' needs a whole number from 0 to " +
                              std::to_string(MaxSeed) + ", not '" + std::string(*value) + "'");
            // The cast loses nothing, because parseWhole has held the number to MaxSeed, which
            // fits in 24 bits.
            result.seed = static_cast<int32_t>(*n);
            continue;
        }
        // A lone "-" and an empty argument are not options and get the message below.
        if (a.size() > 1 && a[0] == '-') return failed("unknown option '" + std::string(a) + "'");
        return failed("unexpected argument '" + std::string(a) + "'");
    }
    return result;
}

// The noun is also the key by which destinationLine adds up pages, and a field in the
// tab-separated record. It must therefore hold no tab or newline and form its plural with a plain
// "s".
std::string_view pageNoun(Program program) {
    return program == Program::Drawrun ? "simulation log" : "report";
}

// The limits are written out as digits in these texts, so a change to DefaultMaxThreads (16) or
// MaxSeed (16777215) has to be made here too.
std::string usageText(const ProgramInfo& p) {
    const std::string name(p.name);
    const bool takesThreads = p.program == Program::Drawrun;
    std::string t;
    t += "Usage: " + name + (takesThreads ? " [--threads N] [--draws N] [--seed S]" : "") +
         " [--help] [--version]\n";
    t += std::string(p.summary) + "\n\n";
    t += "Keys:\n";
    // Added as it is: the keys text must end with a newline, or the blank line before "Options:"
    // is lost.
    t += p.keys;
    t += "\nOptions:\n";
    if (takesThreads)
        t += "  --threads N    draw on N threads (default: DRAWRUN_THREADS, else one per CPU,\n"
             "                 at most 16)\n";
    if (takesThreads)
        t += "  --draws N      end after N draws, as Esc ends the run: the summary is printed\n"
             "  --seed S       start the random numbers from S (0 to 16777215) instead of the\n"
             "                 clock, so a run can be repeated\n";
    t += "  -h, --help     show this text and exit\n";
    t += "  --version      show the version and exit\n";
    t += "\nEnvironment:\n";
    t += "  LPT1           where printer output goes: a file or device path, or |command to\n"
         "                 pipe it to a print command. Default: the file lpt1.prn in the\n"
         "                 current directory, appended to.\n";
    t += "  LPT1_TIMEOUT   whole seconds, 1 to 3600 (default 30), that a printer may take\n"
         "                 nothing before the program reports Device timeout\n";
    t += "  LPT1_RESERVE   free space a file destination leaves on its file system, in bytes\n"
         "                 or with K, M or G; 0 for none. Default: 5% of the file system, at\n"
         "                 most 1G. Printing that would go below it is Out of paper\n";
    if (p.program == Program::Numpick) {
        t += "  COMSPEC        the command interpreter for menu keys 3 and 4 (default: the\n"
             "                 cmdshell installed with numpick)\n";
        t += "  DRAWRUN_THREADS  threads the simulation of key 3 draws on (default: one per\n"
             "                 CPU, at most 16); passed on to drawrun\n";
    }
    if (takesThreads) t += "  DRAWRUN_THREADS  threads to draw on, when --threads is not given\n";
    if (p.program == Program::Numpick)
        t += "  NUMPICK_SOUND  where the title's tone goes: speaker (the sound device), bell\n"
             "                 (the terminal's) or off; default: the bell over ssh (SSH_TTY or\n"
             "                 SSH_CONNECTION set), else the speaker\n";
    t += "  ESCDELAY       milliseconds, 0 to 10000 (default 25), to wait after Esc for the\n"
         "                 rest of a key's sequence; not needed on terminals with the kitty\n"
         "                 keyboard protocol, where Esc is taken at once\n";
    t += "  TERM           the terminal's type, looked up in terminfo\n";
    t += "  COLORTERM      truecolor or 24bit: the exact palette in 24-bit colour\n";
    t += "  A variable set to an empty value is taken as not set: its default applies.\n";
    t += "  NO_COLOR is not followed: the screen is a replica of a colour console.\n";
    t += "\nExit status:\n";
    t += "  0  once the program has started, on every way out (run-time errors too)\n";
    t += "  1  the terminal cannot show the screen (TERM unset, or it cannot place the cursor)\n";
    // Left without a newline on purpose; the line after it ends the sentence, with NUMPICK_SOUND
    // named only for the program that checks it.
    t += "  2  a command-line argument it does not take, or a bad LPT1_TIMEOUT,\n"
         "     LPT1_RESERVE, ESCDELAY or DRAWRUN_THREADS";
    t += (p.program == Program::Numpick) ? ", or NUMPICK_SOUND\n" : "\n";
    return t;
}

// The words are matched exactly, so "Bell" gives nullopt, which readSettings turns into a refusal.
// remoteSession counts only when there is no value.
std::optional<ToneOutput> toneOutputFor(const char* setting, bool remoteSession) {
    const std::string_view value = setting == nullptr ? "" : setting;
    if (value.empty()) return remoteSession ? ToneOutput::Bell : ToneOutput::Speaker;
    if (value == "speaker") return ToneOutput::Speaker;
    if (value == "bell") return ToneOutput::Bell;
    if (value == "off") return ToneOutput::Off;
    return std::nullopt;
}

std::string failureText(const ProgramInfo& program, std::string_view error) {
    const std::string name(program.name);
    return name + ": " + std::string(error) + "\nTry '" + name + " --help' for more information.\n";
}

namespace {

// Only exactly 1 is singular, so 0 gives "0 jobs".
std::string counted(unsigned n, std::string_view noun) {
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// One destination's line, from the parts that printed to it.
std::string destinationLine(const std::vector<const PrintedPart*>& parts) {
    // The list must not be empty. The first part's destination and file flag stand for all, as
    // printedLine groups parts by equal destination.
    const PrintedFigures& first = parts.front()->figures;
    uint64_t bytes = 0;
    unsigned pages = 0, failed = 0;
    const PrintedFigures* stopped = nullptr;
    std::vector<std::pair<std::string, unsigned>> byNoun;
    for (const PrintedPart* p : parts) {
        const PrintedFigures& f = p->figures;
        bytes += f.bytes;
        pages += f.pages;
        failed += f.failedJobs;
        // With several stopped parts the last one wins, and its reserve is the one named at the
        // end of the line.
        if (f.stoppedByReserve) stopped = &f;
        // Comes after the sums, so a part without pages still adds its bytes, failures and reserve
        // stop but puts no "0 reports" in the line.
        if (f.pages == 0) continue;
        auto it = std::find_if(byNoun.begin(), byNoun.end(),
                               [&](const auto& n) { return n.first == p->noun; });
        if (it == byNoun.end())
            byNoun.emplace_back(p->noun, f.pages);
        else
            it->second += f.pages;
    }
    // A reserve stop is worth a line even when nothing was printed.
    if (bytes == 0 && pages == 0 && stopped == nullptr) return {};
    std::string line;
    if (!first.destination.empty() && first.destination[0] == '|') {
        line = "Printer output sent to " + first.destination + " (";
        // The smaller of the two is taken off, so the unsigned result cannot wrap below 0. 3 pages
        // with 1 failed job give "2 jobs, 1 job failed"; 1 page with 1 failed gives just "1 job
        // failed".
        const unsigned sent = pages - std::min(pages, failed);
        if (sent > 0 || failed == 0) line += counted(sent, "job");
        if (failed > 0)
            line += std::string(sent > 0 ? ", " : "") + counted(failed, "job") + " failed";
        line += ")";
    } else {
        line = "Printer output: " + first.destination + " (" +
               (bytes == 0 ? std::string("nothing") : (first.file ? "+" : "") + sizeText(bytes)) +
               " this run";
        for (size_t i = 0; i < byNoun.size(); ++i) {
            line += i == 0 ? ": " : ", ";
            line += counted(byNoun[i].second, byNoun[i].first);
        }
        line += ")";
    }
    if (stopped != nullptr)
        line +=
            ", stopped at the " + sizeText(stopped->reserve) + " free-space reserve (LPT1_RESERVE)";
    return line;
}

}  // namespace

// The groups hold pointers into parts, which stays unchanged throughout the call. Lines come in
// the order destinations first appear, with no newline after the last. Destinations are compared
// as text, so two spellings of one path give two lines.
std::string printedLine(const std::vector<PrintedPart>& parts) {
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
        text += line;
    }
    return text;
}

// The field order is shared with parsePrintedRecord, and both must change together. A report of
// 2048 bytes on one page to lpt1.prn gives the fields printed, report, 1, 2048, 1, 0, 0, 0,
// lpt1.prn.
std::string printedRecord(const PrintedPart& part) {
    const PrintedFigures& f = part.figures;
    std::string destination = f.destination;
    // A newline inside the destination would split the record in two for a reader that goes line
    // by line.
    std::replace(destination.begin(), destination.end(), '\n', ' ');
    return "printed\t" + part.noun + "\t" + std::to_string(f.file ? 1 : 0) + "\t" +
           std::to_string(f.bytes) + "\t" + std::to_string(f.pages) + "\t" +
           std::to_string(f.failedJobs) + "\t" + std::to_string(f.stoppedByReserve ? 1 : 0) + "\t" +
           std::to_string(f.reserve) + "\t" + destination + "\n";
}

std::optional<PrintedPart> parsePrintedRecord(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::vector<std::string_view> fields;
    for (int i = 0; i < 8; ++i) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    // Whatever follows the eighth tab is the destination, so a path that contains tabs comes back
    // whole.
    fields.push_back(line);
    if (fields[0] != "printed" || fields[8].empty()) return std::nullopt;
    uint64_t numbers[6];
    for (int i = 0; i < 6; ++i) {
        const std::string_view t = fields[static_cast<size_t>(i) + 2];
        // 19 digits reach at most 9999999999999999999, below the 64-bit limit of
        // 18446744073709551615, so the sum below cannot wrap.
        if (t.empty() || t.size() > 19) return std::nullopt;
        uint64_t v = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        numbers[i] = v;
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
