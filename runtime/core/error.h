// Run-time errors: one exception type carrying the error number and the call site in the
// program's own code. Raised anywhere in the runtime, caught once at program entry.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace rt {

enum ErrorNumber : uint8_t {
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    TypeMismatch = 13,
    OutOfStringSpace = 14,
    DeviceTimeout = 24,
    DeviceFault = 25,
    OutOfPaper = 27,
    DeviceIOError = 57,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
};

// The message text of an error number; "Unprintable error" for numbers without one.
std::string_view errorText(int number);

class RuntimeError : public std::exception {
public:
    explicit RuntimeError(int number) : number_(static_cast<uint8_t>(number)) {}
    RuntimeError(int number, std::source_location site)
        : number_(static_cast<uint8_t>(number)), site_(site), hasSite_(true) {}

    uint8_t number() const { return number_; }
    const char* what() const noexcept override;

    bool hasSite() const { return hasSite_; }
    const std::source_location& site() const { return site_; }
    // The runtime operation that the program called fills in where it was called from;
    // the innermost (first) site wins.
    void attachSite(const std::source_location& site) {
        if (!hasSite_) {
            site_ = site;
            hasSite_ = true;
        }
    }

private:
    uint8_t number_;
    std::source_location site_{};
    bool hasSite_ = false;
};

[[noreturn]] void raiseError(int number);

// The error location as the report prints it, "SSSS:OOOO": a segment derived from the source
// file's name and an offset from its line and column. Stable from build to build.
std::string siteAddress(const std::source_location& site);

// Normal end of a program (endProgram): unwinds to program entry, exit status 0.
struct ProgramEnd {};

// Ctrl-C or Ctrl-Break where the program waits (the line editor, a printer wait): unwinds to
// program entry, which ends the program with "*Break*".
struct BreakRequest {};

// Runs f; if it raises a RuntimeError without a site, gives it the caller's.
template <typename F>
inline decltype(auto) atSite(const std::source_location& site, F&& f) {
    try {
        return f();
    } catch (RuntimeError& e) {
        e.attachSite(site);
        throw;
    }
}

}  // namespace rt
