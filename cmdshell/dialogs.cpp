// The command interpreter's dialogs and rules over injected streams and clock: the
// invocation switch, the command words, and the date and time dialogs. No system calls.
#include "cmdshell/dialogs.h"

#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>

namespace cmdshell {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (isBlank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (isBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads a run of digits at text[pos]; its length must be within [minDigits, maxDigits].
bool readNumber(const std::string& text, size_t& pos, size_t minDigits, size_t maxDigits,
                int& value, size_t* digitsRead = nullptr) {
    size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (pos - start >= maxDigits) return false;
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    size_t n = pos - start;
    if (digitsRead) *digitsRead = n;
    return n >= minDigits;
}

bool isDateSeparator(char c) {
    return c == '-' || c == '/' || c == '.';
}

std::string twoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

using Parser = std::optional<LocalTime> (*)(const std::string&, const LocalTime&);

// Shared shape of the two dialogs: an answer that parses is set, a bad one is refused and
// asked again, an empty one or the end of input keeps the clock.
void dialog(std::istream& in, std::ostream& out, SystemClock& clock, const std::string& argument,
            const char* what, const char* prompt, Parser parse, const std::string& current,
            const Interaction& how) {
    std::string answer = trim(argument);
    bool haveAnswer = !answer.empty();
    if (!haveAnswer) out << current << '\n';
    for (;;) {
        if (!haveAnswer) {
            out << prompt << std::flush;
            std::string line;
            if (!std::getline(in, line)) {
                out << '\n' << std::flush;
                return;
            }
            answer = trim(line);
            if (answer.empty()) return;
        }
        haveAnswer = false;
        // The other half of the clock is read now, not when the dialog began.
        std::optional<LocalTime> wanted = parse(answer, clock.now());
        if (!wanted) {
            out << "Invalid " << what << '\n';
            continue;
        }
        if (!how.fromTerminal) {
            out << "The " << what << " is not set: the answer did not come from a terminal\n"
                << std::flush;
            return;
        }
        int err = clock.setLocal(*wanted);
        if (err != 0) {
            out << "Cannot set the " << what << ": " << std::strerror(err) << '\n';
            if (how.waitForKey) {
                out << "Press any key to continue" << std::flush;
                how.waitForKey();
                out << '\n';
            }
        }
        out << std::flush;
        return;
    }
}

}  // namespace

std::vector<std::string> splitWords(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

std::string join(const std::vector<std::string>& words, size_t from) {
    std::string out;
    for (size_t i = from; i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += words[i];
    }
    return out;
}

Invocation parseInvocation(const std::vector<std::string>& args) {
    Invocation inv;
    if (args.empty()) return inv;
    const std::string& first = args[0];
    if (first == "-h" || first == "--help" || first == "--version") {
        if (args.size() == 1) {
            inv.action = first == "--version" ? Invocation::Version : Invocation::Help;
        } else {
            inv.action = Invocation::Fail;
            inv.error = "unexpected argument '" + args[1] + "'";
        }
        return inv;
    }
    if (first.size() < 2 || first[0] != '/' || (first[1] != 'C' && first[1] != 'c')) {
        inv.action = Invocation::Fail;
        inv.error = (first.size() > 1 && (first[0] == '-' || first[0] == '/') ? "unknown option '"
                                                                              : "unexpected "
                                                                                "argument '") +
                    first + "'";
        return inv;
    }
    inv.action = Invocation::Run;
    // "/C" alone, "/C command" as one argument, or "/Ccommand".
    std::vector<std::string> words;
    std::string glued = trim(first.substr(2));
    if (!glued.empty()) words.push_back(glued);
    for (size_t i = 1; i < args.size(); ++i) words.push_back(args[i]);
    inv.command = join(words, 0);
    return inv;
}

std::string usageLine() {
    return "Usage: cmdshell /C command";
}

std::string helpText() {
    return "Usage: cmdshell /C command\n"
           "       cmdshell [--help] [--version]\n"
           "The command interpreter numpick hands its commands to: runs the one command after\n"
           "/C and ends. Commands: date and time (the dialogs that show and set the clock), or\n"
           "a program installed with cmdshell or on PATH, its name in any case (DRAWRUN).\n"
           "\n"
           "Options:\n"
           "  /C command     run the command and end\n"
           "  -h, --help     show this text and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Environment:\n"
           "  PATH           where programs are looked for, after cmdshell's own directory\n"
           "  LPT1, LPT1_TIMEOUT, ESCDELAY, DRAWRUN_THREADS  passed on to the program run\n"
           "\n"
           "Exit status:\n"
           "  0  the command was carried out, or could not be (a message says so)\n"
           "  2  an argument it does not take\n";
}

const char* weekdayName(int year, int month, int day) {
    static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int y = month < 3 ? year - 1 : year;
    int w = (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + day) % 7;
    return names[w];
}

std::optional<LocalTime> parseDate(const std::string& text, const LocalTime& base) {
    std::string s = trim(text);
    size_t pos = 0;
    int month = 0, day = 0, year = 0;
    size_t yearDigits = 0;
    if (!readNumber(s, pos, 1, 2, month)) return std::nullopt;
    if (pos >= s.size() || !isDateSeparator(s[pos++])) return std::nullopt;
    if (!readNumber(s, pos, 1, 2, day)) return std::nullopt;
    if (pos >= s.size() || !isDateSeparator(s[pos++])) return std::nullopt;
    if (!readNumber(s, pos, 2, 4, year, &yearDigits)) return std::nullopt;
    if (pos != s.size()) return std::nullopt;
    if (yearDigits == 2) {
        year += year >= 80 ? 1900 : 2000;
    } else if (yearDigits != 4) {
        return std::nullopt;
    }
    // The range the two-digit years cover.
    if (year < 1980 || year > 2099) return std::nullopt;
    if (month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    LocalTime t = base;
    t.year = year;
    t.month = month;
    t.day = day;
    return t;
}

std::optional<LocalTime> parseTime(const std::string& text, const LocalTime& base) {
    std::string s = trim(text);
    size_t pos = 0;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
    if (!readNumber(s, pos, 1, 2, hour)) return std::nullopt;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!readNumber(s, pos, 1, 2, minute)) return std::nullopt;
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!readNumber(s, pos, 1, 2, second)) return std::nullopt;
            if (pos < s.size() && s[pos] == '.') {
                ++pos;
                size_t digits = 0;
                if (!readNumber(s, pos, 1, 2, hundredths, &digits)) return std::nullopt;
                // A decimal fraction of a second: ".5" is half a second.
                if (digits == 1) hundredths *= 10;
            }
        }
    }
    if (pos != s.size()) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    LocalTime t = base;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.hundredths = hundredths;
    return t;
}

void runDate(std::istream& in, std::ostream& out, SystemClock& clock, const std::string& argument,
             const Interaction& how) {
    std::string current;
    if (trim(argument).empty()) {
        LocalTime t = clock.now();
        current = std::string("Current date is ") + weekdayName(t.year, t.month, t.day) + " " +
                  twoDigits(t.month) + "-" + twoDigits(t.day) + "-" + std::to_string(t.year);
    }
    dialog(in, out, clock, argument, "date", "Enter new date (mm-dd-yy): ", parseDate, current,
           how);
}

void runTime(std::istream& in, std::ostream& out, SystemClock& clock, const std::string& argument,
             const Interaction& how) {
    std::string current;
    if (trim(argument).empty()) {
        LocalTime t = clock.now();
        current = "Current time is " + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" +
                  twoDigits(t.second) + "." + twoDigits(t.hundredths);
    }
    dialog(in, out, clock, argument, "time", "Enter new time: ", parseTime, current, how);
}

}  // namespace cmdshell
