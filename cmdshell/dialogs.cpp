// The date and time dialogs over injected streams and clock.
#include "cmdshell/dialogs.h"

#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>

#include "cmdshell/words.h"

namespace cmdshell {
namespace {

// Within the years parseDate accepts, 2000 is the only century year, and it is a leap year through
// the 400 rule.
bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m indexes the table, so it must be 1 to 12 before the call; parseDate checks the month first for
// this reason.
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
        // The limit is tested before the digit is taken, so an overlong run fails instead of being
        // split, and value cannot pass 9999 with the limits used here. On this exit digitsRead is
        // left unwritten and pos stays inside the run.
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
    // An argument from the command line serves as the first answer, which skips both the current
    // value and the first prompt.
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
        // Cleared before parsing, so that a refused argument leads to the prompt on the next pass
        // instead of being parsed again forever.
        haveAnswer = false;
        // The other half of the clock is read now, not when the dialog began.
        std::optional<LocalTime> wanted = parse(answer, clock.now());
        if (!wanted) {
            out << "Invalid " << what << '\n';
            continue;
        }
        // This test follows the parse, so a bad answer from a pipe or file is still refused and
        // asked again; the loop then ends at a valid answer, an empty line or the end of input.
        if (!how.fromTerminal) {
            out << "The " << what << " is not set: the answer did not come from a terminal\n"
                << std::flush;
            return;
        }
        // Zero means the clock was set; any other value is treated as an errno code and worded by
        // strerror. A failure is not asked again.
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

// January and February count as months of the year before, which puts the leap day at the end of
// the counted year. For 2024-02-29, y is 2023 and the sum 2023 + 505 - 20 + 5 + 3 + 29 = 2545
// leaves 4 modulo 7, "Thu". The month must be 1 to 12.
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
    // The length test guards the read of s[pos], and the increment steps over the separator. The
    // two separators need not match, so 1-2/99 is accepted.
    if (pos >= s.size() || !isDateSeparator(s[pos++])) return std::nullopt;
    if (!readNumber(s, pos, 1, 2, day)) return std::nullopt;
    if (pos >= s.size() || !isDateSeparator(s[pos++])) return std::nullopt;
    if (!readNumber(s, pos, 2, 4, year, &yearDigits)) return std::nullopt;
    if (pos != s.size()) return std::nullopt;
    // Two digits from 80 to 99 give 1980 to 1999, and 00 to 79 give 2000 to 2079. readNumber lets
    // three digits through, so they are refused here.
    if (yearDigits == 2) {
        year += year >= 80 ? 1900 : 2000;
    } else if (yearDigits != 4) {
        return std::nullopt;
    }
    // The range the two-digit years cover.
    if (year < 1980 || year > 2099) return std::nullopt;
    if (month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    // The time of day comes from base, so setting the date keeps the clock's time.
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
    // Each smaller unit is optional and stays zero when left out, so "9" means 09:00:00.00. A
    // separator must be followed by a digit: "9:" is refused.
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
    // Anything left over, such as the "p" in "10:30p", refuses the whole answer.
    if (pos != s.size()) return std::nullopt;
    // Hundredths need no test: two digits reach 99 at most, and a single digit times ten reaches
    // 90.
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
    // The same trimmed test decides in dialog whether current is printed, so it can stay empty
    // when an argument was given.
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
