// The command interpreter's date and time dialogs, over injected streams and clock. Pure: no
// system calls; the real clock is programs.h's, and tests give a fake one.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "runtime/core/calendar.h"

namespace cmdshell {

// A local calendar date and time of day.
using LocalTime = rt::SystemTime;

// The system clock as the dialogs see it; tests substitute a fake so the real clock is never
// touched.
class SystemClock {
public:
    virtual ~SystemClock() = default;
    virtual LocalTime now() = 0;
    // Sets the clock to the given local time; returns 0 or the errno of the refusal.
    virtual int setLocal(const LocalTime& t) = 0;
};

// How the dialogs meet the person answering them.
struct Interaction {
    // The answers come from a terminal, typed by a person. Only then is the clock set: an
    // answer read from a file or a pipe is not a request to change the system's time.
    bool fromTerminal = true;
    // Waits for one key press; given when someone is there to read a refusal before the
    // screen is taken back.
    std::function<void()> waitForKey;
};

// "Sun".."Sat" for a date of the proleptic Gregorian calendar.
const char* weekdayName(int year, int month, int day);

// Parsers for the dialog's answers; nullopt for an invalid entry. A parsed date keeps the
// time fields of `base`, a parsed time keeps its date fields.
std::optional<LocalTime> parseDate(const std::string& text, const LocalTime& base);
std::optional<LocalTime> parseTime(const std::string& text, const LocalTime& base);

// The date and time dialogs. `argument` is what followed the command name; when given it is
// tried first, as if typed at the prompt, without showing the current value.
// A refusal (the clock's, or input that is not a terminal) is said in one line; after the
// clock's refusal the dialog waits for a key when it can.
void runDate(std::istream& in, std::ostream& out, SystemClock& clock,
             const std::string& argument = "", const Interaction& how = {});
void runTime(std::istream& in, std::ostream& out, SystemClock& clock,
             const std::string& argument = "", const Interaction& how = {});

}  // namespace cmdshell
