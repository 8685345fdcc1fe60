// Where LPT1 goes on Linux: the destination the front door read (the LPT1 setting), opened
// when the printer is first opened. By default the file "lpt1.prn" in the current directory,
// appended. A path: a regular file (created if missing, appended) or a character device such
// as /dev/usb/lp0. "|command": the command run by /bin/sh -c, fed the bytes on its standard
// input, one run per print job: a page eject (12 13 10) ends the job, and the next byte starts
// the command again. Failures become the printer's run-time errors.
//
// The one rule: no write waits longer than LPT1_TIMEOUT (seconds, default 30) for the device
// to take a byte, a Ctrl-C typed meanwhile breaks the wait, and a print command's own output
// never reaches the terminal: it is kept (its first bytes) to be shown when the job fails.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/printer.h"

namespace rt {

class Lpt1Sink : public ByteSink {
public:
    // What the host offers while a write waits: the count of Ctrl-C keys typed so far (a new
    // one breaks the wait), and a line to tell the user.
    struct Hooks {
        std::function<unsigned()> breakCount;
        std::function<void(std::string_view)> notice;
    };

    explicit Lpt1Sink(PrinterSettings settings);
    ~Lpt1Sink() override;
    Lpt1Sink(const Lpt1Sink&) = delete;
    Lpt1Sink& operator=(const Lpt1Sink&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    void open() override;
    void write(const uint8_t* bytes, size_t n) override;
    // Closes the destination; a print command still running is waited for up to the time-out,
    // then left to finish, and the user told.
    void close() override;
    uint64_t delivered() const override { return delivered_; }
    std::string failureDetail() const override { return detail_; }

    bool isOpen() const { return fd_ >= 0 || command_.has_value(); }

private:
    void openPath(const std::string& path);
    void startCommand();
    // Ends the current job: its input closed, the command waited for (bounded); a command that
    // failed raises Device fault when raiseOnFailure.
    void endJob(bool raiseOnFailure);
    void send(const uint8_t* bytes, size_t n);
    // Reads what the command wrote, keeping its first bytes.
    void readOutput();
    void checkBreak(unsigned breaksAtStart);
    [[noreturn]] void fail(int error);
    int writeError(int err);
    void reapLeftBehind();

    PrinterSettings settings_;
    Hooks hooks_;
    std::optional<std::string> command_;  // set for "|command"
    int timeoutMs_ = 30'000;
    int fd_ = -1;
    int output_ = -1;  // the command's standard output and error
    pid_t child_ = -1;
    std::vector<pid_t> leftRunning_;  // commands left to finish on their own
    std::string captured_;            // the current job's first output bytes
    std::string detail_;              // what the failed job said, for the report
    int ejectState_ = 0;              // bytes of a page eject seen at the end of the last write
    bool parallelPort_ = false;
    uint64_t delivered_ = 0;
};

// The run-time error for a failed open or write, by errno.
int lpt1OpenError(int err);
int lpt1WriteError(int err);

}  // namespace rt
