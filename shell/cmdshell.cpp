// The command interpreter's pieces: invocation switch, date and time dialogs over injected
// streams and clock, and the case-blind program lookup and start.
#include "shell/cmdshell.h"

#include <dirent.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <istream>
#include <ostream>

namespace cmdshell {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Narrows the range [b, e) from both ends; a string of blanks alone makes b meet e and comes back
// empty, which the dialogs take as no answer. CR goes too, because getline removes only the LF of
// a CR LF line.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (isBlank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (isBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Runs of blanks separate words and quotes have no meaning, so no word returned is empty or holds
// a space or tab.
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

// A from at or past the end gives an empty string: that is how "date" alone reaches runDate
// without an argument.
std::string join(const std::vector<std::string>& words, size_t from) {
    std::string out;
    for (size_t i = from; i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += words[i];
    }
    return out;
}

bool equalsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// 2000 and 2024 are leap years, 1900 is not.
bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m indexes the table, so it must be 1 to 12; parseDate checks the month before it calls this.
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
        // One digit too many fails the whole read instead of being left for the caller: "123" with
        // a maximum of 2 fails at the 3. The limit also keeps value from overflowing.
        if (pos - start >= maxDigits) return false;
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    size_t n = pos - start;
    // Lets the caller tell "5" from "05", which have the same value.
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

// stat follows symbolic links, so a link to a program counts. Directories must be ruled out by
// type, since X_OK on them means permission to search.
bool isExecutableFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// An empty dir leaves the name relative to the current directory; the slash test turns "/" and
// "ls" into "/ls", not "//ls".
std::string inDir(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

using Parser = std::optional<LocalTime> (*)(const std::string&, const LocalTime&);

// Shared shape of the two dialogs: an answer that parses is set, a bad one is refused and
// asked again, an empty one or the end of input keeps the clock.
void dialog(std::istream& in, std::ostream& out, SystemClock& clock, const std::string& argument,
            const char* what, const char* prompt, Parser parse, const std::string& current) {
    // An argument from the command line serves as the first answer, so neither the current value
    // nor a prompt is shown unless it is refused.
    std::string answer = trim(argument);
    bool haveAnswer = !answer.empty();
    if (!haveAnswer) out << current << '\n';
    for (;;) {
        if (!haveAnswer) {
            out << prompt << std::flush;
            std::string line;
            if (!std::getline(in, line)) {
                // The prompt left the cursor on its own line; this ends that line before leaving.
                out << '\n' << std::flush;
                return;
            }
            answer = trim(line);
            if (answer.empty()) return;
        }
        // The argument is used up: if it is refused, the next pass must prompt, or the loop would
        // try it forever.
        haveAnswer = false;
        // The other half of the clock is read now, not when the dialog began.
        std::optional<LocalTime> wanted = parse(answer, clock.now());
        if (!wanted) {
            out << "Invalid " << what << '\n';
            continue;
        }
        // setLocal gives 0 or an errno value. A clock that cannot be set ends the dialog as well;
        // only answers that do not parse are asked again.
        int err = clock.setLocal(*wanted);
        if (err != 0) out << "Cannot set the " << what << ": " << std::strerror(err) << '\n';
        out << std::flush;
        return;
    }
}

}  // namespace

// Seconds and hundredths come from a single reading, so they belong to the same instant.
LocalTime RealClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    LocalTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    // Division truncates: 999,999,999 ns gives 99, never 100.
    t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
    return t;
}

int RealClock::setLocal(const LocalTime& t) {
    tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    // Negative lets mktime work out from the time zone whether daylight saving applies at that
    // date.
    local.tm_isdst = -1;
    errno = 0;
    time_t secs = mktime(&local);
    // -1 is also a valid result, one second before the epoch, so only errno, cleared above, marks
    // a failure.
    if (secs == static_cast<time_t>(-1) && errno != 0) return errno;
    timespec ts{};
    ts.tv_sec = secs;
    ts.tv_nsec = static_cast<long>(t.hundredths) * 10'000'000L;
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) return errno;
    return 0;
}

// args come without the program's name. Unless the first one starts with /C in either case, the
// default Invocation is returned and the rest is not looked at.
Invocation parseInvocation(const std::vector<std::string>& args) {
    Invocation inv;
    if (args.empty()) return inv;
    const std::string& first = args[0];
    if (first.size() < 2 || first[0] != '/' || (first[1] != 'C' && first[1] != 'c')) return inv;
    inv.run = true;
    // "/C" alone, "/C command" as one argument, or "/Ccommand".
    std::vector<std::string> words;
    // "/Cdate" gives "date"; "/C" alone leaves nothing and adds no word, so the command then
    // starts with the next argument.
    std::string glued = trim(first.substr(2));
    if (!glued.empty()) words.push_back(glued);
    for (size_t i = 1; i < args.size(); ++i) words.push_back(args[i]);
    inv.command = join(words, 0);
    return inv;
}

std::string usageLine() {
    return "Usage: cmdshell /C command";
}

// January and February count as months of the year before, which puts the leap day at the end of
// the counted year. For 1 January 2000, y is 1999: 1999 + 499 - 19 + 4 + 0 + 1 = 2484, and 2484 %
// 7 = 6, "Sat". month must be 1 to 12.
const char* weekdayName(int year, int month, int day) {
    static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int y = month < 3 ? year - 1 : year;
    int w = (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + day) % 7;
    return names[w];
}

// Reads month, day and year in that order and takes the time of day from base. The two separators
// need not be the same.
std::optional<LocalTime> parseDate(const std::string& text, const LocalTime& base) {
    std::string s = trim(text);
    size_t pos = 0;
    int month = 0, day = 0, year = 0;
    size_t yearDigits = 0;
    if (!readNumber(s, pos, 1, 2, month)) return std::nullopt;
    // The bounds test has to come first; the separator test then also steps pos past the
    // character.
    if (pos >= s.size() || !isDateSeparator(s[pos++])) return std::nullopt;
    if (!readNumber(s, pos, 1, 2, day)) return std::nullopt;
    if (pos >= s.size() || !isDateSeparator(s[pos++])) return std::nullopt;
    if (!readNumber(s, pos, 2, 4, year, &yearDigits)) return std::nullopt;
    if (pos != s.size()) return std::nullopt;
    // 80 to 99 become 1980 to 1999, and 00 to 79 become 2000 to 2079. Three digits get through
    // readNumber's limits and are refused here.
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

// Each part is looked for only after the one before it, and parts left out are zero: "7" means
// 07:00:00.00. The date comes from base.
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
    // Anything left over refuses the answer: "7:30pm" stops at the p.
    if (pos != s.size()) return std::nullopt;
    // No lower bounds are needed, as readNumber accepts no sign.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    LocalTime t = base;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.hundredths = hundredths;
    return t;
}

void runDate(std::istream& in, std::ostream& out, SystemClock& clock, const std::string& argument) {
    std::string current;
    // Same test as in dialog, which shows the current value only when there is no argument.
    if (trim(argument).empty()) {
        LocalTime t = clock.now();
        current = std::string("Current date is ") + weekdayName(t.year, t.month, t.day) + " " +
                  twoDigits(t.month) + "-" + twoDigits(t.day) + "-" + std::to_string(t.year);
    }
    dialog(in, out, clock, argument, "date", "Enter new date (mm-dd-yy): ", parseDate, current);
}

void runTime(std::istream& in, std::ostream& out, SystemClock& clock, const std::string& argument) {
    std::string current;
    if (trim(argument).empty()) {
        LocalTime t = clock.now();
        current = "Current time is " + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" +
                  twoDigits(t.second) + "." + twoDigits(t.hundredths);
    }
    dialog(in, out, clock, argument, "time", "Enter new time: ", parseTime, current);
}

// Directories are tried in order, each first for the exact name and then without regard to case,
// so a differently cased match in an earlier directory wins over an exact one in a later. Returns
// an empty string when nothing executable is found.
std::string findProgram(const std::string& name, const std::vector<std::string>& dirs) {
    if (name.empty()) return "";
    // Only names are looked up; a path is not a command here.
    if (name.find('/') != std::string::npos) return "";
    for (const std::string& dir : dirs) {
        std::string exact = inDir(dir, name);
        if (isExecutableFile(exact)) return exact;
        DIR* d = opendir(dir.empty() ? "." : dir.c_str());
        // A directory that cannot be opened is passed over, not reported.
        if (!d) continue;
        std::vector<std::string> matches;
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, name.c_str()) == 0) matches.push_back(e->d_name);
        }
        closedir(d);
        // Directory order is arbitrary; sorting keeps the choice stable.
        std::sort(matches.begin(), matches.end());
        // Names differing only in case can coexist; the first executable one in byte order is
        // taken, so "FOO" comes before "Foo".
        for (const std::string& m : matches) {
            std::string path = inDir(dir, m);
            if (isExecutableFile(path)) return path;
        }
    }
    return "";
}

// The directory of the running executable comes first, then the PATH entries in their order.
std::vector<std::string> searchDirectories() {
    std::vector<std::string> dirs;
    char buf[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        std::string exe(buf, static_cast<size_t>(n));
        size_t slash = exe.rfind('/');
        if (slash != std::string::npos) dirs.push_back(slash == 0 ? "/" : exe.substr(0, slash));
    }
    const char* path = std::getenv("PATH");
    if (path) {
        std::string p = path;
        size_t start = 0;
        for (;;) {
            size_t colon = p.find(':', start);
            // For the last entry colon is npos, which as a count takes the rest of the string.
            std::string entry = p.substr(start, colon == std::string::npos ? colon : colon - start);
            // An empty PATH entry, as in "a::b" or after a final colon, stands for the current
            // directory.
            dirs.push_back(entry.empty() ? "." : entry);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    return dirs;
}

// Returns the program's exit status, 128 plus the signal number if a signal ended it (SIGTERM, 15,
// gives 143), or -1 if fork or the wait failed.
int runProgram(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    // The pointers refer into path and args, which outlive the call; execv does not modify the
    // strings despite its parameter type.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::string failure = "Cannot run " + path + ": ";

    // A Ctrl-C at the terminal is meant for the program, not for the interpreter waiting on it.
    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t pid = fork();
    if (pid == 0) {
        // Ignored signals stay ignored across execv, so the child must restore them first or
        // Ctrl-C would not reach the program.
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        execv(path.c_str(), argv.data());
        std::string msg = failure + std::strerror(errno) + "\n";
        // Written straight to the descriptor and followed by _exit: the child holds copies of the
        // parent's stream buffers, which a normal exit could flush a second time.
        ssize_t ignored = write(STDOUT_FILENO, msg.data(), msg.size());
        (void)ignored;
        _exit(127);
    }
    int result = -1;
    if (pid > 0) {
        int status = 0;
        pid_t r;
        do {
            // A signal handled during the wait interrupts it; trying again keeps the child from
            // being left unreaped.
            r = waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r == pid) result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return result;
}

// date and time are matched before any lookup, so programs of those names are never started from
// here. A blank command does nothing.
void runCommandLine(const std::string& command, std::istream& in, std::ostream& out,
                    SystemClock& clock, const std::vector<std::string>& dirs) {
    std::vector<std::string> words = splitWords(command);
    if (words.empty()) return;
    const std::string& name = words[0];
    if (equalsNoCase(name, "date")) {
        runDate(in, out, clock, join(words, 1));
        return;
    }
    if (equalsNoCase(name, "time")) {
        runTime(in, out, clock, join(words, 1));
        return;
    }
    std::string path = findProgram(name, dirs);
    if (path.empty()) {
        out << "Bad command or file name\n" << std::flush;
        return;
    }
    // Puts earlier output ahead of the program's own, which bypasses this stream's buffer.
    out << std::flush;
    std::vector<std::string> args(words.begin() + 1, words.end());
    // Only -1 is reported here. When execv fails, the child has already printed the reason and the
    // result is 127; other statuses are dropped.
    if (runProgram(path, args) < 0) out << "Cannot run " << name << '\n' << std::flush;
}

}  // namespace cmdshell
